#include "driver/numbers.h"
// Placeholder bodies; the real routines are being written.
namespace trelkin {
bool ParseInteger(std::string_view, int64_t&) { return false; }
bool ParseReal(std::string_view, double&) { return false; }
}  // namespace trelkin
