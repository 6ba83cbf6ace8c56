// Arbitrary bytes as the carried firmware. They fill slot 0 from its first byte (zeros
// after them) or, when the first input byte says so, slot 0 and slot 1 half each; the
// slots then go through CountContainers, LoadActiveHeader and ScanImageIdentity, and a
// whole update runs against a drive that reports exactly the identity the scan found, so
// the start-up checks, the rules before a transfer, the region sync, the transfer and the
// verification all read the hostile header and payload.
//
// Byte 0: bit 0 both slots from the input; bit 1 the ASPI path; bits 2-3 the drive kind;
// bit 4 the drive names a region (segment, start and length from the reserved header
// bytes 52 to 56); bit 5 its firmware window carries a design marker; bit 6 INQUIRY
// bytes 38 and 39 read 'W' '0' (the restricted family), bit 7 'W' 'M' (FamilyWHigh).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/carried_firmware.h"
#include "image/container.h"
#include "image/identity_scan.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/faults/update_run.h"

namespace {

using namespace rendalo;

// The slot whose identity the drive reports: the last filled one that has a template, as
// start-up tries the slots in order and keeps the first that a drive matches.
std::optional<image::IdentityScan> LastIdentity(const std::uint8_t* slots, const image::ScrambleKey& key) {
  std::optional<image::IdentityScan> found;
  const int count = image::CountContainers(slots);
  for (int slot = 0; slot < count; ++slot) {
    const std::uint8_t* container = slots + image::kContainerSize * static_cast<std::size_t>(slot);
    const image::IdentityScan scan = image::ScanContainerIdentity(container, image::ReadHeader(container), key);
    if (scan.TemplateFound) found = scan;
  }
  return found;
}

sim::DriveConfig DriveFor(std::uint8_t flags, const std::uint8_t* slot0,
                          const std::optional<image::IdentityScan>& scan) {
  sim::DriveConfig config;
  config.kind = static_cast<sim::DriveKind>((flags >> 2) & 3);
  if (scan) {
    const std::string& id = scan->Identity;
    config.vendor = id.substr(0, std::min<std::size_t>(id.size(), 8));
    config.product = id.size() > 8 ? id.substr(8, 16) : "";
    config.revision = id.size() > 24 ? id.substr(24, 4) : "";
    config.inquiry_byte38 = scan->Byte38;
    config.inquiry_byte39 = scan->Byte39;
  }
  if (config.kind == sim::DriveKind::kCombo) config.inquiry_byte38 = 'B';
  if (flags & 0x40) {
    config.inquiry_byte38 = 'W';
    config.inquiry_byte39 = '0';
  }
  if (flags & 0x80) {
    config.inquiry_byte38 = 'W';
    config.inquiry_byte39 = 'M';
  }
  if (flags & 0x10) {
    sim::RegionDescriptor region;
    region.segment = slot0[52];
    region.start = static_cast<std::uint16_t>(slot0[53] | (slot0[54] << 8));
    region.length = static_cast<std::uint16_t>(slot0[55] | (slot0[56] << 8));
    config.region = region;
  }
  config.window_marker = (flags & 0x20) ? sim::WindowMarker::kOdd : sim::WindowMarker::kNone;
  config.reboot_ms = 2000;
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::uint8_t* input = data + 1;
  const std::size_t length = size - 1;

  static std::vector<std::uint8_t> slots(image::kSlotCount * image::kContainerSize);
  std::fill(slots.begin(), slots.end(), std::uint8_t{0});
  if (flags & 0x01) {
    const std::size_t half = length / 2;
    std::copy_n(input, std::min(half, image::kContainerSize), slots.begin());
    std::copy_n(input + half, std::min(length - half, image::kContainerSize),
                slots.begin() + image::kContainerSize);
  } else {
    std::copy_n(input, std::min(length, image::kContainerSize), slots.begin());
    image::WritePlaceholderSlot(slots.data() + image::kContainerSize);
  }

  const image::ScrambleKey key = image::CarriedFirmware().Key;
  const auto scan = LastIdentity(slots.data(), key);
  const sim::DriveConfig config = DriveFor(flags, slots.data(), scan);

  const faults::HostPath path = (flags & 0x02) ? faults::HostPath::kAspi : faults::HostPath::kPassThrough;
  faults::UpdateRun run(path, image::FirmwareSlots{slots.data(), key});
  run.AddDrive(config);
  if (flags & 0x80) run.SetAutoInsertValue(config, 0);
  const faults::Outcome outcome = run.Run();
  fuzz::Trace(outcome);

  fuzz::Require(faults::CheckOutcome(outcome));
  // A header that names more segments than the container has slots never reaches the
  // transfer, which indexes the eight-entry length table with the count.
  fuzz::Require(!outcome.pressed || outcome.header.SegmentCount <= image::kSegmentSlots,
                "a header with more than eight segments reached the update");
  return 0;
}
