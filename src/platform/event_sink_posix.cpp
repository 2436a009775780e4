/*
 * Turns the requested channel into a sink that writes event lines to a POSIX descriptor.
 * OpenEventSink parses the value and lets ChannelProblem reject it first, then wraps either an
 * inherited descriptor or a file it opens in a DescriptorSink. The result carries a sink or a
 * problem, never both, and neither when no stream was asked for.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/event_sink.h"
#include "platform/front_end_channel.h"

namespace trelkin {

namespace {

class DescriptorSink : public EventSink {
 public:
  DescriptorSink(int fd, bool own, std::chrono::milliseconds patience) : fd_(fd), own_(own), patience_(patience) {}
  ~DescriptorSink() override {
    if (own_) close(fd_);
  }

  bool Write(std::string_view line) override {
    while (!line.empty()) {
      // Room for a line first (a full pipe), for no longer than the patience.
      pollfd p{fd_, POLLOUT, 0};
      // The patience starts afresh for each wait, so it limits the time without progress and not
      // the time for a whole line.
      const int ready = poll(&p, 1, static_cast<int>(patience_.count()));
      if (ready == 0) return false;
      if (ready < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      const ssize_t n = write(fd_, line.data(), line.size());
      // A pipe may take only part of the line: if 4 of 10 bytes are written, the loop goes on with
      // the other 6.
      if (n > 0) {
        line.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      return false;
    }
    return true;
  }

 private:
  int fd_;
  bool own_;
  std::chrono::milliseconds patience_;
};

constexpr const char* kNoEvents = "no events are written";

}  // namespace

EventSinkRequest OpenEventSink(std::string_view value, std::chrono::milliseconds patience) {
  EventSinkRequest request;
  const ChannelName channel = ParseChannelName(value);
  const std::string shown = "TRELKIN_EVENTS=" + std::string(value);
  request.problem = ChannelProblem(channel, "TRELKIN_EVENTS", value, true, kNoEvents);
  if (!request.problem.empty() || channel.kind == ChannelName::Kind::None) return request;
  if (channel.kind == ChannelName::Kind::Descriptor) {
    const int fd = static_cast<int>(channel.number);
    const int flags = fcntl(fd, F_GETFL);
    // The access mode is a masked value, not a flag: O_RDONLY is 0 on common systems and could not
    // be tested as a bit.
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
      request.problem = shown + ": descriptor " + std::to_string(fd) + " is not open for writing; " + kNoEvents;
      return request;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // An inherited descriptor is not owned, so it stays open when the sink is destroyed.
    request.sink = std::make_unique<DescriptorSink>(fd, false, patience);
    return request;
  }
  // Not blocking on the open: a named pipe without a reader must not hold
  // the run up before it starts.
  const int fd = open(channel.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    request.problem = shown + ": " + std::strerror(errno) + "; " + kNoEvents;
    return request;
  }
  // Blocking is restored once the file is open, so later writes wait for room. A named pipe
  // without a reader has already failed the open with ENXIO.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  request.sink = std::make_unique<DescriptorSink>(fd, true, patience);
  return request;
}

EventSinkRequest OpenRequestedEventSink() { return OpenEventSink(EnvironmentText("TRELKIN_EVENTS")); }

}  // namespace trelkin
