// Options of a listening socket: its address and port are its own.
//
// How this works: on POSIX systems the socket may bind again while old
// connections of an earlier run linger (SO_REUSEADDR), but never shares
// the port with a second listener (no SO_REUSEPORT, which would let a
// second server of the same user take half of the connections). On
// Windows, where SO_REUSEADDR would let another socket bind the same
// port, the socket takes it exclusively (SO_EXCLUSIVEADDRUSE).
#pragma once

#include <cstdint>

namespace trelkin {

// socket: the system's socket handle (a descriptor on POSIX, a SOCKET on
// Windows), before it is bound.
void SetExclusiveListenOptions(std::uintptr_t socket);

}  // namespace trelkin
