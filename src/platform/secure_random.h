// Random bytes for secrets.
//
// How this works: the bytes come from the operating system's generator for
// keys (getrandom on Linux, /dev/urandom elsewhere on POSIX systems,
// BCryptGenRandom on Windows), never from a seeded generator of the
// program's own.
#pragma once

#include <cstddef>
#include <string>

namespace trelkin {

// count bytes; false when the system gives none (nothing may be used then).
bool SecureRandomBytes(std::size_t count, std::string& bytes);

}  // namespace trelkin
