/*
 * Applies the PrintableText rule in one left-to-right pass. Printable ASCII is copied as is. In
 * system text, a byte above 7Fh gets one chance to start a well-formed printable UTF-8 sequence,
 * which is then copied whole. Every other byte is escaped on its own, and the scan resumes at the
 * next byte.
 */
#include "platform/printable_text.h"

#include <cstdint>

namespace rendalo::platform {
namespace {

constexpr std::uint8_t kFirstPrintable = 0x20;
constexpr std::uint8_t kDelete = 0x7F;
constexpr char32_t kFirstAfterC1 = 0xA0;  // U+0080-U+009F are the C1 controls
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr char32_t kLastCodePoint = 0x10FFFF;

void AppendEscaped(std::string& out, std::uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

// Length of the well-formed UTF-8 sequence of a printable character at the start of
// `text` (U+00A0 and up, no surrogate, no overlong form), or 0 when there is none.
std::size_t PrintableSequenceLength(std::string_view text) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1Fu;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0Fu;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07u;
    smallest = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of text gives 0, so its lead byte is escaped.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  // smallest rejects overlong forms: C0 AF decodes to 0x2F, below 0x80, and is refused.
  // kFirstAfterC1 rejects two-byte C1 controls such as C2 85, which decodes to 0x85.
  if (code < smallest || code < kFirstAfterC1 || code > kLastCodePoint) return 0;
  if (code >= kFirstSurrogate && code <= kLastSurrogate) return 0;
  return length;
}

}  // namespace

std::string PrintableText(std::string_view text, TextOrigin origin) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte >= kFirstPrintable && byte < kDelete) {
      out += text[i++];
      continue;
    }
    if (origin == TextOrigin::kSystemUtf8 && byte > kDelete) {
      if (const std::size_t length = PrintableSequenceLength(text.substr(i)); length > 0) {
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
    }
    // Only the byte at i is escaped. A continuation byte after it is examined afresh and escaped
    // too, since it cannot start a sequence.
    AppendEscaped(out, byte);
    ++i;
  }
  return out;
}

}  // namespace rendalo::platform
