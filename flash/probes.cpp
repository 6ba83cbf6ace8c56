/*
 * Reads the drive's INQUIRY and capabilities page 2Ah to classify it, and brings one firmware
 * region in line with the drive. Every read zeroes its buffer and repeats once after a unit
 * attention. NoteFailure keeps only the first failed read in the caller's FailedRead, which
 * ReportFailedRead turns into the log line that ends the update. SyncDriveRegion works from the
 * caller's context: the active container and header, the firmware key, and the DvdRomDrive flag,
 * which chooses the chunk-read dialect.
 */
#include "flash/probes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "drive/sense.h"
#include "flash/log_text.h"
#include "image/container.h"

namespace rendalo::flash {
namespace {

// Reply offsets: MODE SENSE (10) page 2Ah follows the 8-byte mode parameter header.
constexpr std::size_t kPageCode = 8;
constexpr std::size_t kReadCapabilities = 10;
constexpr std::size_t kWriteCapabilities = 11;
constexpr std::uint8_t kDvdRomRead = 0x08;
constexpr std::uint8_t kCdRWrite = 0x01;
constexpr std::uint8_t kDvdRWrite = 0x10;
constexpr std::uint8_t kCapabilitiesPage = 0x2A;

struct Capabilities {
  bool page_code_ok;
  bool dvd_rom_read;
  bool cd_r_write;
  bool dvd_r_write;
};

// Sends a read into a zeroed buffer, and once more when a unit attention answered it.
template <typename Send>
std::uint8_t ReadOnceMoreAfterUnitAttention(drive::TAtapi& atapi, std::uint8_t* buffer,
                                            std::size_t length, Send send) {
  // Zeroing before each attempt keeps a second reply from mixing with what is left of the first,
  // and it leaves a failed read as all zeros.
  std::fill_n(buffer, length, std::uint8_t{0});
  std::uint8_t status = send();
  // Only a unit attention earns the retry. Any other failure returns its status at once, and a
  // retry that fails again is not repeated.
  if (status != 1 && drive::UnitAttention(atapi.LastSense())) {
    std::fill_n(buffer, length, std::uint8_t{0});
    status = send();
  }
  return status;
}

// Records a read whose last attempt did not succeed, unless an earlier one already failed.
void NoteFailure(drive::TAtapi& atapi, std::uint8_t status, const char* read, FailedRead* failed) {
  // Status 1 is success. A null failed means the caller asked for no record, and a record already
  // filled keeps its first failure.
  if (status == 1 || failed == nullptr || *failed) return;
  *failed = {read, atapi.LastSense()};
}

}  // namespace

void ReportFailedRead(update::UpdaterContext& ctx, const FailedRead& failed) {
  ctx.AddLog(LogText("Err:The drive did not answer its %s (sense %x : %x : %x), nothing was written;"
                     " press Start to try again !!",
                     failed.read, failed.sense.key, failed.sense.asc, failed.sense.ascq));
}

std::uint8_t ReadInquiry(drive::TAtapi& atapi, std::uint8_t* inquiry) {
  return ReadOnceMoreAfterUnitAttention(atapi, inquiry, drive::kInquiryLength,
                                        [&] { return atapi.Inquiry(inquiry); });
}

std::uint8_t ReadCapabilities(drive::TAtapi& atapi, std::uint8_t* page) {
  return ReadOnceMoreAfterUnitAttention(atapi, page, drive::kCapabilitiesLength,
                                        [&] { return atapi.ReadCapabilitiesPage(page); });
}

namespace {

Capabilities DecodeCapabilities(drive::TAtapi& atapi, FailedRead* failed) {
  std::uint8_t page[drive::kCapabilitiesLength];
  NoteFailure(atapi, ReadCapabilities(atapi, page), kCapabilitiesRead, failed);
  // A failed read leaves the page zeroed, so all four flags come out false.
  return {(page[kPageCode] & kCapabilitiesPage) == kCapabilitiesPage,
          (page[kReadCapabilities] & kDvdRomRead) != 0, (page[kWriteCapabilities] & kCdRWrite) != 0,
          (page[kWriteCapabilities] & kDvdRWrite) != 0};
}

// Region descriptor fields.
constexpr std::uint8_t kDescriptorSignature0 = 0x55;
constexpr std::uint8_t kDescriptorSignature1 = 0xDD;
constexpr std::size_t kRegionBuffer = 65536;
constexpr std::uint32_t kCompareChunk = 256;
constexpr std::uint32_t kWriteChunk = 128;

std::uint32_t Be16(const std::uint8_t* at) { return (std::uint32_t{at[0]} << 8) | at[1]; }

}  // namespace

bool ProbeDvdRom(drive::TAtapi& atapi, FailedRead* failed) {
  const Capabilities caps = DecodeCapabilities(atapi, failed);
  // The page code is not checked here: a drive that reads DVD-ROM and writes neither CD-R nor
  // DVD-R counts as a DVD-ROM reader.
  return caps.dvd_rom_read && !caps.cd_r_write && !caps.dvd_r_write;
}

bool ProbeCombo(drive::TAtapi& atapi, FailedRead* failed) {
  std::uint8_t inquiry[drive::kInquiryLength];
  NoteFailure(atapi, ReadInquiry(atapi, inquiry), kInquiryRead, failed);
  const Capabilities caps = DecodeCapabilities(atapi, failed);
  // A failed INQUIRY leaves byte 38 zero, so the 'B' test fails and the probe answers no.
  return caps.page_code_ok && caps.dvd_rom_read && caps.cd_r_write && !caps.dvd_r_write &&
         inquiry[drive::kInquiryByte38] == 'B';
}

bool ProbeDvdWriter(drive::TAtapi& atapi, FailedRead* failed) {
  std::uint8_t inquiry[drive::kInquiryLength];
  // Sent as the drive expects it; the reply is not needed, but a drive that cannot
  // answer it is not one to flash.
  NoteFailure(atapi, ReadInquiry(atapi, inquiry), kInquiryRead, failed);
  const Capabilities caps = DecodeCapabilities(atapi, failed);
  // Unlike ProbeCombo, the INQUIRY reply plays no part in the answer.
  return caps.page_code_ok && caps.dvd_rom_read && caps.cd_r_write && caps.dvd_r_write;
}

bool ProbeFamily(drive::TAtapi& atapi, FailedRead* failed) {
  std::uint8_t inquiry[drive::kInquiryLength];
  NoteFailure(atapi, ReadInquiry(atapi, inquiry), kInquiryRead, failed);
  // Byte 39 must fall in 'M' to 'Z' inclusive; the zeroed reply of a failed INQUIRY passes neither
  // test.
  const std::uint8_t family = inquiry[drive::kInquiryByte39];
  return inquiry[drive::kInquiryByte38] == 'W' && family >= 'M' && family <= 'Z';
}

bool SyncDriveRegion(update::UpdaterContext& ctx) {
  std::vector<std::uint8_t> firmware(kRegionBuffer, 0);
  std::vector<std::uint8_t> reply(kRegionBuffer, 0);
  // A request that never reached the drive (status 0) ends the sync. This return and each early
  // return below leave the drive untouched and still report true.
  if (ctx.Atapi.ReadAreaDescriptor(reply.data()) == 0) return true;
  // The descriptor is used only when its first two bytes carry the signature. Byte 4 then names
  // the segment, which must be below image::kSegmentSlots.
  if (reply[0] != kDescriptorSignature0 || reply[1] != kDescriptorSignature1) return true;
  const std::uint8_t segment = reply[4];
  if (segment >= image::kSegmentSlots) return true;

  // The firmware's copy of the segment goes into its own 64 KiB buffer, so reply can be reused for
  // the chunk reads below.
  image::PrepareSegment(ctx.State.ActiveContainer, ctx.State.ActiveHeader, segment, ctx.Firmware.Key,
                        image::SegmentReader::kRegionSync, firmware.data());

  const std::uint32_t start = Be16(&reply[5]);
  const std::uint32_t length = Be16(&reply[7]);
  // The rewrite goes out in whole 128-byte pieces: a region whose last piece would pass
  // the segment's 64 KiB lies outside the firmware, so nothing is compared or written.
  const std::uint32_t rounded = (length + kWriteChunk - 1) / kWriteChunk * kWriteChunk;
  if (start + rounded > kRegionBuffer) return true;

  bool differs = false;
  // Each read returns a 256-byte chunk at offset, and only the bytes still inside the region are
  // compared. For length 300, the chunks at start and start + 256 compare 256 and then 44 bytes.
  // The first difference stops the comparison, and a failed read ends the sync with nothing
  // written.
  for (std::uint32_t offset = start, remaining = length; remaining > 0;) {
    const std::uint8_t status =
        ctx.Atapi.ReadFirmwareChunkAs(ctx.State.DvdRomDrive, reply.data(), segment, offset);
    if (status != 1) return true;
    const std::uint32_t count = std::min(kCompareChunk, remaining);
    if (std::memcmp(reply.data(), firmware.data() + offset, count) != 0) {
      differs = true;
      break;
    }
    offset += kCompareChunk;
    remaining -= count;
  }
  if (!differs) return true;

  // The rewrite sends whole 128-byte pieces of the prepared firmware, so the last piece may carry
  // bytes past the region's end. For length 300, remaining goes 300, 172, 44, 0 over three writes.
  for (std::uint32_t offset = start, remaining = length; remaining > 0;) {
    ctx.Atapi.WriteFirmwareChunk(firmware.data() + offset, segment, offset, kWriteChunk);
    offset += kWriteChunk;
    remaining = remaining > kWriteChunk ? remaining - kWriteChunk : 0;
  }
  return true;
}

}  // namespace rendalo::flash
