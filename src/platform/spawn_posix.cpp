/*
 * Prepares attributes and file actions that the caller has already initialised and then hands to
 * posix_spawn.
 */
#include "platform/spawn_posix.h"

#include <signal.h>

#include <initializer_list>

namespace trelkin {

void FreshProgramAttributes(posix_spawnattr_t& attributes) {
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The group, mask and default set count only with their flags; this call replaces any flags set
  // before.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

void CloseDescriptorsFrom(posix_spawn_file_actions_t& actions, int first) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Actions run in the order added, so duplicate the child's descriptors below first before adding
  // this one.
  posix_spawn_file_actions_addclosefrom_np(&actions, first);
#else
  // Elsewhere every descriptor of this program is opened close-on-exec.
  (void)actions;
  (void)first;
#endif
}

}  // namespace trelkin
