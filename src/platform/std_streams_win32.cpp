// Binary streams and a UTF-8 console on Windows (see std_streams.h).
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <atomic>

#include "platform/std_streams.h"

namespace trelkin {

namespace {

// The console's code page before SetUpStandardStreams changed it; 0 when
// it was not changed or has been put back.
std::atomic<UINT> gOutputCodePage{0};

}  // namespace

void SetUpStandardStreams() {
  _fmode = _O_BINARY;
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const UINT old = GetConsoleOutputCP();
  if (old != 0 && old != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) gOutputCodePage.store(old);
}

void RestoreConsole() {
  const UINT old = gOutputCodePage.exchange(0);
  if (old != 0) SetConsoleOutputCP(old);
}

}  // namespace trelkin
