// Console keys on Windows.
//
// How this works: when standard input is a console, keys come from
// ReadConsoleInputW as key-down records, so nothing is echoed and no Enter
// is needed; the console's modes are never changed, so nothing needs
// restoring. A character key gives its character (UTF-8 bytes one by one
// beyond ASCII); a key without a character (an arrow, a function key)
// gives its scan code, as on a PC keyboard; modifier keys alone give
// nothing. Records that are not keys (key releases, mouse, focus, window
// size) are dropped whenever the input is looked at, so the console handle
// is signalled only while a key is waiting and a wait never spins.
//
// Otherwise (a pipe, a file, the null device) a reader thread, started on
// first use, moves the bytes of standard input into a queue; every byte is
// a key except NUL, and the end of input is the Esc key from then on.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/console_keys.h"
#include "platform/keys_wait_win32.h"

namespace trelkin {

namespace {

bool IsModifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
      return true;
    default:
      return false;
  }
}

// Appends the key bytes of one input record; false for a record that is no key.
bool KeyBytes(const INPUT_RECORD& record, std::deque<uint8_t>& out) {
  if (record.EventType != KEY_EVENT) return false;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  if (!key.bKeyDown) return false;
  const wchar_t ch = key.uChar.UnicodeChar;
  if (ch == 0) {
    if (IsModifier(key.wVirtualKeyCode)) return false;
    const uint8_t scan = static_cast<uint8_t>(key.wVirtualScanCode & 0xFF);
    if (scan == 0) return false;
    out.push_back(scan);
    return true;
  }
  char utf8[4];
  // A surrogate half alone cannot be encoded; it stands for one key.
  const int n = WideCharToMultiByte(CP_UTF8, 0, &ch, 1, utf8, sizeof utf8, nullptr, nullptr);
  if (n <= 0) {
    out.push_back('?');
    return true;
  }
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(utf8[i]));
  return true;
}

class Win32Keys final : public ConsoleKeys {
 public:
  uint8_t ReadKey() override {
    Init();
    if (console_) {
      std::lock_guard<std::mutex> lock(mutex_);
      while (pending_.empty()) {
        INPUT_RECORD record{};
        DWORD n = 0;
        if (!ReadConsoleInputW(input_, &record, 1, &n)) return kEscKey;
        if (n == 1) KeyBytes(record, pending_);
      }
      const uint8_t key = pending_.front();
      pending_.pop_front();
      return key;
    }
    StartReader();
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      arrived_.wait(lock, [this] { return !pending_.empty() || ended_; });
      if (pending_.empty()) return kEscKey;
      const uint8_t key = pending_.front();
      pending_.pop_front();
      if (pending_.empty() && !ended_) ResetEvent(available_);
      if (key != 0) return key;  // NUL is never a key by itself
    }
  }

  bool KeyPressed() override {
    Init();
    if (console_) {
      std::lock_guard<std::mutex> lock(mutex_);
      return KeyWaitingLocked();
    }
    StartReader();
    std::lock_guard<std::mutex> lock(mutex_);
    return !pending_.empty() || ended_;
  }

  void DiscardTypeAhead() override {
    Init();
    if (!console_) return;  // piped bytes are the intended answers
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.clear();
    FlushConsoleInputBuffer(input_);
  }

  HANDLE WaitHandle() {
    Init();
    if (console_) {
      std::lock_guard<std::mutex> lock(mutex_);
      KeyWaitingLocked();  // drops what is no key, so the handle means a key
      return input_;
    }
    StartReader();
    return available_;
  }

 private:
  void Init() {
    std::call_once(initOnce_, [this] {
      input_ = GetStdHandle(STD_INPUT_HANDLE);
      DWORD mode = 0;
      console_ = input_ != nullptr && input_ != INVALID_HANDLE_VALUE && GetConsoleMode(input_, &mode) != 0;
    });
  }

  // Console only: true when a key is waiting; records before it that are
  // no key are read and dropped. Caller holds mutex_.
  bool KeyWaitingLocked() {
    if (!pending_.empty()) return true;
    while (true) {
      INPUT_RECORD record{};
      DWORD n = 0;
      if (!PeekConsoleInputW(input_, &record, 1, &n) || n == 0) return false;
      std::deque<uint8_t> probe;
      if (KeyBytes(record, probe)) return true;
      if (!ReadConsoleInputW(input_, &record, 1, &n)) return false;
    }
  }

  void StartReader() {
    std::call_once(readerOnce_, [this] {
      available_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (input_ == nullptr || input_ == INVALID_HANDLE_VALUE) {
        MarkEnded();
        return;
      }
      std::thread([this] { ReadLoop(); }).detach();
    });
  }

  void MarkEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    if (available_ != nullptr) SetEvent(available_);
    arrived_.notify_all();
  }

  // Lives as long as the process; a read that waits at exit is simply ended with it.
  void ReadLoop() {
    uint8_t buffer[256];
    while (true) {
      DWORD n = 0;
      if (!ReadFile(input_, buffer, sizeof buffer, &n, nullptr) || n == 0) {
        MarkEnded();
        return;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.insert(pending_.end(), buffer, buffer + n);
      SetEvent(available_);
      arrived_.notify_all();
    }
  }

  std::once_flag initOnce_;
  std::once_flag readerOnce_;
  HANDLE input_ = nullptr;
  bool console_ = false;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<uint8_t> pending_;  // keys read but not yet taken
  bool ended_ = false;            // standard input has ended (not a console)
  HANDLE available_ = nullptr;    // set while pending_ has a byte or input has ended
};

Win32Keys& Keys() {
  static Win32Keys* keys = new Win32Keys();  // the reader thread may outlive static destruction
  return *keys;
}

}  // namespace

ConsoleKeys& StdinKeys() { return Keys(); }

HANDLE KeyWaitHandle() { return Keys().WaitHandle(); }

}  // namespace trelkin
