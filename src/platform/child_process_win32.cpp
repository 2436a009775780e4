// Children on Windows: CreateProcessW with an explicit list of the handles
// the child inherits (its three standard handles and the pipes it is given),
// so that no other handle of this program, and no other child's pipe,
// leaks into it; without a console window of its own and in a process
// group of its own. A break is one byte on the lifeline, which the child
// takes as a hang-up.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <mutex>

#include "platform/child_process.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/secure_random.h"
#include "platform/text_win32.h"

namespace trelkin {

namespace {

// Null means no handle, so a pipe that was never asked for passes through CloseIf unharmed.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// Nulls the handle as well, so a second call does nothing and WriteInput can tell a closed input
// by it.
void CloseIf(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

// A pipe whose end childEnd (read or write) the child may inherit; the
// other end stays this program's alone.
bool MakePipe(Pipe& pipe, bool childReads) {
  // CreatePipe applies this to both ends. The child's end needs it, as a handle in StartChild's
  // list must be inheritable; the other end loses the flag again below.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&pipe.read, &pipe.write, &inherit, 0)) return false;
  return SetHandleInformation(childReads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0) != 0;
}

// A file for reading and writing that the child inherits and that goes
// with the last handle to it: a fresh name in the temporary folder, deleted
// on close.
HANDLE UnnamedFile() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Only a name that is already taken leads to another try; any other failure ends the loop at
  // once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string bytes;
    if (!SecureRandomBytes(8, bytes)) break;
    std::string name = "trelkin-console-";
    // Two hex digits for each byte, high half first: 0x3f adds "3f", so the 8 bytes make 16
    // characters.
    for (unsigned char c : bytes) {
      name += "0123456789abcdef"[c >> 4];
      name += "0123456789abcdef"[c & 15];
    }
    // CREATE_NEW refuses an existing file, so what is opened here is always newly made and
    // deleting it on close cannot remove another's.
    const HANDLE file = CreateFileW(Widen(JoinPath(TemporaryFolder(), name)).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  // Failure is null and not INVALID_HANDLE_VALUE, because StartChild and Win32Child test the
  // console handle against null.
  return nullptr;
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring Quoted(const std::wstring& arg) {
  // An empty argument must be quoted, or it would vanish between the spaces of the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  // Backslashes are counted and held back until the next character is known: the parser takes them
  // literally unless a quote follows them.
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Each held backslash is doubled and one more escapes the quote itself: with one backslash
      // before the quote, 1 * 2 + 1 = 3 are written.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring NameOf(const std::wstring& entry) {
  // "=C:=C:\dir" entries keep their leading "=" as part of the name.
  const std::size_t eq = entry.find(L'=', 1);
  return eq == std::wstring::npos ? entry : entry.substr(0, eq);
}

// Windows ignores case in variable names, so a given PATH must replace an inherited Path.
bool SameName(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

// The inherited environment with the given variables set, as the sorted
// block CreateProcessW takes.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a run of null-terminated strings ended by an empty one; the + 1 steps over each
    // terminator.
    for (const wchar_t* at = block; *at != L'\0'; at += std::wcslen(at) + 1) entries.emplace_back(at);
    FreeEnvironmentStringsW(block);
  }
  // Inherited values of these name handles of this process, not of the child, so they are dropped
  // even when the child is given no such pipe. StartChild puts the new values into set.
  const std::wstring ours[] = {L"TRELKIN_EVENTS", L"TRELKIN_LIFELINE"};
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const std::wstring& entry) {
                                 const std::wstring name = NameOf(entry);
                                 for (const auto& [n, v] : set)
                                   if (SameName(name, Widen(n))) return true;
                                 for (const std::wstring& n : ours)
                                   if (SameName(name, n)) return true;
                                 return false;
                               }),
                entries.end());
  for (const auto& [name, value] : set) entries.push_back(Widen(name + "=" + value));
  // Ordered by name alone: compared as whole entries, "A-B=1" would come before "A=1", as "-"
  // sorts below "=", though the name A comes first.
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return _wcsicmp(NameOf(a).c_str(), NameOf(b).c_str()) < 0;
  });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// An inherited handle has the same value in the child, so the number written here can be used
// there as it stands.
std::string HandleValue(HANDLE handle) {
  return std::to_string(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
}

// Owns the process handle and this program's pipe ends until its destructor; a null handle is a
// stream not asked for or already closed. The open process handle keeps meaning this child even
// after its end, so Kill and WaitUntil use it without a lock.
class Win32Child : public ChildProcess {
 public:
  Win32Child(HANDLE process, HANDLE input, HANDLE output, HANDLE errors, HANDLE events, HANDLE lifeline,
             HANDLE console)
      : process_(process),
        input_(input),
        output_(output),
        errors_(errors),
        events_(events),
        lifeline_(lifeline),
        console_(console) {}

  ~Win32Child() override {
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
      TerminateProcess(process_, 1);
      // TerminateProcess returns before the process is gone, so the end is waited for before the
      // handles are closed.
      WaitForSingleObject(process_, INFINITE);
    }
    CloseIf(input_);
    CloseIf(output_);
    CloseIf(errors_);
    CloseIf(events_);
    CloseIf(lifeline_);
    CloseIf(console_);
    CloseIf(process_);
  }

  bool WriteInput(std::string_view bytes) override {
    // Held for the whole loop, so two writers cannot mix their bytes and CloseInput cannot close
    // the handle under a running write; it waits until that write is over.
    std::lock_guard<std::mutex> lock(inputMutex_);
    if (input_ == nullptr) return false;
    while (!bytes.empty()) {
      DWORD written = 0;
      // At most 64 KiB a call: 150000 bytes are offered as 65536, 65536 and 18928 if each write is
      // taken whole.
      const DWORD want = bytes.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes.size());
      if (!WriteFile(input_, bytes.data(), want, &written, nullptr) || written == 0) return false;
      bytes.remove_prefix(written);
    }
    return true;
  }

  void CloseInput() override {
    std::lock_guard<std::mutex> lock(inputMutex_);
    CloseIf(input_);
  }

  long long Read(ChildStream stream, char* data, std::size_t size) override {
    if (console_ != nullptr && stream != ChildStream::Events) return 0;
    HANDLE handle = stream == ChildStream::Output ? output_ : stream == ChildStream::Errors ? errors_ : events_;
    if (handle == nullptr) return -1;
    DWORD got = 0;
    // A larger buffer is not filled in one call; the caller goes by the count returned.
    const DWORD want = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
    if (ReadFile(handle, data, want, &got, nullptr)) return got;
    const DWORD error = GetLastError();
    // A broken pipe means that the last write end was closed, which is the ordinary end of a
    // stream and so 0.
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : -1;
  }

  std::string ConsoleTail(std::size_t most) override {
    LARGE_INTEGER size{};
    if (console_ == nullptr || !GetFileSizeEx(console_, &size)) return "";
    const auto total = static_cast<uint64_t>(size.QuadPart);
    std::string tail(static_cast<std::size_t>(std::min<uint64_t>(total, most)), '\0');
    std::size_t got = 0;
    while (got < tail.size()) {
      OVERLAPPED at{};
      // The size is taken once, above, and the reading starts that far from the end: of 10000
      // bytes with most at 4096, at offset 5904.
      const uint64_t offset = total - tail.size() + got;
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD n = 0;
      const DWORD want = tail.size() - got > 0x10000 ? 0x10000 : static_cast<DWORD>(tail.size() - got);
      if (!ReadFile(console_, tail.data() + got, want, &n, &at) || n == 0) break;
      got += n;
    }
    // Cuts off the zero bytes that were never filled when a read failed or came up short.
    tail.resize(got);
    return tail;
  }

  void Break() override {
    std::lock_guard<std::mutex> lock(lifelineMutex_);
    // Without a lifeline there is no way to ask, so the child is ended outright. Kill takes no
    // lock and may be called under this one.
    if (lifeline_ == nullptr) {
      Kill();
      return;
    }
    const char byte = 'B';
    DWORD written = 0;
    // This only asks and returns at once; WaitUntil tells whether the child has ended.
    WriteFile(lifeline_, &byte, 1, &written, nullptr);
  }

  void Kill() override {
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
  }

  bool WaitUntil(std::optional<SteadyTime> deadline, ChildExit& exit) override {
    DWORD ms = INFINITE;
    if (deadline) {
      // Rounded up, so that 0.4 ms left waits 1 ms instead of giving up just before the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      // A deadline already passed gives 0, which just looks once. INFINITE is a value of its own,
      // so a very long wait stops one below it and never turns endless.
      ms = left.count() <= 0 ? 0 : left.count() >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left.count());
    }
    if (WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return false;
    // Read only after the wait succeeded: for a running process the call gives STILL_ACTIVE, which
    // is no exit code.
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    // An exception status (0xC0000005 and the like) is a crash, not an exit.
    exit.normal = code < 0xC0000000u;
    // Statuses from 0x80000000 up come out negative: 0xC0000005 becomes -1073741819.
    exit.code = static_cast<int>(code);
    return true;
  }

 private:
  HANDLE process_, input_, output_, errors_, events_, lifeline_, console_;
  std::mutex inputMutex_;
  std::mutex lifelineMutex_;
};

// Holds every handle StartChild makes, so each return closes whatever has not been handed to the
// Win32Child.
struct Pipes {
  Pipe input, output, errors, events, lifeline;
  HANDLE console = nullptr;
  ~Pipes() {
    for (Pipe* p : {&input, &output, &errors, &events, &lifeline}) {
      CloseIf(p->read);
      CloseIf(p->write);
    }
    CloseIf(console);
  }
};

// Call it straight after the failing call, as a later Windows call may replace the thread's last
// error.
std::string Failed(const std::string& what) { return what + ": " + SystemErrorText(GetLastError()); }

}  // namespace

std::unique_ptr<ChildProcess> StartChild(const ChildStart& start, std::string& error) {
  Pipes p;
  if (start.consoleFile && (p.console = UnnamedFile()) == nullptr) {
    error = Failed("Cannot make a file for the console of " + start.program);
    return nullptr;
  }
  if (!MakePipe(p.input, true) || (!start.consoleFile && (!MakePipe(p.output, false) || !MakePipe(p.errors, false))) ||
      (start.events && !MakePipe(p.events, false)) || (start.lifeline && !MakePipe(p.lifeline, true))) {
    error = Failed("Cannot make a pipe");
    return nullptr;
  }
  const HANDLE output = start.consoleFile ? p.console : p.output.write;
  const HANDLE errors = start.consoleFile ? p.console : p.errors.write;
  std::vector<HANDLE> inherited = {p.input.read, output};
  // With a console file output and errors are the same handle, which is listed once.
  if (!start.consoleFile) inherited.push_back(errors);
  std::vector<std::pair<std::string, std::string>> env = start.environment;
  if (start.events) {
    inherited.push_back(p.events.write);
    env.emplace_back("TRELKIN_EVENTS", "handle:" + HandleValue(p.events.write));
  }
  if (start.lifeline) {
    inherited.push_back(p.lifeline.read);
    env.emplace_back("TRELKIN_LIFELINE", "handle:" + HandleValue(p.lifeline.read));
  }

  SIZE_T size = 0;
  // This call is meant to fail: it only stores in size the bytes that a list with one attribute
  // needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    error = Failed("Cannot prepare the start of " + start.program);
    return nullptr;
  }
  // Declared after storage and inherited, so it is destroyed before them, while the memory the
  // list uses still exists.
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListGuard() { DeleteProcThreadAttributeList(list); }
  } guard{attributes};
  // The list keeps a pointer to the array in inherited and no copy, so that vector must not change
  // from here until the process is created.
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                 inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    error = Failed("Cannot prepare the start of " + start.program);
    return nullptr;
  }

  STARTUPINFOEXW info{};
  // The size of the extended structure, which goes with EXTENDED_STARTUPINFO_PRESENT; without the
  // two the handle list would not be used.
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = p.input.read;
  info.StartupInfo.hStdOutput = output;
  info.StartupInfo.hStdError = errors;
  info.lpAttributeList = attributes;

  const std::wstring program = Widen(start.program);
  // The program's path comes first, as the child expects its own name there. The string is not
  // const because CreateProcessW may write into its buffer.
  std::wstring commandLine = Quoted(program);
  for (const std::string& arg : start.arguments) commandLine += L" " + Quoted(Widen(arg));
  std::wstring block = EnvironmentBlock(env);
  const std::wstring folder = Widen(start.folder);

  PROCESS_INFORMATION process{};
  const DWORD flags =
      CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
  // Inheritance must be TRUE for the handle list to work; the list then narrows it to the handles
  // named. An empty folder is passed as null, which means the parent's.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, block.data(),
                      folder.empty() ? nullptr : folder.c_str(), &info.StartupInfo, &process)) {
    error = Failed("Cannot start " + start.program);
    return nullptr;
  }
  CloseHandle(process.hThread);
  // The console file's handle stays here for ConsoleTail, no longer one
  // that another child could inherit.
  if (p.console != nullptr) SetHandleInformation(p.console, HANDLE_FLAG_INHERIT, 0);
  auto child = std::make_unique<Win32Child>(process.hProcess, p.input.write, p.output.read, p.errors.read,
                                            p.events.read, p.lifeline.write, p.console);
  // These now belong to the child object and are nulled so that p leaves them open. The child's
  // own ends stay in p and are closed on return; if this program kept a write end, Read would
  // never reach the stream's end.
  p.input.write = p.output.read = p.errors.read = p.events.read = p.lifeline.write = p.console = nullptr;
  return child;
}

// The parts are joined as they are, so dir must end in a separator: "C:\x\" and "trelkin" give
// "C:\x\trelkin.exe".
std::string ProgramBeside(const std::string& dir, const std::string& name) { return dir + name + ".exe"; }

}  // namespace trelkin
