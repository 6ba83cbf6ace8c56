// PORTING: SystemInfo on Windows.
//
//  - PlatformId() fills an OSVERSIONINFOA of 148 bytes with GetVersionExA and returns its
//    dwPlatformId: VER_PLATFORM_WIN32_NT (2) on the NT family, which chooses the
//    pass-through path, VER_PLATFORM_WIN32_WINDOWS (1) elsewhere, which chooses ASPI. The
//    call's own result is not examined: a failed call leaves the id zero (ASPI path).
//  - SystemDirectory(buf, size) is GetSystemDirectoryA, whose results already are those of
//    the contract: the length without the NUL, the size needed when buf is too small, 0
//    when the query failed.
#pragma once

#include "platform/system_info.h"

namespace rendalo::win32 {

class Win32SystemInfo : public platform::SystemInfo {
 public:
  std::uint32_t PlatformId() override;
  std::uint32_t SystemDirectory(char* buf, std::uint32_t size) override;
};

}  // namespace rendalo::win32
