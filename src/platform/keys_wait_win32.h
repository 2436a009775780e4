// What the real clock waits on when a wait includes console keys.
#pragma once

#include <windows.h>

namespace trelkin {

// A handle that is signalled while a key (or the end of input) may be
// waiting, or null when standard input cannot give one.
HANDLE KeyWaitHandle();

}  // namespace trelkin
