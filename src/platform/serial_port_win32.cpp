// The serial line on Windows COM ports.
//
// How this works: the device is opened with CreateFileW for overlapped I/O
// and without sharing, so a port another program holds is refused. The
// line settings go into the DCB and are read back with GetCommState; a
// difference is the warning. All COMMTIMEOUTS are zero, so a read waits
// until the bytes it asked for are there: the reader thread asks for one
// byte, waits on it together with the stop event, then takes whatever else
// the driver holds (ClearCommError's count, as far as the ring has room) in
// a second read that is complete at once, and wakes the waiter for what it
// asked with WakeFor. A write waits on its own event and the stop event for
// a bounded time. Every wait is in WaitForMultipleObjects; nothing spins.
// On close (and as an exit clean-up) queued output drains for a bounded
// time, DTR and RTS drop and the original DCB and time-outs are put back.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/exithooks.h"
#include "platform/com_names_win32.h"
#include "platform/rxring.h"
#include "platform/serial_devices.h"
#include "platform/serial_port.h"
#include "platform/text_win32.h"

namespace trelkin {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr DWORD kChunk = 4096;

// An event handle that closes itself.
class Event {
 public:
  explicit Event(bool manualReset) : handle_(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}
  ~Event() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HANDLE handle_;
};

// Errors after which the device will never deliver or take a byte again:
// an unplugged USB adapter, a driver that went away, a closed line.
bool DeviceGone(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_OPERATION_ABORTED:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_NOT_READY:
    case ERROR_BROKEN_PIPE:
    case ERROR_INVALID_HANDLE:
    case ERROR_FILE_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

BYTE DcbParity(Parity parity) {
  switch (parity) {
    case Parity::Space: return SPACEPARITY;
    case Parity::Odd: return ODDPARITY;
    case Parity::Mark: return MARKPARITY;
    case Parity::Even: return EVENPARITY;
    case Parity::None: break;
  }
  return NOPARITY;
}

// Raw bytes both ways with the given line settings, no flow control of any
// kind, DTR and RTS on. Parity is sent but not checked: a byte received
// with an error is kept like any other.
DCB LineDcb(DCB dcb, const LineSettings& settings) {
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = settings.baud;
  dcb.ByteSize = settings.dataBits;
  dcb.Parity = DcbParity(settings.parity);
  dcb.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  return dcb;
}

bool SameLine(const DCB& want, const DCB& got) {
  return want.BaudRate == got.BaudRate && want.ByteSize == got.ByteSize && want.Parity == got.Parity &&
         want.StopBits == got.StopBits;
}

// The name CreateFileW needs: COM1..COM9 open by their plain names, but
// COM10 and above only through the device namespace, so every COMn goes
// there. A name already in a namespace ("\\.\", "\\?\") stays as given.
std::wstring DevicePath(const std::string& device) {
  if (IsComName(device)) return Widen("\\\\.\\" + device);
  return Widen(device);
}

class Win32SerialPort;

// The ports that are open, for the exit clean-up; an open holds
// gOpeningMutex, so that the clean-up waits for it and closes its port too.
std::mutex gOpeningMutex;
std::mutex gOpenPortsMutex;
std::vector<Win32SerialPort*> gOpenPorts;
std::once_flag gHookOnce;

class Win32SerialPort final : public SerialPort {
 public:
  Win32SerialPort(HANDLE handle, const DCB& original, const COMMTIMEOUTS& originalTimeouts,
                  const LineSettings& settings, std::function<void()> wake)
      : handle_(handle),
        original_(original),
        originalTimeouts_(originalTimeouts),
        charTime_(CharacterTime(settings)),
        wake_(std::move(wake)),
        stop_(true),
        writeDone_(true) {}

  ~Win32SerialPort() override { Close(); }

  bool Start() {
    if (!stop_ || !writeDone_) return false;
    reader_ = std::thread([this] { ReadLoop(); });
    std::lock_guard<std::mutex> lock(gOpenPortsMutex);
    gOpenPorts.push_back(this);
    return true;
  }

  WriteResult Write(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_ == INVALID_HANDLE_VALUE || closing_.load()) return WriteResult::Closing;
    if (ended_.load()) return WriteResult::Vanished;
    if (bytes.empty()) return WriteResult::Ok;
    // The driver queues the bytes and sends them at the line speed, so the
    // bound grows with their number; its base is far above one character
    // time, so only a device that takes nothing at all reaches it.
    const nanoseconds bound = std::max<nanoseconds>(milliseconds(2000), 64 * charTime_) +
                              static_cast<int64_t>(bytes.size()) * charTime_;
    const DWORD ms = static_cast<DWORD>(std::chrono::ceil<milliseconds>(bound).count());
    OVERLAPPED overlapped{};
    overlapped.hEvent = writeDone_.get();
    ResetEvent(writeDone_.get());
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &overlapped)) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING) return Failed(error);
      HANDLE handles[2] = {writeDone_.get(), stop_.get()};
      const DWORD w = WaitForMultipleObjects(2, handles, FALSE, ms);
      if (w != WAIT_OBJECT_0) {
        CancelIoEx(handle_, &overlapped);
        GetOverlappedResult(handle_, &overlapped, &written, TRUE);
        if (w == WAIT_OBJECT_0 + 1) return WriteResult::Closing;
        return written == bytes.size() ? WriteResult::Ok : WriteResult::TimedOut;
      }
      if (!GetOverlappedResult(handle_, &overlapped, &written, FALSE)) return Failed(GetLastError());
    }
    return written == bytes.size() ? WriteResult::Ok : WriteResult::TimedOut;
  }

  bool Ready() const override { return ring_.Ready(); }
  uint8_t Peek() const override { return ring_.Peek(); }
  uint8_t Get() override { return ring_.Get(); }
  std::size_t PeekBytes(uint8_t* out, std::size_t most) const override { return ring_.Copy(out, most); }
  void Skip(std::size_t count) override { ring_.Skip(count); }
  bool ReceptionEnded() const override { return ended_.load(); }

  // The batched form waits like the plain one: a read here already takes
  // everything the driver holds.
  void WakeFor(RxWake wake, std::optional<std::chrono::steady_clock::time_point>) override { wakeFor_.store(wake); }

  void Close() override {
    // Early, to cut short a write that holds the lock while it waits.
    closing_.store(true);
    if (stop_) SetEvent(stop_.get());
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_ == INVALID_HANDLE_VALUE) return;
    {
      std::lock_guard<std::mutex> openLock(gOpenPortsMutex);
      gOpenPorts.erase(std::remove(gOpenPorts.begin(), gOpenPorts.end(), this), gOpenPorts.end());
    }
    if (reader_.joinable()) {
      if (reader_.get_id() == std::this_thread::get_id()) {
        reader_.detach();
      } else {
        reader_.join();
      }
    }
    DrainOutput();
    EscapeCommFunction(handle_, CLRDTR);
    EscapeCommFunction(handle_, CLRRTS);
    SetCommState(handle_, &original_);
    SetCommTimeouts(handle_, &originalTimeouts_);
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  WriteResult Failed(DWORD error) {
    if (DeviceGone(error)) {
      EndReception();
      return WriteResult::Vanished;
    }
    return WriteResult::TimedOut;
  }

  void EndReception() {
    if (!ended_.exchange(true) && wake_) wake_();
  }

  // Waits for one overlapped read; false when the port is being closed or
  // the device went away (then reception has ended).
  bool Await(OVERLAPPED& overlapped, HANDLE done, DWORD& got) {
    HANDLE handles[2] = {done, stop_.get()};
    const DWORD w = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (w != WAIT_OBJECT_0) {
      CancelIoEx(handle_, &overlapped);
      GetOverlappedResult(handle_, &overlapped, &got, TRUE);
      if (w != WAIT_OBJECT_0 + 1) EndReception();
      return false;
    }
    if (!GetOverlappedResult(handle_, &overlapped, &got, FALSE)) {
      if (!closing_.load()) EndReception();
      return false;
    }
    return true;
  }

  // Reads into buffer; false at the end of reception or on close.
  bool ReadSome(uint8_t* buffer, DWORD wanted, HANDLE done, DWORD& got) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = done;
    ResetEvent(done);
    got = 0;
    if (!ReadFile(handle_, buffer, wanted, &got, &overlapped)) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING) {
        if (!closing_.load()) EndReception();
        return false;
      }
      if (!Await(overlapped, done, got)) return false;
    }
    return true;
  }

  // Moves every byte the device delivers into the ring (dropping what does
  // not fit) and wakes the waiters after each batch; ends on close or when
  // the device goes away.
  void ReadLoop() {
    Event done(true);
    if (!done) {
      EndReception();
      return;
    }
    uint8_t buffer[kChunk];
    while (!closing_.load()) {
      // Never more than the ring has room for: what the waiter has not
      // taken yet keeps the rest in the driver's buffer instead of the ring
      // dropping it. With a full ring the waiter makes room first.
      const std::size_t room = kRxSlots - 1 - ring_.Count();
      if (room == 0) {
        if (wake_) wake_();
        if (WaitForSingleObject(stop_.get(), 2) == WAIT_OBJECT_0) return;
        continue;
      }
      DWORD got = 0;
      if (!ReadSome(buffer, 1, done.get(), got)) return;
      if (got == 0) {
        // With no time-outs set, a read returns only with its byte; an
        // empty one means the line is gone.
        EndReception();
        return;
      }
      DWORD errors = 0;
      COMSTAT status{};
      if (room > 1 && ClearCommError(handle_, &errors, &status) && status.cbInQue > 0) {
        DWORD more = 0;
        const DWORD wanted =
            std::min<DWORD>({status.cbInQue, kChunk - 1, static_cast<DWORD>(room - 1)});
        const bool going = ReadSome(buffer + 1, wanted, done.get(), more);
        got += more;
        if (!going) {
          Deliver(buffer, got);
          return;
        }
      }
      Deliver(buffer, got);
    }
  }

  void Deliver(const uint8_t* bytes, DWORD count) {
    ring_.Put(bytes, count);
    if (count > 0 && wake_ && WakeWanted(bytes, count)) wake_();
  }

  // Whether a batch is what the waiter waits for (WakeFor).
  bool WakeWanted(const uint8_t* bytes, DWORD count) const {
    if (wakeFor_.load() == RxWake::AnyByte) return true;
    if (2 * ring_.Count() >= kRxSlots - 1) return true;
    return std::memchr(bytes, '\n', count) != nullptr || std::memchr(bytes, '$', count) != nullptr;
  }

  // Waits a bounded time for queued output to leave the device, so that the
  // last sentences reach the unit before DTR drops. Gives up when the queue
  // stops shrinking (a vanished or stuck device) and discards the rest.
  void DrainOutput() {
    const nanoseconds stall = milliseconds(1000) + 2 * charTime_;
    DWORD last = MAXDWORD;
    auto progress = std::chrono::steady_clock::now();
    while (true) {
      DWORD errors = 0;
      COMSTAT status{};
      if (!ClearCommError(handle_, &errors, &status) || status.cbOutQue == 0) return;
      const auto now = std::chrono::steady_clock::now();
      if (status.cbOutQue < last) {
        last = status.cbOutQue;
        progress = now;
      } else if (now - progress > stall) {
        PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
        return;
      }
      const nanoseconds expected = charTime_ * status.cbOutQue;
      Sleep(static_cast<DWORD>(
          std::clamp<int64_t>(std::chrono::ceil<milliseconds>(expected).count(), 5, 100)));
    }
  }

  std::mutex mutex_;  // orders writes and close
  HANDLE handle_;
  DCB original_;
  COMMTIMEOUTS originalTimeouts_;
  nanoseconds charTime_;
  std::function<void()> wake_;
  Event stop_;       // set once, when the port closes
  Event writeDone_;  // the overlapped write's completion
  RxRingBuffer ring_;
  std::thread reader_;
  std::atomic<RxWake> wakeFor_{RxWake::AnyByte};
  std::atomic<bool> closing_{false};
  std::atomic<bool> ended_{false};
};

std::string Settings(const PortLabel& label) {
  return label.settingsFile.empty() ? std::string("the settings file") : label.settingsFile;
}

std::string NameThePort(const PortLabel& label) {
  return "Name the port the unit is connected to, as Device Manager shows it under \"Ports (COM & LPT)\", "
         "with Device= in section [" +
         label.name + "] of " + Settings(label) + ".";
}

// The error line for a port that could not be taken, then the line that
// says what to do about it.
std::string OpenFailureText(const std::string& device, const PortLabel& label, DWORD error) {
  std::string text =
      "Cannot open serial device " + device + " for " + label.name + ": " + SystemErrorText(error) + ".";
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST: {
      const std::vector<SerialDevice> ports = SerialDevicesPresent();
      std::string list;
      for (const SerialDevice& port : ports) list += (list.empty() ? "" : ", ") + port.path;
      text += ports.empty() ? "\r\n No serial ports found on this system. " : "\r\n Serial ports on this system: " + list + ". ";
      text += NameThePort(label);
      break;
    }
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      text += "\r\n Another program is using the port: end that program and try again.";
      break;
    default:
      break;
  }
  return text;
}

std::string NotSerialText(const std::string& device, const PortLabel& label) {
  return "Cannot use " + device + " for " + label.name + ": it is not a serial port. " + NameThePort(label);
}

}  // namespace

void CloseAllSerialPorts() {
  std::lock_guard<std::mutex> opening(gOpeningMutex);
  std::vector<Win32SerialPort*> ports;
  {
    std::lock_guard<std::mutex> lock(gOpenPortsMutex);
    ports = gOpenPorts;
  }
  for (Win32SerialPort* port : ports) port->Close();
}

void SerialPortCleanupInit() {
  std::call_once(gHookOnce, [] { RegisterExitHook(CloseAllSerialPorts); });
}

// Device Manager names a port COMn, and so does the settings file.
std::string DefaultSerialDevice(uint8_t port) { return "COM" + std::to_string(port + 1); }

OpenedPort OpenSerialPort(const std::string& device, const LineSettings& settings, const PortLabel& label,
                          std::function<void()> wake) {
  SerialPortCleanupInit();
  std::lock_guard<std::mutex> opening(gOpeningMutex);
  OpenedPort result;
  if (device.empty()) {
    result.error = OpenFailureText(device, label, ERROR_FILE_NOT_FOUND);
    return result;
  }
  const std::wstring path = DevicePath(device);
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    result.error = OpenFailureText(device, label, GetLastError());
    return result;
  }
  DCB original{};
  original.DCBlength = sizeof original;
  COMMTIMEOUTS originalTimeouts{};
  if (GetFileType(handle) != FILE_TYPE_CHAR || !GetCommState(handle, &original) ||
      !GetCommTimeouts(handle, &originalTimeouts)) {
    CloseHandle(handle);
    result.error = NotSerialText(device, label);
    return result;
  }
  DCB wanted = LineDcb(original, settings);
  COMMTIMEOUTS timeouts{};  // all zero: reads wait for their bytes, writes for the driver
  DCB got{};
  got.DCBlength = sizeof got;
  if (!SetCommState(handle, &wanted) || !SetCommTimeouts(handle, &timeouts) || !GetCommState(handle, &got)) {
    const DWORD error = GetLastError();
    SetCommState(handle, &original);
    SetCommTimeouts(handle, &originalTimeouts);
    CloseHandle(handle);
    result.error =
        "Cannot set up serial device " + device + " for " + label.name + ": " + SystemErrorText(error) + ".";
    return result;
  }
  if (!SameLine(wanted, got)) {
    result.warning = "Serial device " + device + " for " + label.name + " did not accept the line settings " +
                     LineSettingsText(settings) + ".";
  }
  EscapeCommFunction(handle, SETDTR);
  EscapeCommFunction(handle, SETRTS);
  PurgeComm(handle, PURGE_RXCLEAR | PURGE_RXABORT);

  auto port = std::make_unique<Win32SerialPort>(handle, original, originalTimeouts, settings, std::move(wake));
  if (!port->Start()) {
    result.error = "Cannot set up serial device " + device + " for " + label.name + ": " +
                   SystemErrorText(GetLastError()) + ".";
    return result;  // the port's destructor restores and closes the device
  }
  result.port = std::move(port);
  return result;
}

}  // namespace trelkin
