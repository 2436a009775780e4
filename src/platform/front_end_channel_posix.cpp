/*
 * Supplies the POSIX answers: descriptors are the native channel, and an unset variable reads the
 * same as an empty one.
 */
#include <cstdlib>

#include "platform/front_end_channel.h"

namespace trelkin {

NativeChannel ThisPlatformsChannel() {
  return {ChannelName::Kind::Descriptor, "fd:N", "handles are for Windows, here use fd:N"};
}

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace trelkin
