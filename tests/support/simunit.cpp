#include "support/simunit.h"
// Placeholder bodies; the fixture is being written with the simulated unit.
namespace testing_support {
SimUnit::~SimUnit() {}
bool SimUnit::Start(const TempDir&, const std::vector<std::string>&) { return false; }
RunResult SimUnit::Stop() { return {}; }
std::vector<TranscriptEntry> SimUnit::Transcript() const { return {}; }
std::vector<std::string> SimUnit::Received() const { return {}; }
std::vector<std::string> SimUnit::Sent() const { return {}; }
std::string IniForDevice(const std::string&, const std::string&, const std::string&) { return ""; }
}  // namespace testing_support
