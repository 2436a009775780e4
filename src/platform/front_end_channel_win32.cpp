#include <stdlib.h>
#include <windows.h>

#include "platform/front_end_channel.h"
#include "platform/text_win32.h"

namespace trelkin {

std::string EnvironmentText(const char* name) {
  const wchar_t* value = _wgetenv(Widen(name).c_str());
  return value != nullptr ? Narrow(value) : "";
}

}  // namespace trelkin
