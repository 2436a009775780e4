/*
 * Sets SO_REUSEADDR, which helps a bind only if it is in place beforehand.
 */
#include <sys/socket.h>

#include "platform/listen_socket.h"

namespace trelkin {

void SetExclusiveListenOptions(std::uintptr_t socket) {
  const int yes = 1;
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace trelkin
