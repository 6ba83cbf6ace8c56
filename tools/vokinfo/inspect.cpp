/*
 * Checks one container held in memory and writes a report line by line, throwing ToolError at the
 * first fault. InspectContainer needs the exact container size, decodes the header and prints it
 * through PrintHeader, then asks FormatFault for a structural fault. Only a header that passes
 * goes on to the identity scan and the checksum. Their results are printed before they are judged,
 * so a failing report still shows what was found. The caller's expectations are compared last, in
 * the order identity, checksum, segment count.
 */
#include "tools/vokinfo/inspect.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "image/container.h"
#include "image/identity_scan.h"
#include "platform/printable_text.h"
#include "tools/vokpack/tool_support.h"

namespace rendalo::tools {
namespace {

// Zero-pads to at least `width` lowercase hex digits, so Hex(0x5, 2) gives "05". A wider value is
// printed in full, and 16 chars hold any 32-bit value with its terminator.
std::string Hex(unsigned value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", width, value);
  return text;
}

// Bytes of the file as they may reach a terminal.
std::string Printable(const std::uint8_t* bytes, std::size_t size) {
  // The bytes are viewed as chars in place with an explicit size, so the magic needs no
  // terminating zero; PrintableText decides what reaches the terminal.
  return platform::PrintableText(std::string_view(reinterpret_cast<const char*>(bytes), size));
}
std::string Printable(const std::string& text) { return platform::PrintableText(text); }

void PrintHeader(std::ostream& out, const std::uint8_t* container,
                 const image::ContainerHeader& header) {
  out << "magic            \"" << Printable(container, image::kContainerMagic.size()) << "\"\n"
      << "container type   0x" << Hex(header.ContainerType, 2) << "\n"
      << "scrambled        0x" << Hex(header.Scrambled, 2) << "\n"
      << "header checksum  " << Hex(header.Checksum, 4) << "\n"
      << "segments         " << header.SegmentCount << "\n";
  // Every slot is listed, not just the first SegmentCount, so lengths left in unused slots stay
  // visible. With SegmentCount 3, slots 3 and up are marked unused.
  for (std::size_t i = 0; i < image::kSegmentSlots; ++i) {
    out << "segment " << i << " length " << header.SegmentLength[i]
        << (i < header.SegmentCount ? "" : " (unused)") << "\n";
  }
}

// The first fault that keeps a build from carrying the container, or "" when none.
std::string FormatFault(const std::uint8_t* container, const image::ContainerHeader& header) {
  // The checks run in a fixed order and only the first failing one is returned: magic, then a
  // count above the maximum, then a count of zero, then the Scrambled byte.
  if (!image::MagicLettersMatch(container)) {
    return "wrong magic \"" + Printable(container, image::kContainerMagic.size()) + "\" (expected \"" +
           std::string(image::kContainerMagic) + "\")";
  }
  if (header.SegmentCount > image::kMaxSegmentCount) {
    return "SegmentCount " + std::to_string(header.SegmentCount) +
           " is outside the format (at most 8); the updater treats the slot as empty";
  }
  if (header.SegmentCount == 0) return "SegmentCount 0: the container carries no firmware";
  // Only these three values pass for the Scrambled byte; any other value is reported as a fault.
  if (header.Scrambled != 0 && header.Scrambled != 1 && header.Scrambled != image::kReservedFill) {
    return "Scrambled byte 0x" + Hex(header.Scrambled, 2) +
           " is neither 0, 0x20 nor 1; the updater's readers would disagree on it";
  }
  return "";
}

}  // namespace

void InspectContainer(const std::string& name, std::span<const std::uint8_t> bytes,
                      const image::ScrambleKey& key, const ContainerExpectations& expect,
                      std::ostream& out) {
  const std::string& path = name;
  // The size must match exactly. Shorter or longer input stops here, before ReadHeader and the
  // scans read from fixed offsets in the container.
  if (bytes.size() != image::kContainerSize) {
    throw ToolError(path + ": truncated: " + std::to_string(bytes.size()) +
                    " bytes; a container is " + std::to_string(image::kContainerSize));
  }
  const std::uint8_t* container = bytes.data();
  const image::ContainerHeader header = image::ReadHeader(container);

  out << "file             " << path << "\n";
  PrintHeader(out, container, header);
  // The header has already been printed, so a structurally bad container still shows its fields
  // above the error.
  if (const std::string fault = FormatFault(container, header); !fault.empty()) {
    throw ToolError(path + ": " + fault);
  }

  const image::IdentityScan scan = image::ScanContainerIdentity(container, header, key);
  if (scan.TemplateFound) {
    out << "identity         \"" << Printable(scan.Identity) << "\" (template at offset 0x"
        << Hex(static_cast<unsigned>(scan.TemplateOffset), 4) << " of segment 0)\n"
        << "inquiry 38, 39   " << Hex(scan.Byte38, 2) << " " << Hex(scan.Byte39, 2) << "\n";
  } else {
    out << "identity         none\n";
  }
  // The marker line has three outcomes: present, absent when the identity is the one the marker
  // check applies to, or not searched for any other identity.
  const bool marker_searched = image::IsMarkerCheckIdentity(scan.Identity);
  out << "design marker    "
      << (scan.DesignMarker ? "present" : marker_searched ? "absent" : "not searched (not the marker-check model)")
      << "\n";
  const std::uint16_t computed = image::ComputeChecksum(container, header, key);
  out << "checksum         " << Hex(computed, 4) << " (header " << Hex(header.Checksum, 4) << ")\n";

  // The scan result and both checksums are printed before being judged here, so the report of a
  // failing container shows the found values next to the header's.
  if (!scan.TemplateFound) {
    throw ToolError(path + ": no INQUIRY template in segment 0; check the descrambling constants");
  }
  if (computed != header.Checksum) {
    throw ToolError(path + ": checksum mismatch: header " + Hex(header.Checksum, 4) +
                    ", firmware bytes sum to " + Hex(computed, 4) +
                    "; check the descrambling constants");
  }
  if (expect.identity && scan.Identity != *expect.identity) {
    throw ToolError(path + ": identity \"" + Printable(scan.Identity) + "\", expected \"" + Printable(*expect.identity) +
                    "\"");
  }
  // This compares the header's checksum; by this point the computed checksum is known to equal it.
  if (expect.checksum && header.Checksum != *expect.checksum) {
    throw ToolError(path + ": checksum " + Hex(header.Checksum, 4) + ", expected " +
                    Hex(*expect.checksum, 4));
  }
  if (expect.segments && header.SegmentCount != *expect.segments) {
    throw ToolError(path + ": " + std::to_string(header.SegmentCount) + " segments, expected " +
                    std::to_string(*expect.segments));
  }
  out << "consistent\n";
}

}  // namespace rendalo::tools
