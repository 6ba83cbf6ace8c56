/*
 * Reads the platform id through GetVersionExA and the system directory through
 * GetSystemDirectoryA, passing their results on unchanged.
 */
#include "platform/win32/win32_system_info.h"

#include <windows.h>

namespace rendalo::win32 {

std::uint32_t Win32SystemInfo::PlatformId() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  // Checked at build time, because the size written into dwOSVersionInfoSize must be the 148-byte
  // form.
  static_assert(sizeof(OSVERSIONINFOA) == 148);
  ::GetVersionExA(&info);
  return info.dwPlatformId;
}

std::uint32_t Win32SystemInfo::SystemDirectory(char* buf, std::uint32_t size) {
  return ::GetSystemDirectoryA(buf, size);
}

}  // namespace rendalo::win32
