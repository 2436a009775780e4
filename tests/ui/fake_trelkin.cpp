// A stand-in for trelkin in the server's tests: it writes the front-end
// events a run of the given command would write, without a unit.
//   FAKE_TRELKIN=hang   the list starts, then it waits for a break (SIGTERM
//                       or its lifeline) and ends as a user break (2)
//   FAKE_TRELKIN=crash  the list starts, then it aborts
//   otherwise           the command ends well (0); "i" reports a unit first
// Its arguments and working folder go to FAKE_TRELKIN_LOG when that is set.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

int events = -1;
volatile sig_atomic_t broken = 0;

void Event(const std::string& line) {
  const std::string text = line + "\n";
  if (events >= 0 && write(events, text.data(), text.size()) < 0) _exit(1);
}

void OnTerm(int) { broken = 1; }

int Descriptor(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::strncmp(value, "fd:", 3) == 0 ? std::atoi(value + 3) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  events = Descriptor("TRELKIN_EVENTS");
  if (const char* log = std::getenv("FAKE_TRELKIN_LOG")) {
    std::ofstream out(log, std::ios::app);
    char cwd[4096];
    out << (getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
    for (int i = 1; i < argc; ++i) out << " " << argv[i];
    out << "\n";
  }
  const std::string command = argc > 1 ? argv[1] : "";
  Event("{\"event\":\"start\",\"program\":\"trelkin\",\"command\":\"" + command + "\"}");
  const char* mode = std::getenv("FAKE_TRELKIN");
  if (mode != nullptr && std::strcmp(mode, "crash") == 0) {
    Event("{\"event\":\"list\",\"list\":\"waypoints\",\"phase\":\"begin\"}");
    std::abort();
  }
  if (mode != nullptr && std::strcmp(mode, "hang") == 0) {
    struct sigaction action {};
    action.sa_handler = OnTerm;
    sigaction(SIGTERM, &action, nullptr);
    Event("{\"event\":\"list\",\"list\":\"waypoints\",\"phase\":\"begin\"}");
    Event("{\"event\":\"progress\",\"list\":\"waypoints\",\"count\":3}");
    const int lifeline = Descriptor("TRELKIN_LIFELINE");
    char byte;
    // A signal interrupts the read; the lifeline's end or a byte ends it too.
    while (!broken && read(lifeline, &byte, 1) < 0) {
    }
    Event("{\"event\":\"end\",\"code\":2,\"message\":\"\"}");
    return 2;
  }
  if (command == "i")
    Event("{\"event\":\"unit\",\"name\":\"SIM 315\",\"type\":15,\"revision\":\"2.30\",\"family\":\"315\"}");
  Event("{\"event\":\"end\",\"code\":0,\"message\":\"\"}");
  return 0;
}
