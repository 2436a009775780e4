// Whether the tests run in the AddressSanitizer build, whose own
// bookkeeping grows with the work done (so memory figures prove nothing).
#pragma once

namespace testing_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace testing_support
