/*
 * Asks Windows for its whole list of device names, keeps those shaped like COM ports, and returns
 * them in upper case, by number and without duplicates.
 */
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cwchar>

#include "platform/com_names_win32.h"
#include "platform/serial_devices.h"
#include "platform/text_win32.h"

namespace trelkin {

// Accepts "COM1" to "COM999" in either case and refuses a leading zero. The three-digit limit also
// means the std::stoul below always gets a short, valid number.
bool IsComName(const std::string& name) {
  if (name.size() < 4 || name.size() > 6) return false;
  if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(name[2])) != 'M') {
    return false;
  }
  return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }) && name[3] != '0';
}

// The system's names for its devices, as QueryDosDeviceW lists them: the
// COM ports among them, in number order.
std::vector<SerialDevice> SerialDevicesPresent() {
  std::wstring names(64 * 1024, L'\0');
  DWORD n = 0;
  // The buffer grows fourfold from 65,536 characters while it is too small, up to 16,777,216. On
  // another error, or at that size, n stays 0 and the loop over the names does not run.
  while ((n = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()))) == 0 &&
         GetLastError() == ERROR_INSUFFICIENT_BUFFER && names.size() < 16 * 1024 * 1024) {
    names.resize(names.size() * 4);
  }
  std::vector<std::pair<unsigned long, std::string>> ports;
  // The names lie end to end, each closed by a null, with an empty name after the last; hence the
  // step of length plus one.
  for (std::size_t at = 0; at < n && names[at] != L'\0';) {
    const std::string name = Narrow(names.c_str() + at);
    at += std::wcslen(names.c_str() + at) + 1;
    if (!IsComName(name)) continue;
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // With the number first in the pair, COM2 sorts before COM10, which text order would reverse.
    ports.emplace_back(std::stoul(upper.substr(3)), upper);
  }
  std::sort(ports.begin(), ports.end());
  // std::unique drops only neighbours, so the sort must come first.
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  std::vector<SerialDevice> result;
  for (const auto& port : ports) result.push_back({port.second, "", SerialDeviceKind::Com});
  return result;
}

}  // namespace trelkin
