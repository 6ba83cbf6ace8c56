// Arbitrary bytes through vokinfo's report, as the tool reads a container file: either
// as they are (so files of any size reach it) or placed at the start of a container of
// the right size, the rest zero. A container it refuses must be refused with ToolError;
// one it accepts must be one a build may carry: magic in place, 1 to 8 segments, the
// identity scan finds a template and the checksum agrees with the firmware bytes.
//
// Byte 0: bit 0 pad to a whole container; bit 1 expect the demo firmware's identity,
// bit 2 its checksum, bit 3 eight segments. Bytes 1 to 3: the descrambling constants.
// The rest: the file's bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <vector>

#include "image/container.h"
#include "image/identity_scan.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/vokinfo/inspect.h"
#include "tools/vokpack/tool_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rendalo;
  if (size < 4) return 0;
  const std::uint8_t flags = data[0];
  const image::ScrambleKey key{data[1], data[2], data[3]};
  std::span<const std::uint8_t> file(data + 4, size - 4);

  std::vector<std::uint8_t> padded;
  if (flags & 0x01) {
    padded.assign(image::kContainerSize, 0);
    std::copy_n(file.begin(), std::min(file.size(), padded.size()), padded.begin());
    file = padded;
  }
  tools::ContainerExpectations expect;
  if (flags & 0x02) expect.identity = "VELK    QZT-0108A       1.10";
  if (flags & 0x04) expect.checksum = 0xA6BF;
  if (flags & 0x08) expect.segments = 8;

  std::ostringstream report;
  try {
    tools::InspectContainer("fuzz.vok", file, key, expect, report);
  } catch (const tools::ToolError&) {
    return 0;
  }

  // Accepted: hold it to what a build relies on.
  fuzz::Require(file.size() == image::kContainerSize, "accepted a file that is no whole container");
  const image::ContainerHeader header = image::ReadHeader(file.data());
  fuzz::Require(image::CarriesUsableFirmware(file.data()), "accepted a container the updater cannot use");
  fuzz::Require(header.SegmentCount >= 1, "accepted a container without segments");
  fuzz::Require(image::ScanContainerIdentity(file.data(), header, key).TemplateFound,
                "accepted a container without an identity");
  fuzz::Require(image::ComputeChecksum(file.data(), header, key) == header.Checksum,
                "accepted a container whose checksum disagrees");
  fuzz::Require(report.str().size() >= 11 && report.str().compare(report.str().size() - 11, 11, "consistent\n") == 0,
                "accepted a container without saying it is consistent");
  return 0;
}
