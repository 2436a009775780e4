/*
 * Supplies the Windows answers: handles are the native channel, and a variable's name is widened
 * and its value narrowed on the way.
 */
#include <stdlib.h>
#include <windows.h>

#include "platform/front_end_channel.h"
#include "platform/text_win32.h"

namespace trelkin {

NativeChannel ThisPlatformsChannel() {
  return {ChannelName::Kind::Handle, "handle:N", "descriptors are for POSIX systems, here use handle:N"};
}

std::string EnvironmentText(const char* name) {
  const wchar_t* value = _wgetenv(Widen(name).c_str());
  return value != nullptr ? Narrow(value) : "";
}

}  // namespace trelkin
