// PORTING: SystemErrors on Windows.
//
//  - Format(code, buf, size) is FormatMessageA from the system's message table, language
//    0 (the system default), straight into buf of size characters. It returns the length
//    of the text, or 0 when there is none or it does not fit; the error of that failure
//    is kept for LastError. Inserts ("%1") are left as they stand: no arguments are
//    passed, and a message with inserts would otherwise make the call read arguments
//    that do not exist.
//  - LastError() is the GetLastError value that the latest failed Format left, or the
//    thread's current one when Format has not failed.
#pragma once

#include "platform/system_errors.h"

namespace rendalo::win32 {

class Win32SystemErrors : public platform::SystemErrors {
 public:
  std::uint32_t Format(std::uint32_t code, char* buf, std::uint32_t size) override;
  std::uint32_t LastError() override;

 private:
  bool failed_ = false;
  std::uint32_t failure_ = 0;
};

}  // namespace rendalo::win32
