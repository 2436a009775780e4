/*
 * Checks the descriptor that the value names, then hands it with the callback to a detached thread
 * that blocks in a one-byte read. StartRequestedLifeline only fetches the variable's text;
 * StartLifeline does the work and returns an empty string or the warning. Nothing joins the
 * thread, so whatever cut captures must stay valid for as long as the thread may run.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/front_end_channel.h"
#include "platform/lifeline.h"

namespace trelkin {

namespace {

void Watch(int fd, const std::function<void()>& cut) {
  for (;;) {
    char byte = 0;
    const ssize_t n = read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    // A descriptor the front end made non-blocking: wait for it instead.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLIN, 0};
      // The timeout of -1 waits without limit. An interrupted poll goes back to the read; another
      // poll failure falls through to the break and cuts.
      if (poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    break;
  }
  cut();
}

constexpr const char* kGoesOn = "the run goes on without it";

}  // namespace

std::string StartLifeline(std::string_view value, std::function<void()> cut) {
  const ChannelName channel = ParseChannelName(value);
  const std::string shown = "TRELKIN_LIFELINE=" + std::string(value);
  const std::string problem = ChannelProblem(channel, "TRELKIN_LIFELINE", value, false, kGoesOn);
  // An empty value has no problem text either, so it returns here without starting a thread.
  if (!problem.empty() || channel.kind == ChannelName::Kind::None) return problem;
  const int fd = static_cast<int>(channel.number);
  const int flags = fcntl(fd, F_GETFL);
  // F_GETFL fails on a descriptor that is not open; caught here it gives a warning, whereas in
  // Watch the read error would call cut at once.
  if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY)
    return shown + ": descriptor " + std::to_string(fd) + " is not open for reading; " + std::string(kGoesOn);
  // Programs started later through exec do not inherit the read end.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  std::thread(Watch, fd, std::move(cut)).detach();
  return {};
}

std::string StartRequestedLifeline(std::function<void()> cut) {
  return StartLifeline(EnvironmentText("TRELKIN_LIFELINE"), std::move(cut));
}

}  // namespace trelkin
