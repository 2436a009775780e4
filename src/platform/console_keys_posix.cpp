#include "platform/console_keys.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "base/exithooks.h"

namespace trelkin {

namespace {

constexpr uint8_t kEsc = kEscKey;
// How long the bytes of one terminal key sequence (an arrow key: Esc [ A)
// may lie apart before a lone Esc is taken as the Esc key itself.
constexpr int kSequenceGapMs = 30;
constexpr int kMaxSequenceBytes = 16;

std::mutex gModeMutex;
bool gChecked = false;
bool gTerminal = false;
bool gSavedValid = false;
termios gSaved{};
std::atomic<bool> gKeyMode{false};
bool gHookRegistered = false;
// Standard input has ended (or failed): every later key is Esc.
std::atomic<bool> gInputEnded{false};

bool IsTerminal() {
  std::lock_guard<std::mutex> lock(gModeMutex);
  if (!gChecked) {
    gChecked = true;
    gTerminal = isatty(STDIN_FILENO) == 1;
  }
  return gTerminal;
}

void LeaveKeyMode() {
  std::lock_guard<std::mutex> lock(gModeMutex);
  if (!gKeyMode.load() || !gSavedValid) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
  gKeyMode.store(false);
}

void RestoreTerminalAtExit() { LeaveKeyMode(); }

// Non-canonical, no echo, one byte at a time; ISIG stays so that Ctrl-C
// and Ctrl-\ still raise their signals.
void EnterKeyMode() {
  if (!IsTerminal()) return;
  std::lock_guard<std::mutex> lock(gModeMutex);
  if (gKeyMode.load()) return;
  if (!gSavedValid) {
    if (tcgetattr(STDIN_FILENO, &gSaved) != 0) return;
    gSavedValid = true;
  }
  if (!gHookRegistered) {
    RegisterExitHook(RestoreTerminalAtExit);
    gHookRegistered = true;
  }
  termios raw = gSaved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) gKeyMode.store(true);
}

// Waits up to timeoutMs (-1 = forever) for standard input; true when a
// byte, the end of input or an error is waiting.
bool InputWaiting(int timeoutMs) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  while (true) {
    const int r = poll(&p, 1, timeoutMs);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return true;  // a broken descriptor reads as the end
  }
}

// One byte; false at the end of input or on a read error.
bool ReadByte(uint8_t& byte) {
  while (true) {
    const ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// After an Esc from a terminal: the rest of a key sequence (CSI or SS3:
// Esc [ ... final, Esc O final) or an Alt combination follows at once.
// The key is then its last byte, as an extended key gives its scan code;
// a lone Esc stays Esc.
uint8_t FinishEscape() {
  if (!InputWaiting(kSequenceGapMs)) return kEsc;
  uint8_t next = 0;
  if (!ReadByte(next)) return kEsc;
  if (next != '[' && next != 'O') return next != 0 ? next : kEsc;
  uint8_t last = next;
  for (int i = 0; i < kMaxSequenceBytes; ++i) {
    if (!InputWaiting(kSequenceGapMs) || !ReadByte(last)) break;
    if (last >= 0x40 && last <= 0x7E) break;
  }
  return last != 0 ? last : kEsc;
}

class StdinConsoleKeys final : public ConsoleKeys {
 public:
  uint8_t ReadKey() override;
  bool KeyPressed() override;
  void DiscardTypeAhead() override;
};

uint8_t StdinConsoleKeys::ReadKey() {
  if (gInputEnded.load()) return kEsc;
  const bool terminal = IsTerminal();
  if (terminal) EnterKeyMode();
  uint8_t key = 0;
  while (true) {
    if (!ReadByte(key)) {
      gInputEnded.store(true);
      key = kEsc;
      break;
    }
    if (key == 0) continue;  // never a key by itself
    if (terminal && key == kEsc) key = FinishEscape();
    break;
  }
  if (terminal) LeaveKeyMode();
  return key;
}

bool StdinConsoleKeys::KeyPressed() {
  if (gInputEnded.load()) return true;
  // A terminal shows single keys only outside canonical mode; it stays in
  // key mode until the next ReadKey or KeyModeEnd.
  EnterKeyMode();
  return InputWaiting(0);
}

void StdinConsoleKeys::DiscardTypeAhead() {
  if (IsTerminal()) tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace

ConsoleKeys& StdinKeys() {
  static StdinConsoleKeys keys;
  return keys;
}

int KeyWaitDescriptor() {
  if (fcntl(STDIN_FILENO, F_GETFD) == -1) return -1;
  EnterKeyMode();
  return STDIN_FILENO;
}

void KeyModeEnd() { LeaveKeyMode(); }

}  // namespace trelkin
