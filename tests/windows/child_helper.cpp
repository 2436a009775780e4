// The child that the Windows child-process test starts (child_process_test.cpp):
// what it does is chosen by its first argument.
//   args, env, echo  as child_modes.h says
//   events N       writes N event lines to TRELKIN_EVENTS, then waits on
//                  TRELKIN_LIFELINE: exits 3 at its end, 4 for a byte
//   parent FILE    starts "watch FILE" with a lifeline and its console in a
//                  file, says "started", then waits for its standard input
//   watch FILE     waits on its lifeline, then writes "lifeline end" to its
//                  console and to FILE, with whether the console took it
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "../platform/child_modes.h"
#include "platform/child_process.h"
#include "platform/text_win32.h"

namespace {

HANDLE HandleOf(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || std::strncmp(value, "handle:", 7) != 0) return nullptr;
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(value + 7, nullptr, 10)));
}

int WaitOnLifeline() {
  HANDLE lifeline = HandleOf("TRELKIN_LIFELINE");
  if (lifeline == nullptr) return 1;
  char byte = 0;
  DWORD got = 0;
  return ReadFile(lifeline, &byte, 1, &got, nullptr) && got == 1 ? 4 : 3;
}

std::string Self() {
  wchar_t path[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  return trelkin::Narrow(std::wstring_view(path, n));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string mode = argv[1];
  int code = 0;
  if (trelkin::child_test::PlainMode(argc, argv, code)) return code;
  if (mode == "events" && argc > 2) {
    HANDLE events = HandleOf("TRELKIN_EVENTS");
    if (events == nullptr) return 1;
    for (int i = 0; i < std::atoi(argv[2]); ++i) {
      const std::string line = "{\"event\":\"progress\",\"count\":" + std::to_string(i + 1) + "}\n";
      DWORD written = 0;
      if (!WriteFile(events, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) return 1;
    }
    CloseHandle(events);
    return WaitOnLifeline();
  }
  if (mode == "parent" && argc > 2) {
    trelkin::ChildStart start;
    start.program = Self();
    start.arguments = {"watch", argv[2]};
    start.lifeline = true;
    start.consoleFile = true;
    std::string error;
    auto child = trelkin::StartChild(start, error);
    if (!child) return 1;
    std::cout << "started" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
  }
  if (mode == "watch" && argc > 2) {
    WaitOnLifeline();
    DWORD written = 0;
    const bool console = WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "lifeline end\n", 13, &written, nullptr) &&
                         written == 13;
    if (FILE* f = _wfopen(trelkin::Widen(argv[2]).c_str(), L"wb")) {
      std::fputs(console ? "lifeline end\nconsole written\n" : "lifeline end\nconsole failed\n", f);
      std::fclose(f);
    }
    return 0;
  }
  return 1;
}
