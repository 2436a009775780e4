/*
 * Checks the handle that the value names, then gives it to a detached thread whose single blocking
 * read ends in cut. The checks run on the caller's thread, so an unusable handle comes back as
 * warning text and cut is not called. The thread is never joined, so what cut captures must
 * outlive it.
 */
#include <windows.h>

#include <cstdint>
#include <thread>

#include "platform/front_end_channel.h"
#include "platform/lifeline.h"
#include "platform/text_win32.h"

namespace trelkin {

namespace {

void Watch(HANDLE handle, const std::function<void()>& cut) {
  // An anonymous pipe's read blocks until a byte comes or every write end
  // is closed (ERROR_BROKEN_PIPE).
  char byte = 0;
  DWORD read = 0;
  // The result is ignored because a byte, a closed pipe and an error all mean the same here: cut.
  ReadFile(handle, &byte, 1, &read, nullptr);
  cut();
}

constexpr const char* kGoesOn = "the run goes on without it";

}  // namespace

std::string StartLifeline(std::string_view value, std::function<void()> cut) {
  const ChannelName channel = ParseChannelName(value);
  const std::string shown = "TRELKIN_LIFELINE=" + std::string(value);
  const std::string problem = ChannelProblem(channel, "TRELKIN_LIFELINE", value, false, kGoesOn);
  if (!problem.empty() || channel.kind == ChannelName::Kind::None) return problem;
  const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(channel.number));
  // GetFileType returns FILE_TYPE_UNKNOWN both on failure and for a valid handle of unknown type.
  // Only the last error tells them apart, so a stale one must be cleared first.
  SetLastError(NO_ERROR);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR))
    return shown + ": " + SystemErrorText(GetLastError()) + "; " + kGoesOn;
  // Child processes created with handle inheritance do not receive this handle.
  SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  std::thread(Watch, handle, std::move(cut)).detach();
  return {};
}

std::string StartRequestedLifeline(std::function<void()> cut) {
  return StartLifeline(EnvironmentText("TRELKIN_LIFELINE"), std::move(cut));
}

}  // namespace trelkin
