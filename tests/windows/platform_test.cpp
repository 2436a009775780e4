// The Windows platform's own behaviour (run under wine): what the user is
// told about a port that cannot be used, files written and replaced
// under UTF-8 names with every byte as written, and a front end's channels
// (the event stream on a handle or a file, the lifeline on a pipe).
#include <errno.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "platform/event_sink.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/lifeline.h"
#include "platform/paths.h"
#include "platform/serial_port.h"
#include "platform/text_win32.h"

namespace trelkin {
namespace {

// A fresh folder under the system's temporary folder, removed at the end.
class Folder {
 public:
  // GetTempPathW returns a path that ends in a backslash, so the name is joined to it directly.
  // The process id and tick count keep runs apart. path_ gets its own backslash only after the
  // folder is made, and from then on File() and the search pattern can simply append to it.
  Folder() {
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    path_ = Narrow(base) + "trelkin-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount64());
    CreateDirectoryW(Widen(path_).c_str(), nullptr);
    path_ += "\\";
  }
  ~Folder() {
    // Deletes the plain files, then the folder. DeleteFileW fails on "." and "..", which does no
    // harm. The search goes one level deep and RemoveDirectoryW takes only an empty folder, so a
    // test that makes a subfolder must remove it itself.
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW(Widen(path_ + "*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        DeleteFileW(Widen(path_ + Narrow(entry.cFileName)).c_str());
      } while (FindNextFileW(find, &entry));
      // The search handle keeps the folder in use, so it has to be closed before the folder is
      // removed.
      FindClose(find);
    }
    RemoveDirectoryW(Widen(path_).c_str());
  }
  // An empty name gives the folder itself with its final backslash, which some tests use.
  std::string File(const std::string& name) const { return path_ + name; }

  // Counts what is in the folder, so a test can tell that no temporary file stayed beside its own.
  // A folder that cannot be listed counts as 0.
  int Entries() const {
    int n = 0;
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW(Widen(path_ + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
      const std::wstring name = entry.cFileName;
      n += name != L"." && name != L"..";
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return n;
  }

 private:
  std::string path_;
};

// Binary mode matters here: text mode would turn CR LF into LF and stop at Ctrl-Z (0x1A), hiding
// the very differences the tests look for. The marker keeps a missing file distinct from an empty
// one.
std::string Read(const std::string& path) {
  FILE* f = _wfopen(Widen(path).c_str(), L"rb");
  if (f == nullptr) return "<missing>";
  std::string bytes;
  char buffer[256];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

// Creates the file or empties an existing one. A failed ASSERT leaves only this function, so the
// calling test still runs on.
void Write(const std::string& path, const std::string& bytes) {
  FILE* f = _wfopen(Widen(path).c_str(), L"wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

TEST(WindowsSerialPort, APortThatCannotBeUsedIsNamedWithWhereToSetIt) {
  Folder folder;
  // An ordinary file that exists, so the complaint has to be about its kind and not about a
  // missing name.
  const std::string notAPort = folder.File("backup.wpt");
  Write(notAPort, "x");
  struct Case {
    std::string device;
    std::string says;
  };
  // The first two texts stop at the colon because the reason after it is not compared; the third
  // is a whole sentence.
  const Case cases[] = {
      {"COM9", "Cannot open serial device COM9 for COM2: "},
      {"\\\\.\\COM17", "Cannot open serial device \\\\.\\COM17 for COM2: "},
      {notAPort, "Cannot use " + notAPort + " for COM2: it is not a serial port."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    const OpenedPort opened = OpenSerialPort(c.device, LineSettings{}, {"COM2", "C:\\Trelkin\\trelkin.ini"}, [] {});
    EXPECT_EQ(opened.port, nullptr);
    // rfind with position 0 can match only at the start, so this is a "begins with" check.
    EXPECT_EQ(opened.error.rfind(c.says, 0), 0u) << opened.error;
    EXPECT_NE(opened.error.find("Device Manager"), std::string::npos) << opened.error;
    EXPECT_NE(opened.error.find("Device= in section [COM2] of C:\\Trelkin\\trelkin.ini."), std::string::npos)
        << opened.error;
  }
}

TEST(WindowsFiles, AReplacementUnderAUtf8NameKeepsEveryByteOrNothing) {
  Folder folder;
  // The literal is split after \x9F because the "e" that follows is a hex digit and would be read
  // as part of the escape.
  const std::string name = folder.File("Gr\xC3\xBC\xC3\x9F" "e \xE2\x96\xA0.wpt");  // "Grüße ■.wpt"
  Write(name, "old\r\n");
  // CR LF, a lone LF and Ctrl-Z are what a text-mode descriptor would alter or stop at.
  const std::string bytes = "$PMGNCMD,END*3D\r\nno end\n\x1A after Ctrl-Z";

  FileReplacement kept;
  ASSERT_TRUE(kept.Begin(name));
  ASSERT_TRUE(WriteAll(kept.Descriptor(), "never seen"));
  kept.Discard();
  EXPECT_EQ(Read(name), "old\r\n");
  EXPECT_EQ(folder.Entries(), 1);

  FileReplacement replaced;
  ASSERT_TRUE(replaced.Begin(name));
  ASSERT_TRUE(WriteAll(replaced.Descriptor(), bytes));
  ASSERT_TRUE(replaced.Commit());
  EXPECT_EQ(Read(name), bytes);
  EXPECT_EQ(folder.Entries(), 1);  // no temporary file left behind
}

TEST(WindowsFiles, NewFilesAreNeverTakenOverAndAppendsEndWhereTheFileEnds) {
  Folder folder;
  const std::string name = folder.File("\xC3\xA4.wpt");  // "ä.wpt"
  EXPECT_FALSE(NameExists(name));
  const int created = CreateNewFile(name);
  ASSERT_GE(created, 0);
  EXPECT_TRUE(WriteAll(created, "one\r\n"));
  EXPECT_TRUE(SyncData(created));
  EXPECT_TRUE(CloseFile(created));
  // errno is checked straight after the call, before another call can change it.
  EXPECT_EQ(CreateNewFile(name), -1);
  EXPECT_EQ(errno, EEXIST);

  FileKind kind = FileKind::Missing;
  ASSERT_TRUE(KindOf(name, kind));
  EXPECT_EQ(kind, FileKind::Regular);
  ASSERT_TRUE(KindOf(folder.File(""), kind));
  EXPECT_EQ(kind, FileKind::Folder);
  // A missing name is an answer, not a failure: KindOf still returns true. kind holds Folder from
  // the check before, so Missing must have been set by this call.
  ASSERT_TRUE(KindOf(folder.File("none.wpt"), kind));
  EXPECT_EQ(kind, FileKind::Missing);

  const int appended = OpenForWriting(name, true);
  ASSERT_GE(appended, 0);
  int64_t size = 0;
  ASSERT_TRUE(RegularFileSize(appended, size));
  EXPECT_EQ(size, 5);
  // The file was 5 bytes, "one\r\n", and is now 10. Offsets 8 and 9 hold the last CR LF, which
  // ReadAt fetches by name while the descriptor is still open. Cutting to 7 then leaves
  // "one\r\ntw".
  EXPECT_TRUE(WriteAll(appended, "two\r\n"));
  std::string tail;
  EXPECT_TRUE(ReadAt(name, 8, 2, tail));
  EXPECT_EQ(tail, "\r\n");
  EXPECT_TRUE(CutFile(appended, 7));
  EXPECT_TRUE(CloseFile(appended));
  EXPECT_EQ(Read(name), "one\r\ntw");
  EXPECT_TRUE(RemoveFile(name));
  EXPECT_FALSE(NameExists(name));
}

TEST(WindowsFiles, AScratchFileReadsBackEveryByteAndGoesWhenClosed) {
  Folder folder;
  std::string path = folder.File("");
  path.pop_back();  // the folder without its final separator
  const std::string bytes = "one\r\ntwo\n\x1A three";
  const int scratch = OpenScratchFile(path, ".scratch.");
  ASSERT_GE(scratch, 0);
  EXPECT_EQ(KindOfOpen(scratch), FileKind::Regular);
  ASSERT_TRUE(WriteAll(scratch, bytes));
  for (int pass = 0; pass < 2; ++pass) {  // rewinding reads the same again
    ASSERT_TRUE(SeekToStart(scratch));
    // Larger than the 16 bytes written, so one read can take them all and the next must report the
    // end with 0.
    std::string back(64, '\0');
    const long long n = ReadSome(scratch, back.data(), back.size());
    ASSERT_EQ(n, static_cast<long long>(bytes.size()));
    back.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(ReadSome(scratch, back.data(), back.size()), 0);
  }
  EXPECT_TRUE(CloseFile(scratch));
  // Nothing removed the file by name; closing the descriptor was enough.
  EXPECT_EQ(folder.Entries(), 0);
  EXPECT_EQ(OpenScratchFile(folder.File("none"), ".scratch."), -1);
  EXPECT_EQ(errno, ENOENT);

  const std::string name = folder.File("read.txt");
  Write(name, bytes);
  const int read = OpenForReading(name);
  ASSERT_GE(read, 0);
  std::string back(64, '\0');
  EXPECT_EQ(ReadSome(read, back.data(), back.size()), static_cast<long long>(bytes.size()));
  EXPECT_TRUE(CloseFile(read));
  EXPECT_EQ(OpenForReading(folder.File("none.txt")), -1);
}

// Scratch files beside an output and the name in an export's metadata
// depend on these splits; both separators count, roots stay whole.
TEST(WindowsPaths, NamesSplitAtEitherSeparatorAndRootsStayWhole) {
  // The split is at the last separator of either kind, which is dropped unless it is the root:
  // "C:\out.gpx" gives "C:\", since "C:" alone means the drive's current folder. A bare name gives
  // ".".
  const struct {
    std::string path, folder, base;
  } cases[] = {
      {"out.gpx", ".", "out.gpx"},
      {"dir\\out.gpx", "dir", "out.gpx"},
      {"dir/sub\\out.gpx", "dir/sub", "out.gpx"},
      {"C:\\out.gpx", "C:\\", "out.gpx"},
      {"C:out.gpx", "C:", "out.gpx"},
      {"\\out.gpx", "\\", "out.gpx"},
      {"\\\\server\\share\\out.gpx", "\\\\server\\share", "out.gpx"},
      {"C:\\Users\\J\xC3\xBCrgen\\Gr\xC3\xBC\xC3\x9F" "e.wpt", "C:\\Users\\J\xC3\xBCrgen", "Gr\xC3\xBC\xC3\x9F" "e.wpt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParentFolder(c.path), c.folder) << c.path;
    EXPECT_EQ(BaseName(c.path), c.base) << c.path;
  }
}

TEST(WindowsPaths, TheTemporaryFolderTakesScratchFiles) {
  const std::string folder = TemporaryFolder();
  ASSERT_FALSE(folder.empty());
  // GetTempPathW's form ends in a backslash, but here the folder must come without one.
  EXPECT_NE(folder.back(), '\\') << folder;
  const int fd = OpenScratchFile(folder, "paths-test");
  ASSERT_GE(fd, 0) << folder;
  EXPECT_TRUE(CloseFile(fd));
}

// The decimal number that the "handle:N" settings expect.
std::string HandleValue(HANDLE handle) { return std::to_string(reinterpret_cast<uintptr_t>(handle)); }

TEST(WindowsFrontEnd, EventLinesGoToAHandleAndAreAppendedToAFile) {
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  {
    EventSinkRequest request = OpenEventSink("handle:" + HandleValue(write));
    ASSERT_NE(request.sink, nullptr) << request.problem;
    EXPECT_TRUE(request.sink->Write("{\"event\":\"end\"}\n"));
  }
  char got[64] = {};
  DWORD n = 0;
  // ReadFile waits on an empty pipe, so the line has to be written first; it is short enough for
  // the pipe's buffer.
  ASSERT_TRUE(ReadFile(read, got, sizeof got, &n, nullptr));
  EXPECT_EQ(std::string(got, n), "{\"event\":\"end\"}\n");
  CloseHandle(read);
  CloseHandle(write);

  Folder folder;
  const std::string name = folder.File("\xC3\xA4 events.jsonl");  // "ä events.jsonl"
  Write(name, "earlier run\n");
  // A new sink for each line shows that opening the file appends and does not empty it.
  for (const char* line : {"one\n", "two\n"}) {
    EventSinkRequest request = OpenEventSink("file:" + name);
    ASSERT_NE(request.sink, nullptr) << request.problem;
    EXPECT_TRUE(request.sink->Write(line));
  }
  EXPECT_EQ(Read(name), "earlier run\none\ntwo\n");

  EXPECT_EQ(OpenEventSink("fd:3").problem,
            "TRELKIN_EVENTS=fd:3: descriptors are for POSIX systems, here use handle:N; no events are written");
  EXPECT_EQ(OpenEventSink("file:" + folder.File("none\\x.jsonl")).sink, nullptr);
}

TEST(WindowsFrontEnd, TheLifelineIsCutByItsEndOrAByte) {
  for (const bool byte : {false, true}) {
    SCOPED_TRACE(byte ? "a byte" : "the end");
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    // The callback holds its own share of the counter, so it stays valid even if called after this
    // pass has ended. It is atomic because the cut may come from another thread.
    auto cuts = std::make_shared<std::atomic<int>>(0);
    EXPECT_EQ(StartLifeline("handle:" + HandleValue(read), [cuts] { ++*cuts; }), "");
    // An open pipe with nothing in it is not a cut.
    EXPECT_EQ(cuts->load(), 0);
    if (byte) {
      DWORD n = 0;
      ASSERT_TRUE(WriteFile(write, "x", 1, &n, nullptr));
    } else {
      CloseHandle(write);
    }
    // No test support under Windows: the same wait on a condition with a deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (cuts->load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(cuts->load(), 1);
    // Closed only after the check, so that in this case the byte alone, and not the pipe's end,
    // can have caused the cut.
    if (byte) CloseHandle(write);
  }
  EXPECT_EQ(StartLifeline("fd:0", [] {}),
            "TRELKIN_LIFELINE=fd:0: descriptors are for POSIX systems, here use handle:N; the run goes on without it");
}

}  // namespace
}  // namespace trelkin
