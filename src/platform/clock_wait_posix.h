// The real clock's wait, joined with descriptors of the caller's own.
//
// How this works: the real clock's waits poll its self-pipe, which the
// signal watcher and the serial port write to wake every waiter. A waiter
// that also watches a device (the serial port reading on the waiting
// thread) polls the device and the self-pipe together, so that a user
// break or a signal still ends its wait at once, with one wake-up for
// whichever comes first.
#pragma once

#include <poll.h>

namespace trelkin {

// Polls fds (their revents are set) and the real clock's self-pipe for at
// most timeoutMs (-1: no limit). Returns poll's result for fds alone (0 when
// none of them fired, -1 with errno on a failure such as EINTR); woken says
// whether the clock was woken, in which case the self-pipe has been emptied.
int PollWithClockWake(pollfd* fds, nfds_t count, int timeoutMs, bool& woken);

}  // namespace trelkin
