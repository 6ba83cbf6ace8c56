// Texts a hostile or broken drive may report in its INQUIRY fields, and the check that
// none of their raw bytes reached an output.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace rendalo::testing {

struct HostileText {
  std::string name;
  std::string bytes;
};

inline void PrintTo(const HostileText& text, std::ostream* os) { *os << text.name; }

// Each fits a 24-character identity field.
inline const std::vector<HostileText>& HostileTexts() {
  using namespace std::string_literals;
  static const std::vector<HostileText> texts = {
      {"TitleAndLineErase", "\x1B]2;x\x07  \r\x1B[2KOK DRIVE"s},
      {"NewlineTabAndNul", "A\nB\tC\0D"s},
      {"Delete", "QZT\x7F-0108A"s},
      {"EightBitControlIntroducer", "\x9B"
                                    "2J"s},
      {"BytesAboveAsciiThatFormUtf8", "Donn\xC3\xA9"
                                      "es"s},
      {"BytesAboveAsciiThatDoNot", "\xFF\xFE\x80"s},
  };
  return texts;
}

// The first byte of `output` that is neither printable ASCII nor a line end, as an
// offset; npos when there is none.
inline std::size_t FirstRawByte(const std::string& output) {
  for (std::size_t i = 0; i < output.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(output[i]);
    if (byte == '\n') continue;
    if (byte < 0x20 || byte >= 0x7F) return i;
  }
  return std::string::npos;
}

// `length` bytes of a hostile text from its first byte outside printable ASCII: for a
// field as short as a revision.
inline std::string HostilePart(const std::string& bytes, std::size_t length) {
  std::size_t from = 0;
  while (from < bytes.size() && static_cast<std::uint8_t>(bytes[from]) >= 0x20 &&
         static_cast<std::uint8_t>(bytes[from]) < 0x7F) {
    ++from;
  }
  return bytes.substr(from, length);
}

}  // namespace rendalo::testing
