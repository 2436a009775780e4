#include <cstdlib>

#include "platform/front_end_channel.h"

namespace trelkin {

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace trelkin
