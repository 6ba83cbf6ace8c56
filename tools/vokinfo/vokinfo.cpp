// vokinfo: reads a container file and reports what the updater will see in it: the
// header, the identity that the identity scan finds, whether the design marker is present,
// and the checksum of the firmware bytes against the header's. Exits 1 when the container
// is not one a build may carry (see Verdict), so the build can refuse it.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "image/container.h"
#include "image/identity_scan.h"
#include "tools/vokpack/tool_support.h"

namespace {

using namespace rendalo;

constexpr char kUsage[] =
    "usage: vokinfo --seed-offset N --position-step N --group-multiplier N\n"
    "               [--expect-identity TEXT] [--expect-checksum N] [--expect-segments N]\n"
    "               CONTAINER.vok\n"
    "Exits 1 when the header is outside the format, segment 0 holds no INQUIRY template,\n"
    "the checksum disagrees with the header's, or an expectation is not met.\n";

std::string Hex(unsigned value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", width, value);
  return text;
}

// Printable form of header bytes: anything outside ASCII as \xNN.
std::string Printable(const std::uint8_t* bytes, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] >= 0x20 && bytes[i] < 0x7F) {
      out += static_cast<char>(bytes[i]);
    } else {
      out += "\\x" + Hex(bytes[i], 2);
    }
  }
  return out;
}

void PrintHeader(const std::uint8_t* container, const image::ContainerHeader& header) {
  std::cout << "magic            \"" << Printable(container, image::kContainerMagic.size()) << "\"\n"
            << "container type   0x" << Hex(header.ContainerType, 2) << "\n"
            << "scrambled        0x" << Hex(header.Scrambled, 2) << "\n"
            << "header checksum  " << Hex(header.Checksum, 4) << "\n"
            << "segments         " << header.SegmentCount << "\n";
  for (std::size_t i = 0; i < image::kSegmentSlots; ++i) {
    std::cout << "segment " << i << " length " << header.SegmentLength[i]
              << (i < header.SegmentCount ? "" : " (unused)") << "\n";
  }
}

// The first fault that keeps a build from carrying the container, or "" when none.
std::string FormatFault(const std::uint8_t* container, const image::ContainerHeader& header) {
  if (!image::MagicLettersMatch(container)) {
    return "wrong magic \"" + Printable(container, image::kContainerMagic.size()) + "\" (expected \"" +
           std::string(image::kContainerMagic) + "\")";
  }
  if (header.SegmentCount > image::kMaxSegmentCount) {
    return "SegmentCount " + std::to_string(header.SegmentCount) +
           " is outside the format (at most 8); the updater treats the slot as empty";
  }
  if (header.SegmentCount == 0) return "SegmentCount 0: the container carries no firmware";
  if (header.Scrambled != 0 && header.Scrambled != 1 && header.Scrambled != image::kReservedFill) {
    return "Scrambled byte 0x" + Hex(header.Scrambled, 2) +
           " is neither 0, 0x20 nor 1; the updater's readers would disagree on it";
  }
  return "";
}

int Run(int argc, char** argv) {
  std::vector<std::string> options = tools::kKeyOptions;
  options.insert(options.end(), {"--expect-identity", "--expect-checksum", "--expect-segments"});
  const tools::CommandLine cl(argc, argv, options);
  const image::ScrambleKey key = tools::KeyFromCommandLine(cl);
  if (cl.Positional().size() != 1) throw tools::UsageError("one container file expected");
  const std::string& path = cl.Positional()[0];

  const std::vector<std::uint8_t> bytes = tools::ReadFile(path, image::kContainerSize);
  if (bytes.size() != image::kContainerSize) {
    throw tools::ToolError(path + ": truncated: " + std::to_string(bytes.size()) +
                           " bytes; a container is " + std::to_string(image::kContainerSize));
  }
  const std::uint8_t* container = bytes.data();
  const image::ContainerHeader header = image::ReadHeader(container);

  std::cout << "file             " << path << "\n";
  PrintHeader(container, header);
  if (const std::string fault = FormatFault(container, header); !fault.empty()) {
    throw tools::ToolError(path + ": " + fault);
  }

  const image::IdentityScan scan = image::ScanContainerIdentity(container, header, key);
  if (scan.TemplateFound) {
    std::cout << "identity         \"" << scan.Identity << "\" (template at offset 0x"
              << Hex(static_cast<unsigned>(scan.TemplateOffset), 4) << " of segment 0)\n"
              << "inquiry 38, 39   " << Hex(scan.Byte38, 2) << " " << Hex(scan.Byte39, 2) << "\n";
  } else {
    std::cout << "identity         none\n";
  }
  const bool marker_searched = image::IsMarkerCheckIdentity(scan.Identity);
  std::cout << "design marker    "
            << (scan.DesignMarker ? "present" : marker_searched ? "absent" : "not searched (not the marker-check model)")
            << "\n";
  const std::uint16_t computed = image::ComputeChecksum(container, header, key);
  std::cout << "checksum         " << Hex(computed, 4) << " (header " << Hex(header.Checksum, 4) << ")\n";

  if (!scan.TemplateFound) {
    throw tools::ToolError(path + ": no INQUIRY template in segment 0; check the descrambling constants");
  }
  if (computed != header.Checksum) {
    throw tools::ToolError(path + ": checksum mismatch: header " + Hex(header.Checksum, 4) +
                           ", firmware bytes sum to " + Hex(computed, 4) +
                           "; check the descrambling constants");
  }
  if (cl.Has("--expect-identity") && scan.Identity != cl.Value("--expect-identity")) {
    throw tools::ToolError(path + ": identity \"" + scan.Identity + "\", expected \"" +
                           cl.Value("--expect-identity") + "\"");
  }
  if (cl.Has("--expect-checksum") &&
      header.Checksum != tools::ParseNumber("--expect-checksum", cl.Value("--expect-checksum"), 0xFFFF)) {
    throw tools::ToolError(path + ": checksum " + Hex(header.Checksum, 4) + ", expected " +
                           cl.Value("--expect-checksum"));
  }
  if (cl.Has("--expect-segments") &&
      header.SegmentCount != tools::ParseNumber("--expect-segments", cl.Value("--expect-segments"), 8)) {
    throw tools::ToolError(path + ": " + std::to_string(header.SegmentCount) + " segments, expected " +
                           cl.Value("--expect-segments"));
  }
  std::cout << "consistent\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return rendalo::tools::RunTool("vokinfo", kUsage, [&] { return Run(argc, argv); });
}
