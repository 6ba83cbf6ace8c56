// Fixture containers: a VOK container (or the block of two slots) built from plain
// firmware segments with a chosen header, and INQUIRY templates and design markers to
// place in firmware bytes. Segments are stored the way the updater reads them: scrambled
// with the fixture key when Scrambled is 1, as given otherwise.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/container.h"
#include "image/descramble.h"
#include "image/identity_scan.h"

namespace rendalo::testing {

inline std::string Padded(std::string text, std::size_t width) {
  text.resize(std::max(width, text.size()), ' ');
  return text;
}

// Standard INQUIRY data as a firmware carries it; fields are blank-padded unless a test
// writes a NUL into them.
struct InquiryTemplate {
  std::string vendor = "VELK";
  std::string product = "QZT-0108A";
  std::string revision = "1.10";
  std::uint8_t version = 0x00;
  std::uint8_t additional_length = 0x1F;
  std::uint8_t byte38 = 'W';
  std::uint8_t byte39 = 'A';

  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> data(40, 0);
    data[0] = 0x05;
    data[1] = 0x80;
    data[2] = version;
    data[3] = 0x02;
    data[4] = additional_length;
    const std::string identity = Padded(vendor, 8).substr(0, 8) + Padded(product, 16).substr(0, 16) +
                                 Padded(revision, 4).substr(0, 4);
    std::copy(identity.begin(), identity.end(), data.begin() + 8);
    data[38] = byte38;
    data[39] = byte39;
    return data;
  }
};

// Copies bytes into a buffer at an offset; a placement past the end is a fixture error.
template <typename Bytes>
void Place(std::vector<std::uint8_t>& into, std::size_t at, const Bytes& bytes) {
  if (at > into.size() || bytes.size() > into.size() - at) {
    throw std::out_of_range("fixture bytes placed past the end of their buffer");
  }
  std::copy(bytes.begin(), bytes.end(), into.begin() + static_cast<std::ptrdiff_t>(at));
}

inline const image::ScrambleKey kFixtureKey{0x5C, 0x1D, 0xA7};

struct ContainerBuilder {
  image::ScrambleKey key = kFixtureKey;
  std::uint8_t container_type = 0x20;
  std::uint8_t scrambled = 1;
  // Firmware bytes per segment. When scrambled, byte 0 is forced to the key's seed offset (no
  // stored form exists otherwise).
  std::vector<std::vector<std::uint8_t>> segments;
  std::optional<std::uint16_t> checksum;       // default: the true firmware sum
  std::optional<std::uint16_t> segment_count;  // default: segments.size()

  // A segment of `length` filler bytes that never form a template.
  static std::vector<std::uint8_t> Filler(std::size_t length, std::uint8_t salt = 0) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
      bytes[i] = static_cast<std::uint8_t>(0x40 + (i * 7 + salt) % 0x3F);
    }
    return bytes;
  }

  std::vector<std::uint8_t> Build() const {
    std::vector<std::uint8_t> container(image::kContainerSize, 0);
    image::ContainerHeader header;
    header.ContainerType = container_type;
    header.Scrambled = scrambled;
    header.SegmentCount = segment_count.value_or(static_cast<std::uint16_t>(segments.size()));
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      header.SegmentLength[i] = static_cast<std::uint16_t>(segments[i].size());
      std::vector<std::uint8_t> bytes = segments[i];
      if (scrambled == 1 && !bytes.empty()) bytes[0] = key.SeedOffset;
      for (const std::uint8_t b : bytes) sum += b;
      if (scrambled == 1) {
        image::Scramble(bytes.data(), bytes.size(), key, static_cast<std::uint8_t>(0x33 + 0x51 * i));
      }
      Place(container, image::kHeaderSize + image::kSegmentSlotSize * i, bytes);
    }
    header.Checksum = checksum.value_or(static_cast<std::uint16_t>(sum & 0xFFFF));
    image::WriteHeader(container.data(), header);
    return container;
  }
};

// The block of two slots: slot 0 and, directly after it, slot 1 (the placeholder unless
// given).
inline std::vector<std::uint8_t> TwoSlots(const std::vector<std::uint8_t>& slot0,
                                          const std::vector<std::uint8_t>& slot1 = {}) {
  std::vector<std::uint8_t> block(image::kSlotCount * image::kContainerSize, 0);
  std::copy(slot0.begin(), slot0.end(), block.begin());
  if (slot1.empty()) {
    image::WritePlaceholderSlot(block.data() + image::kContainerSize);
  } else {
    Place(block, image::kContainerSize, slot1);
  }
  return block;
}

}  // namespace rendalo::testing
