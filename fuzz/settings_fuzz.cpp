// The settings file beside the program, as a run reads it: the [General]
// keys, DBName and DBSection, and the port's section. Whatever the file
// says, the run either ends with a message or holds settings the program
// can use: a port of COM1 to COM6, a device name of at most 4096
// characters and line settings the serial port knows.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/runsettings.h"
#include "app/settings.h"
#include "app/portsettings.h"
#include "support/fuzzexit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelkin;
  fuzzing::QuietProcess();
  fuzzing::ResetRunState();
  fuzzing::WriteScratch("trelkin.INI", std::string_view(reinterpret_cast<const char*>(data), size));
  RunSettings s;
  LineDatabase db;
  fuzzing::ReadyDatabase(db);
  const ExePath program;  // the settings file is looked for in the scratch folder
  const int code = fuzzing::RunGuarded([&] {
    LoadSettingsFile(db, s, program);
    SettleDBNameAndSection(db, s, program);
    ApplyPortSettings(db, s);
  });
  if (code < 0) {
    FUZZ_CHECK(s.Port < kPortCount);
    bool knownRate = false;
    for (const uint32_t rate : kBaudRates) knownRate = knownRate || s.Line.baud == rate;
    FUZZ_CHECK(knownRate);
    FUZZ_CHECK(static_cast<std::size_t>(s.Line.parity) < kParityNames.size());
    FUZZ_CHECK(s.Line.dataBits >= 5 && s.Line.dataBits <= 8 && s.Line.stopBits >= 1 && s.Line.stopBits <= 2);
    FUZZ_CHECK(s.Verbose <= 9);
    FUZZ_CHECK(s.Timeout >= 0.0 && s.Timeout <= 3600.0);
    FUZZ_CHECK(s.DBSection.size() <= kMaxSectionLength);
    FUZZ_CHECK(!s.PortEntry.Device.empty() && s.PortEntry.Device.size() <= kMaxDeviceName);
  }
  return 0;
}
