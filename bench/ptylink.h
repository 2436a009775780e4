// A pseudo-terminal for in-process benchmarks of the link: the program's
// serial port opens the slave side as COM1 (a session runs on port()); the
// benchmark plays the unit on the master side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace bench {

class PtyLink {
 public:
  PtyLink() = default;
  ~PtyLink() { Close(); }
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  // Creates the pseudo-terminal, opens its slave as COM1 at 115200 bps, 8N1,
  // False when either step fails.
  bool Open() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    const char* name = ptsname(master_);
    if (name == nullptr) return false;
    trelkin::OpenedPort opened = trelkin::OpenSerialPort(name, {115200, trelkin::Parity::None, 8, 1}, {"COM1", ""},
                                                         [] { trelkin::RealClock().Wake(); });
    port_ = std::move(opened.port);
    return port_ != nullptr;
  }

  // The unit's side: bytes to the program.
  void Write(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // Bytes the program sent, collected until none arrives for idleMs
  // (or until the total limit passes).
  std::string ReadIdle(int idleMs = 150, int limitMs = 3000) const {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, idleMs) <= 0 || (p.revents & POLLIN) == 0) break;
      char buf[512];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  // Exactly the next n bytes the program sent, or fewer when limitMs passes.
  std::string ReadUntil(std::size_t n, int limitMs) const {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (out.size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0 || (p.revents & POLLIN) == 0) break;
      char buf[512];
      const ssize_t got = ::read(master_, buf, std::min(sizeof buf, n - out.size()));
      if (got <= 0) break;
      out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
  }

  // The unit goes away: the program's side sees the line hang up.
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  void Close() {
    if (port_) port_->Close();
    CloseMaster();
  }

  trelkin::SerialPort& port() { return *port_; }

  int master() const { return master_; }

 private:
  int master_ = -1;
  std::unique_ptr<trelkin::SerialPort> port_;
};

}  // namespace bench
