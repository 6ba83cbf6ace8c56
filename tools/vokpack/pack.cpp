/*
 * Builds a container from firmware segments and then re-reads it as the updater would.
 * PackContainer validates the segments and fills in the header: the count, each length, and a
 * checksum over the unscrambled bytes. It writes the header into a zeroed buffer, then copies each
 * segment into its fixed slot and scrambles it in place. It then reads the header back and reruns
 * the identity scan and checksum with the same key, throwing ToolError if either fails. SplitImage
 * cuts one raw image into consecutive segments that feed PackContainer.
 */
#include "tools/vokpack/pack.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "image/container.h"
#include "image/descramble.h"
#include "image/identity_scan.h"
#include "tools/vokpack/tool_support.h"

namespace rendalo::tools {
namespace {

// Masks to the low byte, so 0x1A5 prints as "0xa5".
std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value & 0xFFu);
  return text;
}

// Spreads the keystream starts over the segments when the caller does not choose them.
std::uint8_t DefaultStoredFirst(std::size_t segment) {
  // The result wraps modulo 256: segment 0 gives 0xA5, segment 1 gives 0xE0, segment 2 gives 0x1B.
  return static_cast<std::uint8_t>(0xA5 + 0x3B * segment);
}

void CheckSegments(const std::vector<FirmwareSegment>& segments, const image::ScrambleKey& key) {
  if (segments.empty()) throw UsageError("no segment given");
  // The count is checked before any single segment, and the message names the source of the last
  // segment given.
  if (segments.size() > image::kMaxSegmentCount) {
    throw ToolError(std::to_string(segments.size()) + " segments given (" + segments.back().Source +
                    " is segment " + std::to_string(segments.size() - 1) +
                    "); a container holds at most " + std::to_string(image::kMaxSegmentCount));
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& segment = segments[i];
    const std::string which = segment.Source + ": segment " + std::to_string(i);
    if (segment.Bytes.size() > image::kMaxSegmentLength) {
      throw ToolError(which + " is " + std::to_string(segment.Bytes.size()) +
                      " bytes; a segment holds at most " + std::to_string(image::kMaxSegmentLength));
    }
    // Emptiness is tested before Bytes[0] is read, so the first-byte check below never indexes an
    // empty vector.
    if (segment.Bytes.empty()) {
      throw ToolError(which + " is empty; its first byte must equal --seed-offset, " +
                      Hex2(key.SeedOffset));
    }
    if (segment.Bytes[0] != key.SeedOffset) {
      throw ToolError(which + " begins with " + Hex2(segment.Bytes[0]) +
                      "; its first byte must equal --seed-offset, " + Hex2(key.SeedOffset));
    }
  }
}

}  // namespace

std::vector<std::uint8_t> PackContainer(const std::vector<FirmwareSegment>& segments,
                                        const PackOptions& options) {
  CheckSegments(segments, options.Key);

  image::ContainerHeader header;
  header.ContainerType = options.ContainerType;
  header.Scrambled = 1;
  header.SegmentCount = static_cast<std::uint16_t>(segments.size());
  // The checksum adds every unscrambled byte of every segment in 64 bits and keeps the low 16:
  // bytes adding up to 0x12345 give 0x2345.
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    header.SegmentLength[i] = static_cast<std::uint16_t>(segments[i].Bytes.size());
    for (const std::uint8_t b : segments[i].Bytes) sum += b;
  }
  header.Checksum = static_cast<std::uint16_t>(sum & 0xFFFF);

  // Unused segment slots and the bytes after each segment stay zero.
  std::vector<std::uint8_t> container(image::kContainerSize, 0);
  image::WriteHeader(container.data(), header);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // Each segment sits at a fixed slot offset after the header, whatever the lengths of the
    // segments before it.
    std::uint8_t* slot = container.data() + image::kHeaderSize + image::kSegmentSlotSize * i;
    std::copy(segments[i].Bytes.begin(), segments[i].Bytes.end(), slot);
    // Scrambling runs in place over the segment's own length only, so the zero fill after it stays
    // zero. A set StoredFirst applies to every segment; otherwise each segment gets its own
    // default.
    image::Scramble(slot, segments[i].Bytes.size(), options.Key,
                    options.StoredFirst.value_or(DefaultStoredFirst(i)));
  }

  // Check the result the way the updater will read it.
  const image::ContainerHeader written = image::ReadHeader(container.data());
  // The header is decoded again from the buffer rather than reused, so the scan sees exactly the
  // bytes the updater will get.
  if (!image::ScanContainerIdentity(container.data(), written, options.Key).TemplateFound) {
    throw ToolError(segments[0].Source +
                    ": no INQUIRY template (05 80 00 xx 1F or 5B) in segment 0; the updater "
                    "could not tell which drives the firmware is for");
  }
  // Recomputing over the scrambled slots must give the sum taken before scrambling. A difference
  // means descrambling with this key does not undo Scramble.
  if (image::ComputeChecksum(container.data(), written, options.Key) != header.Checksum) {
    throw ToolError("internal error: the stored payload does not descramble to the firmware");
  }
  return container;
}

std::vector<FirmwareSegment> SplitImage(const std::string& source,
                                        const std::vector<std::uint8_t>& image,
                                        const std::vector<std::size_t>& lengths) {
  const std::size_t total = std::accumulate(lengths.begin(), lengths.end(), std::size_t{0});
  // The lengths must cover the image exactly; an empty image with no lengths passes and yields no
  // segments, which PackContainer then rejects.
  if (total != image.size()) {
    throw ToolError(source + ": " + std::to_string(image.size()) +
                    " bytes, but the segment lengths add up to " + std::to_string(total));
  }
  std::vector<FirmwareSegment> segments;
  std::size_t at = 0;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const auto first = image.begin() + static_cast<std::ptrdiff_t>(at);
    // Each source label carries the segment's starting offset: for an 8-byte image and lengths {3,
    // 5}, bytes 0-2 become "at byte 0" and bytes 3-7 become "at byte 3".
    segments.push_back({source + " at byte " + std::to_string(at),
                        std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(lengths[i]))});
    at += lengths[i];
  }
  return segments;
}

}  // namespace rendalo::tools
