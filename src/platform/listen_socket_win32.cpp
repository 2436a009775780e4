/*
 * Makes a socket's port exclusive through one Winsock option, set before bind.
 */
#include <winsock2.h>

#include "platform/listen_socket.h"

namespace trelkin {

void SetExclusiveListenOptions(std::uintptr_t socket) {
  const BOOL yes = TRUE;
  // Winsock takes option values as const char*, hence the cast.
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
             sizeof yes);
}

}  // namespace trelkin
