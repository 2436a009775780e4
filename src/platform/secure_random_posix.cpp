/*
 * Fills the string from getrandom on Linux, and from /dev/urandom elsewhere or for whatever
 * getrandom left undone. Both loops advance the same count, so the second continues where the
 * first stopped. After false the string still has its full length, partly or wholly zeros, so the
 * result must be checked.
 */
#include "platform/secure_random.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

#include <cerrno>

namespace trelkin {

bool SecureRandomBytes(std::size_t count, std::string& bytes) {
  bytes.assign(count, '\0');
  std::size_t done = 0;
#if defined(__linux__)
  while (done < count) {
    const ssize_t n = getrandom(bytes.data() + done, count - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done == count) return true;
#endif
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (done < count) {
    const ssize_t n = read(fd, bytes.data() + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // Leaving on 0 as well as on errors keeps an end of file from looping forever.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return done == count;
}

}  // namespace trelkin
