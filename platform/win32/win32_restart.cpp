/*
 * Enables the shutdown privilege in the process token and asks the system to restart, keeping the
 * failure text of the latest request for Refusal.
 */
#include "platform/win32/win32_restart.h"

#include <windows.h>

#include <string>

namespace rendalo::win32 {

void Win32Restart::AcquireRestartRight() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return;
  }
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (::LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
    ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  }
  ::CloseHandle(token);
}

void Win32Restart::RequestRestart() {
  // Cleared first, so a request that succeeds leaves no refusal from an earlier one.
  refusal_.clear();
  if (::ExitWindowsEx(EWX_REBOOT, 0)) return;
  refusal_ = "ExitWindowsEx failed, error " + std::to_string(::GetLastError());
}

}  // namespace rendalo::win32
