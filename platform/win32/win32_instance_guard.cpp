/*
 * Claims a single-instance name with a named mutex whose handle stays open for the rest of the
 * process.
 */
#include "platform/win32/win32_instance_guard.h"

#include <windows.h>

#include "platform/win32/win32_handles.h"

namespace rendalo::win32 {

bool Win32InstanceGuard::Claim(const std::string& name) {
  HANDLE mutex = ::CreateMutexA(nullptr, TRUE, name.c_str());
  // Read at once, before any other call can reset it.
  const DWORD error = ::GetLastError();
  if (mutex == nullptr) return true;
  ::ReleaseMutex(mutex);
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return false;
  }
  mutex_ = ToOsHandle(mutex);
  return true;
}

}  // namespace rendalo::win32
