/*
 * Turns the requested channel into a sink that writes event lines through a Windows handle.
 * OpenEventSink checks the value first, then wraps an inherited handle or a file it opens in a
 * HandleSink, which closes only a handle it owns. A refused value leaves the sink null and gives
 * the reason in problem.
 */
#include <windows.h>

#include <cstdint>

#include "platform/event_sink.h"
#include "platform/front_end_channel.h"
#include "platform/text_win32.h"

namespace trelkin {

namespace {

class HandleSink : public EventSink {
 public:
  HandleSink(HANDLE handle, bool own) : handle_(handle), own_(own) {}
  ~HandleSink() override {
    if (own_) CloseHandle(handle_);
  }

  bool Write(std::string_view line) override {
    while (!line.empty()) {
      DWORD written = 0;
      // WriteFile takes a 32-bit count, so a longer line goes out in pieces of at most 0x10000000
      // bytes.
      const DWORD size = line.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(line.size());
      // Success with nothing written also counts as failure, or the loop would never end.
      if (!WriteFile(handle_, line.data(), size, &written, nullptr) || written == 0) return false;
      line.remove_prefix(written);
    }
    return true;
  }

 private:
  HANDLE handle_;
  bool own_;
};

constexpr const char* kNoEvents = "no events are written";

}  // namespace

EventSinkRequest OpenEventSink(std::string_view value, std::chrono::milliseconds /*patience*/) {
  EventSinkRequest request;
  const ChannelName channel = ParseChannelName(value);
  const std::string shown = "TRELKIN_EVENTS=" + std::string(value);
  request.problem = ChannelProblem(channel, "TRELKIN_EVENTS", value, true, kNoEvents);
  if (!request.problem.empty() || channel.kind == ChannelName::Kind::None) return request;
  if (channel.kind == ChannelName::Kind::Handle) {
    const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(channel.number));
    // GetFileType returns FILE_TYPE_UNKNOWN for a failure and for a valid handle of unknown type.
    // Only the last error tells them apart, so it is cleared first.
    SetLastError(NO_ERROR);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)) {
      request.problem = shown + ": " + SystemErrorText(GetLastError()) + "; " + kNoEvents;
      return request;
    }
    // Kept from any program this one starts.
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    request.sink = std::make_unique<HandleSink>(handle, false);
    return request;
  }
  // Append access without general write access makes the system put each write at the file's end,
  // and the sharing flags let other runs have it open too.
  const HANDLE handle =
      CreateFileW(Widen(channel.path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    request.problem = shown + ": " + SystemErrorText(GetLastError()) + "; " + kNoEvents;
    return request;
  }
  request.sink = std::make_unique<HandleSink>(handle, true);
  return request;
}

EventSinkRequest OpenRequestedEventSink() { return OpenEventSink(EnvironmentText("TRELKIN_EVENTS")); }

}  // namespace trelkin
