// Windows COM port names.
#pragma once

#include <string>

namespace trelkin {

// COM1, com12 and the like: "COM" in any case and a number from 1.
bool IsComName(const std::string& name);

}  // namespace trelkin
