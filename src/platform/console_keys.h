// Console keys without echo.
//
// How this works: a terminal is switched to non-canonical, no-echo input
// only while a key is read (or while a wait includes keys), and restored on
// every exit. When standard input is not a terminal every byte is a key,
// and the end of input is the Esc key (27). A terminal's key sequence
// (an arrow key) is one key: its last byte.
#pragma once

#include <cstdint>

namespace trelkin {

inline constexpr uint8_t kEscKey = 27;

class ConsoleKeys {
 public:
  virtual ~ConsoleKeys() = default;
  // Blocks until a key.
  virtual uint8_t ReadKey() = 0;
  virtual bool KeyPressed() = 0;
  // Discards keys typed ahead at a terminal before a question; the bytes of
  // a non-terminal standard input are the intended answers and are kept.
  virtual void DiscardTypeAhead() = 0;
};

// Standard input.
ConsoleKeys& StdinKeys();

// For the real clock's waits that include keys: puts a terminal into key
// mode (left by the next ReadKey, by KeyModeEnd and on every exit) and
// returns the descriptor to wait on, or -1 when there is no standard input.
int KeyWaitDescriptor();
void KeyModeEnd();

}  // namespace trelkin
