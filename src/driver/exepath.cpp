#include "driver/exepath.h"
// Placeholder bodies; the real routines are being written.
namespace trelkin {
namespace {
const std::string kEmpty;
const std::string kName = "trelkin";
}  // namespace
void ExePathInit(const char*) {}
const std::string& ExeDir() { return kEmpty; }
const std::string& ExeName() { return kName; }
const std::string& ExeExt() { return kEmpty; }
std::string FindCaseInsensitive(const std::string& dir, const std::string& name) { return dir + name; }
}  // namespace trelkin
