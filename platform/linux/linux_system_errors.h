// PORTING: SystemErrors on Linux.
//
// Format(code, buf, size) gives the text of a code of this host (error_codes.h): the C
// library's strerror text for an errno code, and a line of its own for a command that
// never reached the drive (with the host or driver status SG_IO reported). It returns 0
// when the code is not one of this host's, or when the text does not fit size
// characters with its NUL; LastError() then says which (EINVAL or ERANGE, as codes).
#pragma once

#include <cstdint>
#include <string>

#include "platform/system_errors.h"

namespace rendalo::linux_host {

// The text of a code of this host; empty when the code is none of its.
std::string ErrorText(std::uint32_t code);

class LinuxSystemErrors : public platform::SystemErrors {
 public:
  std::uint32_t Format(std::uint32_t code, char* buf, std::uint32_t size) override;
  std::uint32_t LastError() override { return last_error_; }

 private:
  std::uint32_t last_error_ = 0;
};

}  // namespace rendalo::linux_host
