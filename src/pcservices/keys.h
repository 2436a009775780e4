// Console keys without echo. A terminal is switched to non-canonical,
// no-echo input only while a key is read, and restored on every exit. When
// standard input is not a terminal every byte is a key, and the end of input
// is the Esc key (27).
#pragma once

#include <cstdint>

namespace trelkin {

uint8_t ReadKey();
bool KeyPressed();
// Discards keys typed ahead at a terminal before a question. Bytes of a
// non-terminal standard input are the intended answers and are kept.
void DiscardTypeAhead();

// For blocking waits that include keys (pcservices/wait.h): puts a terminal
// into key mode (non-canonical, no echo; left by the next ReadKey, by
// KeyModeEnd and on every exit) and returns the descriptor to wait on, or -1
// when there is no standard input.
int KeyWaitDescriptor();
void KeyModeEnd();

}  // namespace trelkin
