// The description database: any file, loaded as a restore by description
// loads it, then a Parse-mode restore of a fixed backup file that looks
// every waypoint and route up in it. The first line of the input names the
// section.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/console.h"
#include "base/runsettings.h"
#include "app/settings.h"
#include "operations/outputfile.h"
#include "operations/restore.h"
#include "support/fakeport.h"
#include "support/fuzzexit.h"
#include "support/uploadcheck.h"

namespace {

// The first route names two waypoints listed above it, the second two that are not, and both
// ODEONSPL and the $GPWPL sentence come without a description, so lookups start from differing
// records.
constexpr std::string_view kBackup =
    "$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,Home sweet home,a*17\r\n"
    "$PMGNWPL,4808.246,N,01134.529,E,0000519,M,MARIENPL,Marienplatz,b*18\r\n"
    "$PMGNWPL,4808.544,N,01134.656,E,0000516,M,ODEONSPL,,e*51\r\n"
    "$GPWPL,4807.038,N,01131.000,E,WPTNME*5C\r\n"
    "$PMGNRTE,3,1,c,1,HOME 1,a,MARIENPL,b*1A\r\n"
    "$PMGNRTE,2,1,c,2,GAPA STN,h,PARTNACH,i*69\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelkin;
  fuzzing::QuietProcess();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = input.find('\n');
  // Without a newline the section is empty and the whole input is the database: "A\nxyz" gives
  // section "A" and database "xyz", while "xyz" alone gives "" and "xyz".
  const std::string section(input.substr(0, eol == std::string_view::npos ? 0 : eol));
  const std::string_view db = eol == std::string_view::npos ? input : input.substr(eol + 1);

  fuzzing::ResetRunState();
  OutputFile output;
  SetReportCleanup({nullptr, [&output] { output.Abandon(); }, [&output] { return output.TakeIoError(); }});
  RunSettings s;
  LineDatabase database;
  fuzzing::ReadyDatabase(database);
  s.Cmd = Command::R;
  s.WptFile = fuzzing::WriteScratch("backup.wpt", kBackup);
  s.DBName = fuzzing::WriteScratch("descriptions.db", db);
  // The settings are filled in directly, not by ParseCommandLine, so the length bound on the
  // section has to be applied here.
  s.DBSection = Bounded(section, kMaxSectionLength);
  s.SectionGiven = true;
  s.DescriptionGiven = true;
  s.SelectionCount = 3;
  s.Selections[0] = "#*PARK*";
  s.Selections[1] = "#?A*";
  s.Selections[2] = "#*";
  Session session(s, fuzzing::FakePortLoad("", false), fuzzing::FakeClock(), fuzzing::FakeTicks());
  session.output = &output;

  FUZZ_CHECK(output.OpenRead(s.WptFile));
  // The result is ignored because arbitrary database bytes may end the run early; the sentences
  // sent up to then are still checked below.
  fuzzing::RunGuarded([&] {
    LocateDescriptionDatabase(database, s, ExePath{});
    RestoreToUnit(session, &database);
  });
  output.Abandon();
  // The cleanup hooks hold a reference to the local output, so they must be replaced before this
  // function returns.
  SetReportCleanup({});
  fuzzing::CheckSentSentences(fuzzing::FakePortSent());
  return 0;
}
