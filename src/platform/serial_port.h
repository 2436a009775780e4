// The serial line to the unit.
//
// How this works: OpenSerialPort takes a device by name with typed line
// settings and returns a SerialPort, or an error text (one ERROR line for
// the user) when the device cannot be used. The port owns everything the
// device needs while it is open: a receiver thread that moves arriving bytes into a
// bounded receive queue (4,096 unread bytes; further bytes are dropped) and
// calls the wake function after each batch, so that a wait on the clock
// (platform/clock.h) returns; bounded writes; the hang-up state; the exit
// clean-up that restores the device.
//
// The receiver thread wakes the waiter only for what WakeFor asked: any byte, or
// only what can end or start a sentence ("\n" or "$"), a queue half full,
// or the device vanishing; for a waiter nobody times it also pauses between
// reads, so that a line delivering a few bytes at a time costs a wake-up per
// pause, not per delivery.
//
// A waiter for sentence marks that waits through WaitForBytes reads the
// device itself instead: its thread polls the device together with the
// clock's wake, reads into the queue and returns when a mark has come, while
// the receiver thread stays parked, so that a sentence costs one wake-up
// and no hand-over between threads.
//
// The POSIX implementation (serial_port_posix.cpp) opens without becoming
// the controlling terminal, takes the device exclusively (flock first, then
// TIOCEXCL), sets raw mode and reads the settings back (a difference is the
// warning text), raises DTR and RTS, and on close drains queued output for a
// bounded time, drops DTR and RTS and puts the original settings back.
// Close is idempotent and also runs as an exit clean-up.
//
// Tests use an in-memory port (tests/fakes) behind the same interface.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/line_settings.h"
#include "platform/clock.h"

namespace trelkin {

// What received bytes end a wait on the clock for.
enum class RxWake : uint8_t {
  AnyByte,       // every byte that arrives (the default)
  SentenceMark,  // a "\n" or a "$", the queue half full, or the end of reception
  // The same, but the receiver thread lets bytes gather in the device for a few
  // milliseconds between reads (never past notAfter): for a waiter whose
  // answer nobody is timing, such as a sentence that draws no reply. On a
  // line so slow that a pause gathers less than two sentences, it is read
  // as SentenceMark is instead.
  SentenceMarkBatched,
};

enum class WriteResult {
  Ok,        // every byte was taken by the device
  TimedOut,  // the device took nothing within the bound
  Vanished,  // the device went away (reception has ended too)
  Closing,   // the port is being closed by another thread
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Writes the bytes in order, in as few writes as the device allows. Waits
  // while the device's queue is full, but never longer than a bound far
  // above the time one character takes, counted afresh whenever the device
  // takes some, so only a device that takes nothing at all makes it fail.
  virtual WriteResult Write(std::string_view bytes) = 0;

  // Received bytes, without blocking: Ready says whether one is waiting;
  // Peek and Get give 0 when none is.
  virtual bool Ready() const = 0;
  virtual uint8_t Peek() const = 0;
  virtual uint8_t Get() = 0;
  // The same in runs: PeekBytes copies up to most of the received bytes
  // into out, oldest first, without taking them, and returns how many; Skip
  // takes the first count of them (at most those waiting). A reader that
  // scans ahead pays one call per run instead of several per byte, and
  // what it has not reached stays for the next reader.
  virtual std::size_t PeekBytes(uint8_t* out, std::size_t most) const = 0;
  virtual void Skip(std::size_t count) = 0;

  // What arriving bytes wake the waiter for, until the next call; notAfter
  // is the waiter's deadline, which no batching may run past. A port that
  // cannot tell wakes for every byte.
  virtual void WakeFor(RxWake wake, std::optional<std::chrono::steady_clock::time_point> notAfter = std::nullopt) {
    (void)wake;
    (void)notAfter;
  }

  // Waits for what WakeFor asked for, the device going away, a wake of the
  // clock (a user break, a signal) or the deadline (none: no limit), with
  // early returns allowed, as Clock::WaitUntil(deadline, false) does. A port
  // may read the device on the calling thread while it waits, so that bytes
  // reach the waiter without a hand-over between threads: once a waiter
  // for sentence marks has waited here, the queue fills only during these
  // calls, until WakeFor asks for anything else. A port that cannot do so
  // waits on the clock while its receiver thread fills the queue.
  virtual void WaitForBytes(Clock& clock, std::optional<SteadyTime> deadline) { clock.WaitUntil(deadline, false); }

  // The device went away (hang-up, unplugged): nothing more will arrive
  // once the queued bytes are read.
  virtual bool ReceptionEnded() const = 0;

  // Drains output (bounded), restores the device and releases it. Safe to
  // call twice and from another thread than the one that opened the port.
  virtual void Close() = 0;
};

struct OpenedPort {
  std::unique_ptr<SerialPort> port;  // null when the device cannot be used
  std::string error;                 // why not, as one line for the user
  std::string warning;               // settings the driver did not accept
};

// What the error texts name: the port the user chose ("COM1") and the
// settings file in which the device is named.
struct PortLabel {
  std::string name;
  std::string settingsFile;
};

// The device of port COMn (index 0..5) when the settings file names none:
// the platform's own name for that port.
std::string DefaultSerialDevice(uint8_t port);

// wake is called from the receiver thread after bytes arrived and when the
// device vanished; it must be safe to call from any thread.
OpenedPort OpenSerialPort(const std::string& device, const LineSettings& settings, const PortLabel& label,
                          std::function<void()> wake);

// Registers the exit clean-up that closes the open ports. Called early, so
// that clean-ups registered later run before it; opening a port calls it too.
void SerialPortCleanupInit();
// What that clean-up runs: closes every open port (waiting for an open
// under way, so that its port is closed too).
void CloseAllSerialPorts();

// A port without a device: every write "succeeds" and nothing ever arrives,
// so a run whose device could not be opened goes on to its time-outs, as
// with a unit that is switched off.
std::unique_ptr<SerialPort> MakeDisconnectedPort();

}  // namespace trelkin
