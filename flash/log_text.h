// printf-style log lines ("%x" prints lower-case hexadecimal without a prefix).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace rendalo::flash {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline std::string LogText(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace rendalo::flash
