// The host's end of the simulated unit's line, for the sim's own tests: opens
// the device raw and non-blocking, sends sentences with their checksum and
// reads lines with a deadline (blocking in poll, never spinning).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "nmea/checksum.h"

namespace simtest {

using namespace std::chrono_literals;

class Port {
 public:
  explicit Port(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~Port() { Close(); }
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  bool Raw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, 100);
      } else if (n < 0 && errno != EINTR) {
        return false;
      }
    }
    return true;
  }
  // Sends text (ending in "*") with its checksum digits and CR LF.
  bool Send(const std::string& textEndingInStar) {
    return Raw(trelkin::WithChecksum(textEndingInStar) + "\r\n");
  }
  bool Ack(const std::string& sentence) {
    return Send("$PMGNCSM," + trelkin::HexByte(trelkin::NmeaChecksum(sentence)) + "*");
  }

  // The next line (without CR LF) within the limit; nothing on time-out or
  // when the line is gone (then gone() is true).
  std::optional<std::string> Line(std::chrono::milliseconds limit = 3000ms) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || gone_) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      int r = poll(&p, 1, static_cast<int>(left.count()) + 1);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) continue;
      char tmp[4096];
      ssize_t n = read(fd_, tmp, sizeof tmp);
      if (n > 0) buf_.append(tmp, static_cast<size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR)) gone_ = true;
    }
  }
  // The next line that holds a sentence, from its "$" on (noise skipped).
  std::optional<std::string> Sentence(std::chrono::milliseconds limit = 3000ms) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      auto line = Line(left.count() > 0 ? left : 0ms);
      if (!line) return std::nullopt;
      auto dollar = line->find('$');
      if (dollar != std::string::npos) return line->substr(dollar);
    }
  }
  // Sentences up to and including END (or until a gap of `quiet`).
  std::vector<std::string> UntilEnd(std::chrono::milliseconds quiet = 1500ms) {
    std::vector<std::string> out;
    while (auto s = Sentence(quiet)) {
      out.push_back(*s);
      if (s->rfind("$PMGNCMD,END*", 0) == 0) break;
    }
    return out;
  }
  bool gone() const { return gone_; }

 private:
  int fd_ = -1;
  std::string buf_;
  bool gone_ = false;
};

}  // namespace simtest
