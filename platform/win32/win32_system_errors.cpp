/*
 * Formats system error texts and remembers the error of a failed format, so that LastError reports
 * it rather than whatever later calls leave in the thread.
 */
#include "platform/win32/win32_system_errors.h"

#include <windows.h>

namespace rendalo::win32 {

std::uint32_t Win32SystemErrors::Format(std::uint32_t code, char* buf, std::uint32_t size) {
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, buf, size, nullptr);
  failed_ = length == 0;
  if (failed_) failure_ = ::GetLastError();
  return length;
}

std::uint32_t Win32SystemErrors::LastError() { return failed_ ? failure_ : ::GetLastError(); }

}  // namespace rendalo::win32
