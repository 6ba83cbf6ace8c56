// SystemErrors: the system's own text for an error code.
//
// Contract:
//  - Format(code, buf, size) writes the system's text for code, NUL-terminated,
//    into buf (size characters including the NUL; the caller owns buf) and returns
//    its length. It returns 0 when there is no text or the text does not fit;
//    LastError() then tells why.
//  - LastError() is the error code of the latest failed system call of this
//    facility.
#pragma once

#include <cstdint>

namespace rendalo::platform {

class SystemErrors {
 public:
  virtual ~SystemErrors() = default;
  virtual std::uint32_t Format(std::uint32_t code, char* buf, std::uint32_t size) = 0;
  virtual std::uint32_t LastError() = 0;
};

}  // namespace rendalo::platform
