// The settings file beside the program, as a run reads it: the [General]
// keys, DBName and DBSection, and the port's section. Whatever the file
// says, the run either ends with a message or holds settings the program
// can use as indexes: a port of COM1 to COM6 and line settings inside
// their tables.
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/runsettings.h"
#include "driver/settings.h"
#include "pcservices/portsettings.h"
#include "pcservices/serial.h"
#include "support/fuzzexit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelkin;
  fuzzing::QuietProcess();
  fuzzing::ResetRunState();
  fuzzing::WriteScratch("trelkin.INI", std::string_view(reinterpret_cast<const char*>(data), size));
  ComInit();
  const int code = fuzzing::RunGuarded([] {
    LoadSettingsFile();
    SettleDBNameAndSection();
    ApplyPortSettings();
  });
  if (code < 0) {
    const RunSettings& s = Settings();
    FUZZ_CHECK(s.Port < PortTable().size());
    FUZZ_CHECK(s.Speed < kSpeedTable.size());
    FUZZ_CHECK(s.Parity <= 4 && s.Databits <= 3 && s.Stopbits <= 1);
    FUZZ_CHECK(s.Verbose <= 9);
    FUZZ_CHECK(s.Timeout >= 0.0 && s.Timeout <= 3600.0);
    FUZZ_CHECK(s.DBSection.size() <= kMaxSectionLength);
  }
  return 0;
}
