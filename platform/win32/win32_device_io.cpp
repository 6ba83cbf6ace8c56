/*
 * Maps DeviceIo onto GetDriveTypeA, CreateFileA, DeviceIoControl and CloseHandle, converting
 * between HANDLE and OsHandle on each call and reporting failures as system error codes.
 */
#include "platform/win32/win32_device_io.h"

#include <windows.h>

#include "platform/win32/block_layout_checks.h"
#include "platform/win32/win32_handles.h"

namespace rendalo::win32 {

std::uint32_t Win32DeviceIo::DriveType(const char* root) { return ::GetDriveTypeA(root); }

platform::OsHandle Win32DeviceIo::Open(const char* path, std::uint32_t* error) {
  HANDLE handle = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // GetLastError is read right after the failed call, before any other call can overwrite it.
    if (error) *error = ::GetLastError();
    return platform::kInvalidHandle;
  }
  // On success *error is set to kSuccess as well, so the caller never reads a stale code.
  if (error) *error = platform::error::kSuccess;
  return ToOsHandle(handle);
}

std::uint32_t Win32DeviceIo::Control(platform::OsHandle handle, std::uint32_t code, void* in,
                                     std::uint32_t in_size, void* out, std::uint32_t out_size,
                                     std::uint32_t* returned) {
  DWORD count = 0;
  const BOOL ok = ::DeviceIoControl(ToHandle(handle), code, in, in_size, out, out_size, &count,
                                    nullptr);
  // The byte count is written whether or not the call succeeded.
  if (returned) *returned = count;
  return ok ? platform::error::kSuccess : ::GetLastError();
}

void Win32DeviceIo::Close(platform::OsHandle handle) { ::CloseHandle(ToHandle(handle)); }

}  // namespace rendalo::win32
