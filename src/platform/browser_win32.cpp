/*
 * Asks the shell to open the address, with COM initialised on this thread just for the call.
 */
#include "platform/browser.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/text_win32.h"

namespace trelkin {

bool OpenInBrowser(const std::string& url, std::string& error) {
  // The shell may hand the address over through COM.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", Widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Only a successful CoInitializeEx may be balanced by CoUninitialize.
  if (SUCCEEDED(com)) CoUninitialize();
  // ShellExecuteW reports success as a value above 32.
  if (result <= 32) {
    error = "Cannot open the browser: " + SystemErrorText(GetLastError());
    return false;
  }
  return true;
}

}  // namespace trelkin
