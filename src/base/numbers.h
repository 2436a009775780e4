// Number syntax of the settings file and of option values.
//
// Integer: optional leading blanks, optional sign, then decimal digits or
// "$" and hexadecimal digits; nothing may follow; must fit in 32 bits with
// sign. Real: optional leading blanks and sign, decimal digits with an
// optional fraction and an optional exponent.
#pragma once

#include <cstdint>
#include <string_view>

namespace trelkin {

bool ParseInteger(std::string_view text, int64_t& value);
bool ParseReal(std::string_view text, double& value);

}  // namespace trelkin
