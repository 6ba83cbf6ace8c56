// SystemInfo: what the host says about itself.
//
// Contract:
//  - PlatformId() returns the platform id that the version query reports
//    (kPlatformWin32Nt on the NT family and on every host that offers only a
//    pass-through path, kPlatformWin32Windows where ASPI is the path).
//  - SystemDirectory(buf, size) writes the system directory as a NUL-terminated
//    text into buf (size characters including the NUL) and returns its length
//    without the NUL. When it does not fit, nothing usable is written and the
//    result is the size needed including the NUL (so a result >= size means
//    "too small"); 0 means the query failed. The caller owns buf.
#pragma once

#include <cstdint>

namespace rendalo::platform {

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  virtual std::uint32_t PlatformId() = 0;
  virtual std::uint32_t SystemDirectory(char* buf, std::uint32_t size) = 0;
};

}  // namespace rendalo::platform
