// The identity scan descrambles its whole 64 KiB window, the zero tail behind segment 0
// included: a template that runs past the end of the segment reads the tail as the
// keystream bytes the descrambling leaves there (zeros only in a plain payload).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "image/container.h"
#include "image/identity_scan.h"
#include "tests/support/container_builder.h"
#include "tests/support/table_rows.h"

namespace rendalo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ContainerBuilder;
using testing::InquiryTemplate;
using testing::kFixtureKey;

// The keystream byte at a window position, worked out here apart from the product code:
// each run of eight positions shares one base (the segment's stored lead byte plus
// SeedOffset, times GroupMultiplier once per earlier run), and PositionStep is added
// once per position inside the run.
std::uint8_t Keystream(std::uint8_t stored_first, std::size_t position) {
  std::uint8_t group = static_cast<std::uint8_t>(stored_first + kFixtureKey.SeedOffset);
  for (std::size_t g = 0; g < position / 8; ++g) group = static_cast<std::uint8_t>(group * kFixtureKey.GroupMultiplier);
  return static_cast<std::uint8_t>(group + (position % 8) * kFixtureKey.PositionStep);
}

enum class Placement {
  kVendorBytesInTail,    // template ends its 36 bytes at the segment end: bytes 38, 39 in the tail
  kRevisionInTail,       // the 4 revision characters lie in the tail
  kLengthByteInTail,     // the additional-length byte lies in the tail
};

struct TailRow {
  std::string name;
  std::uint8_t scrambled;
  Placement placement;
  bool found;
};

class IdentityWindowTail : public ::testing::TestWithParam<TailRow> {};

TEST_P(IdentityWindowTail, ReadsTheTailAsTheDescramblingLeavesIt) {
  const TailRow& row = GetParam();
  const std::uint8_t stored_first = 0x33;  // the builder's stored first byte of segment 0
  std::size_t length = 0x1000;
  std::size_t at = 0;
  Bytes head;  // the template bytes that lie inside the segment
  const Bytes full = InquiryTemplate{}.Bytes();
  switch (row.placement) {
    case Placement::kVendorBytesInTail:
      at = length - 36;
      head.assign(full.begin(), full.begin() + 36);
      break;
    case Placement::kRevisionInTail:
      at = length - 32;
      head.assign(full.begin(), full.begin() + 32);
      break;
    case Placement::kLengthByteInTail: {
      // A segment end where the keystream reads 1Fh or 5Bh right behind it, so that a
      // template head of 05 80 00 xx before it is completed by the tail alone.
      std::optional<std::size_t> end;
      for (std::size_t candidate = 0x800; candidate < 0xF000 && !end; candidate += 8) {
        const std::uint8_t k = Keystream(stored_first, candidate);
        if (k == 0x1F || k == 0x5B) end = candidate;
      }
      ASSERT_TRUE(end.has_value()) << "no segment end with a template length byte behind it";
      length = *end;
      at = length - 4;
      head = {0x05, 0x80, 0x00, 0x02};
      break;
    }
  }
  Bytes segment0 = ContainerBuilder::Filler(length);
  testing::Place(segment0, at, head);
  ContainerBuilder builder;
  builder.scrambled = row.scrambled;
  builder.segments = {segment0};
  const Bytes container = builder.Build();
  ASSERT_EQ(container[image::kHeaderSize], row.scrambled == 1 ? stored_first : segment0[0]);
  const auto window_byte = [&](std::size_t p) -> std::uint8_t {
    if (p < length) return p == 0 && row.scrambled == 1 ? kFixtureKey.SeedOffset : segment0[p];
    if (p >= image::kIdentityWindowSize) return 0;
    return row.scrambled == 1 ? Keystream(stored_first, p) : 0;
  };

  const image::IdentityScan scan =
      image::ScanContainerIdentity(container.data(), image::ReadHeader(container.data()), kFixtureKey);

  ASSERT_EQ(scan.TemplateFound, row.found);
  if (!row.found) return;
  EXPECT_EQ(scan.TemplateOffset, at);
  EXPECT_EQ(scan.Byte38, window_byte(at + 38));
  EXPECT_EQ(scan.Byte39, window_byte(at + 39));
  std::string identity;
  for (std::size_t i = 8; i < 36 && window_byte(at + i) != 0; ++i) identity.push_back(static_cast<char>(window_byte(at + i)));
  EXPECT_EQ(scan.Identity, identity);
}

INSTANTIATE_TEST_SUITE_P(
    Templates, IdentityWindowTail,
    ::testing::Values(TailRow{"VendorBytesFromTheDescrambledTail", 1, Placement::kVendorBytesInTail, true},
                      TailRow{"RevisionFromTheDescrambledTail", 1, Placement::kRevisionInTail, true},
                      TailRow{"LengthByteFromTheDescrambledTail", 1, Placement::kLengthByteInTail, true},
                      TailRow{"PlainPayloadVendorBytesFromTheZeroTail", 0, Placement::kVendorBytesInTail, true},
                      TailRow{"PlainPayloadRevisionFromTheZeroTail", 0, Placement::kRevisionInTail, true},
                      TailRow{"PlainPayloadZeroTailCompletesNoTemplate", 0, Placement::kLengthByteInTail, false}),
    [](const auto& tc) { return tc.param.name; });

}  // namespace
}  // namespace rendalo
