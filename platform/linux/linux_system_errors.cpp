/*
 * Turns this host's error codes into text. ErrorText takes one of two branches: errno codes go to
 * strerror_r, whose two return shapes both pass through StrerrorResult; transport codes name the
 * host status when it is nonzero, and the driver status otherwise. Format copies that text with
 * its NUL into the caller's buffer, and writes last_error_ only when it returns 0. So LastError()
 * is meaningful only after a 0 return.
 */
#include "platform/linux/linux_system_errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/error_codes.h"

namespace rendalo::linux_host {

namespace {

// strerror_r comes in two shapes (XSI returns int, GNU returns the text); both end here.
[[maybe_unused]] const char* StrerrorResult(int result, const char* buf) {
  // XSI form: 0 means buf was filled; any other result gives null, which ErrorText turns into an
  // empty string.
  return result == 0 ? buf : nullptr;
}
[[maybe_unused]] const char* StrerrorResult(const char* result, const char*) { return result; }

const char* HostStatusName(std::uint16_t status) {
  switch (status) {
    case 0x01: return "no connection";
    case 0x02: return "bus busy";
    case 0x03: return "timed out";
    case 0x04: return "bad target";
    case 0x05: return "aborted";
    case 0x06: return "parity error";
    case 0x07: return "host adapter error";
    case 0x08: return "bus reset";
    case 0x09: return "bad interrupt";
    case 0x0B: return "soft error";
    case 0x0C: return "retry requested";
    case 0x0D: return "requeued";
    default: return "unknown";
  }
}

const char* DriverStatusName(std::uint16_t status) {
  // Only the low nibble is named, so a status of 0x13 reads as "media error".
  switch (status & 0x0F) {
    case 0x01: return "busy";
    case 0x02: return "soft error";
    case 0x03: return "media error";
    case 0x04: return "driver error";
    case 0x05: return "invalid";
    case 0x06: return "timed out";
    case 0x07: return "hard error";
    default: return "unknown";
  }
}

}  // namespace

std::string ErrorText(std::uint32_t code) {
  if (IsErrnoCode(code)) {
    char buf[256] = {};
    const char* text = StrerrorResult(strerror_r(ErrnoOf(code), buf, sizeof buf), buf);
    return text != nullptr ? std::string(text) : std::string();
  }
  if (IsTransportCode(code)) {
    char text[96];
    const std::uint16_t host = HostStatusOf(code);
    // The driver status is described only when the host status is 0.
    if (host != 0) {
      std::snprintf(text, sizeof text, "The command did not reach the drive (host status %02Xh, %s)",
                    host, HostStatusName(host));
    } else {
      const std::uint16_t driver = DriverStatusOf(code);
      // The driver status is printed unmasked, e.g. 0x13 prints "13h, media error".
      std::snprintf(text, sizeof text, "The command did not reach the drive (driver status %02Xh, %s)",
                    driver, DriverStatusName(driver));
    }
    return text;
  }
  return {};
}

std::uint32_t LinuxSystemErrors::Format(std::uint32_t code, char* buf, std::uint32_t size) {
  const std::string text = ErrorText(code);
  // An unknown code and a null buffer both report EINVAL.
  if (text.empty() || buf == nullptr) {
    last_error_ = ErrnoCode(EINVAL);
    return 0;
  }
  // size must also hold the NUL: a 20-character text needs size 21. With size 20 the call fails
  // with ERANGE and buf is left untouched; on success the returned count excludes the NUL.
  if (text.size() + 1 > size) {
    last_error_ = ErrnoCode(ERANGE);
    return 0;
  }
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return static_cast<std::uint32_t>(text.size());
}

}  // namespace rendalo::linux_host
