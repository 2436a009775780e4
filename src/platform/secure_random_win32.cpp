/*
 * Fills the string with one BCryptGenRandom call, whose status 0 means success; a request for no
 * bytes succeeds without it.
 */
#include "platform/secure_random.h"

#include <windows.h>
#include <bcrypt.h>

namespace trelkin {

bool SecureRandomBytes(std::size_t count, std::string& bytes) {
  bytes.assign(count, '\0');
  if (count == 0) return true;
  return BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(count),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

}  // namespace trelkin
