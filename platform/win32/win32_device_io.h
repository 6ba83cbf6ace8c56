// PORTING: DeviceIo on Windows: drive letters, device handles and the SCSI pass-through.
//
//  - DriveType(root) is GetDriveTypeA(root); DRIVE_CDROM (5) marks an optical drive.
//  - Open(path) is CreateFileA(path) with GENERIC_READ | GENERIC_WRITE, shared for
//    reading and writing, OPEN_EXISTING, no flags and no template. A failure returns
//    kInvalidHandle (INVALID_HANDLE_VALUE) with *error set from GetLastError. Opening a
//    drive for pass-through needs administrator rights on current Windows; the program's
//    manifest asks for them.
//  - Control(...) is one synchronous DeviceIoControl without an overlapped structure.
//    It returns 0 on success, otherwise GetLastError. Any handle is passed to the system
//    as it is: a null or closed handle fails there with ERROR_INVALID_HANDLE, which the
//    drive transport reports to the user.
//  - Close(handle) is CloseHandle.
#pragma once

#include "platform/device_io.h"

namespace rendalo::win32 {

class Win32DeviceIo : public platform::DeviceIo {
 public:
  std::uint32_t DriveType(const char* root) override;
  platform::OsHandle Open(const char* path, std::uint32_t* error) override;
  std::uint32_t Control(platform::OsHandle handle, std::uint32_t code, void* in,
                        std::uint32_t in_size, void* out, std::uint32_t out_size,
                        std::uint32_t* returned) override;
  void Close(platform::OsHandle handle) override;
};

}  // namespace rendalo::win32
