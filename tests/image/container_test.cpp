// The container header: which slots count as filled, the header copy, segment addressing,
// the final-command parameter and the firmware checksum.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "image/container.h"
#include "tests/support/table_rows.h"
#include "tests/support/updater_fixture.h"
#include "update/active_container.h"

namespace rendalo {
namespace {

using testing::ContainerBuilder;
using testing::TwoSlots;

// Slot 0's usual contents: a 64-byte segment 0 and a 32-byte segment 1 filled from a second filler
// argument. Passed alone to TwoSlots, it leaves slot 1 holding the placeholder that the
// placeholder test reads back as 0xBB bytes.
std::vector<std::uint8_t> SmallContainer() {
  ContainerBuilder b;
  b.segments = {ContainerBuilder::Filler(64), ContainerBuilder::Filler(32, 1)};
  return b.Build();
}

// --- CountContainers ------------------------------------------------------------------

struct MagicCase {
  std::string name;
  // Edits the raw slot buffers before counting: slot0 is the start of the two-slot block and slot1
  // lies kContainerSize bytes after it.
  std::function<void(std::uint8_t* slot0, std::uint8_t* slot1)> change;
  // How many slots CountContainers should report after the edit.
  int expected;
};

class MagicRule : public ::testing::TestWithParam<MagicCase> {};

TEST_P(MagicRule, CountsFilledSlots) {
  const std::vector<std::uint8_t> container = SmallContainer();
  std::vector<std::uint8_t> slots = TwoSlots(container);
  // Slot 1 starts kContainerSize bytes into the block, the same place LoadActiveHeader points
  // ActiveContainer at when slot 1 is chosen.
  GetParam().change(slots.data(), slots.data() + image::kContainerSize);
  EXPECT_EQ(image::CountContainers(slots.data()), GetParam().expected);
}

// Copies only the header, so slot 1 takes slot 0's magic and segment count while its payload keeps
// the placeholder bytes.
void CopyHeader(const std::uint8_t* from, std::uint8_t* to) {
  std::copy(from, from + image::kHeaderSize, to);
}

// The rows pin down the rule: every letter among the first sixteen bytes is compared except those
// at positions 4 and 9, the segment count must lie from 1 to 8, and slot 1 counts only when slot 0
// does, so a valid slot 1 behind an empty slot 0 still gives 0.
const MagicCase kMagicCases[] = {
    {"PlaceholderInSlotOneLeavesOne", [](std::uint8_t*, std::uint8_t*) {}, 1},
    {"SystemMagicInBothSlotsGivesTwo", [](std::uint8_t* s0, std::uint8_t* s1) { CopyHeader(s0, s1); }, 2},
    {"FirstLetterDiffers", [](std::uint8_t* s0, std::uint8_t*) { s0[0] = 'W'; }, 0},
    {"LetterBeforeFirstBlankDiffers", [](std::uint8_t* s0, std::uint8_t*) { s0[3] = 'L'; }, 0},
    {"LetterAfterFirstBlankDiffers", [](std::uint8_t* s0, std::uint8_t*) { s0[5] = 'f'; }, 0},
    {"LetterBeforeSecondBlankDiffers", [](std::uint8_t* s0, std::uint8_t*) { s0[8] = 'D'; }, 0},
    {"LetterAfterSecondBlankDiffers", [](std::uint8_t* s0, std::uint8_t*) { s0[10] = 'Z'; }, 0},
    {"LastLetterDiffers", [](std::uint8_t* s0, std::uint8_t*) { s0[15] = 'N'; }, 0},
    {"FirstBlankDiffersOnly", [](std::uint8_t* s0, std::uint8_t*) { s0[4] = '_'; }, 1},
    {"SecondBlankDiffersOnly", [](std::uint8_t* s0, std::uint8_t*) { s0[9] = 0; }, 1},
    {"SlotOneBlanksDifferOnly",
     [](std::uint8_t* s0, std::uint8_t* s1) { CopyHeader(s0, s1); s1[4] = 'x'; s1[9] = 'y'; }, 2},
    {"SlotOneWithSystemMagicButSlotZeroEmpty",
     [](std::uint8_t* s0, std::uint8_t* s1) { CopyHeader(s0, s1); s0[12] = 'Y'; }, 0},
    {"EightSegmentsStillCount",
     [](std::uint8_t* s0, std::uint8_t*) { image::put_le16(s0 + image::kSegmentCountOffset, 8); }, 1},
    {"SlotZeroWithNineSegmentsCountsAsEmpty",
     [](std::uint8_t* s0, std::uint8_t*) { image::put_le16(s0 + image::kSegmentCountOffset, 9); }, 0},
    {"SlotZeroWithoutSegmentsCountsAsEmpty",
     [](std::uint8_t* s0, std::uint8_t*) { image::put_le16(s0 + image::kSegmentCountOffset, 0); }, 0},
    {"SlotOneWithoutSegmentsCountsAsEmpty",
     [](std::uint8_t* s0, std::uint8_t* s1) {
       // With the header copied, slot 1 is valid apart from its count, so the zero count alone is
       // what keeps the result at 1.
       CopyHeader(s0, s1);
       image::put_le16(s1 + image::kSegmentCountOffset, 0);
     },
     1},
    {"SlotOneWithAHugeSegmentCountCountsAsEmpty",
     [](std::uint8_t* s0, std::uint8_t* s1) {
       CopyHeader(s0, s1);
       // 0xFFFF is far above the limit of 8 shown by the slot 0 rows, so slot 1 is dropped and
       // only slot 0 counts.
       image::put_le16(s1 + image::kSegmentCountOffset, 0xFFFF);
     },
     1},
};

INSTANTIATE_TEST_SUITE_P(Slots, MagicRule, ::testing::ValuesIn(kMagicCases),
                         testing::RowName());

// A null block counts no slot, and so does an updater context begun without any slot data.
TEST(CountContainers, NoCarriedDataCountsNoSlot) {
  EXPECT_EQ(image::CountContainers(nullptr), 0);
  testing::UpdaterFixture f;
  EXPECT_EQ(update::CountContainers(f.Begin()), 0);
}

// --- LoadActiveHeader -----------------------------------------------------------------

TEST(LoadActiveHeader, CopiesEveryFieldAsItStands) {
  // Every field gets a distinct value, and a count of 9 disagrees with the eight stored segments,
  // so the checks show that each field is copied as stored rather than derived.
  ContainerBuilder b;
  b.container_type = 16;
  b.scrambled = 0x20;
  b.checksum = 0xBEEF;
  b.segment_count = 9;  // not validated here
  // Lengths 100, 116, 132 and so on up to 212 step by 16, so a value read from the wrong segment
  // entry shows up.
  for (std::size_t i = 0; i < 8; ++i) b.segments.push_back(ContainerBuilder::Filler(100 + 16 * i));
  testing::UpdaterFixture f;
  auto& ctx = f.Begin(TwoSlots(SmallContainer(), b.Build()));

  update::LoadActiveHeader(ctx, 1);

  // Slot 1 was chosen, so the active container is the second kContainerSize-sized slot of the
  // fixture's own copy.
  EXPECT_EQ(f.state.ActiveContainer, f.own_slots.data() + image::kContainerSize);
  const image::TActiveHeader& h = f.state.ActiveHeader;
  EXPECT_EQ(h.ContainerType, 16);
  EXPECT_EQ(h.Scrambled, 0x20);
  EXPECT_EQ(h.Checksum, 0xBEEF);
  EXPECT_EQ(h.SegmentCount, 9);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(h.SegmentLength[i], 100 + 16 * i) << "segment " << i;
  // TypeParams are the six words at offsets 32..42: checksum, count, first four lengths.
  const std::uint16_t type_params[6] = {0xBEEF, 9, 100, 116, 132, 148};
  // Entries 2 to 5 are the lengths 100 + 16 × i for i from 0 to 3, which gives 100, 116, 132 and
  // 148.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(h.TypeParams[i], type_params[i]) << "entry " << i;
}

TEST(LoadActiveHeader, PlaceholderHeaderIsTakenAsItStands) {
  testing::UpdaterFixture f;
  // Slot 1 is left as the placeholder and the load does not check it, so each field shows the
  // placeholder fill: 0xBB for a byte and 0xBBBB for a 16-bit word.
  auto& ctx = f.Begin(TwoSlots(SmallContainer()));
  update::LoadActiveHeader(ctx, 1);
  EXPECT_EQ(f.state.ActiveHeader.ContainerType, 0xBB);
  EXPECT_EQ(f.state.ActiveHeader.SegmentCount, 0xBBBB);
  EXPECT_EQ(f.state.ActiveHeader.SegmentLength[7], 0xBBBB);
}

TEST(LoadActiveHeader, SlotNumberOutsideTheBlockChangesNothing) {
  testing::UpdaterFixture f;
  auto& ctx = f.Begin(TwoSlots(SmallContainer()));
  // Slot 0 is a valid slot and loads normally; it sets the state that the calls with 2 and -1 must
  // leave alone, so the checks below see slot 0's base and its first segment length of 64.
  update::LoadActiveHeader(ctx, 0);
  update::LoadActiveHeader(ctx, 2);
  update::LoadActiveHeader(ctx, -1);
  EXPECT_EQ(f.state.ActiveContainer, f.own_slots.data());
  EXPECT_EQ(f.state.ActiveHeader.SegmentLength[0], 64);
}

// --- SegmentBytes ---------------------------------------------------------------------

TEST(SegmentBytes, AddressesSegmentSlotsOfTheActiveContainer) {
  ContainerBuilder b;
  // Eight segments of 65344 down to 65337 bytes; segment 7 is 65344 - 7 = 65337 bytes long, the
  // size checked below.
  for (std::size_t i = 0; i < 8; ++i) b.segments.push_back(ContainerBuilder::Filler(65344 - i));
  testing::UpdaterFixture f;
  auto& ctx = f.Begin(TwoSlots(SmallContainer(), b.Build()));
  // Before LoadActiveHeader there is no active container, so any segment index gives an empty
  // slice.
  EXPECT_TRUE(update::SegmentBytes(ctx, 0).empty()) << "no active container yet";

  update::LoadActiveHeader(ctx, 1);
  const auto seven = update::SegmentBytes(ctx, 7);
  // 458816 is 7 × 65536 + 64, so segment 7's address does not depend on the lengths of segments 0
  // to 6.
  EXPECT_EQ(seven.data(), f.own_slots.data() + image::kContainerSize + 458816);
  EXPECT_EQ(seven.size(), 65337u);
  // Index 8 is past the last of the eight segment entries, so the slice is empty even with a
  // container loaded.
  EXPECT_TRUE(update::SegmentBytes(ctx, 8).empty());
}

// --- Final-command parameter ------------------------------------------------------------

TEST(FinalCommandParameter, IsTheWordAtOffset32ForEveryContainerType) {
  // In a built header TypeParams[0] is the same word as the checksum at offset 32, so every type
  // yields the checksum here, type 16 included.
  for (const std::uint8_t type : {std::uint8_t{0x20}, std::uint8_t{16}, std::uint8_t{0}}) {
    SCOPED_TRACE(type);
    ContainerBuilder b;
    b.container_type = type;
    b.checksum = 0x1234;
    b.segments = {ContainerBuilder::Filler(64)};
    const auto container = b.Build();
    EXPECT_EQ(image::FinalCommandParameter(image::ReadHeader(container.data())), 0x1234);
  }
}

TEST(FinalCommandParameter, TypeSixteenTakesTheSelectedTypeParamsEntry) {
  // A header assembled by hand lets TypeParams[0] and Checksum differ, which a built container
  // cannot, so the two sources can be told apart: type 16 takes 0x2222 and type 17 falls back to
  // 0x1111.
  image::TActiveHeader h;
  h.Checksum = 0x1111;
  h.TypeParams[0] = 0x2222;
  h.ContainerType = 16;
  EXPECT_EQ(image::FinalCommandParameter(h), 0x2222);
  h.ContainerType = 17;
  EXPECT_EQ(image::FinalCommandParameter(h), 0x1111);
}

// --- Checksum -------------------------------------------------------------------------

TEST(ComputeChecksum, SumsFirmwareBytesOfSegmentsInUseOnly) {
  ContainerBuilder b;
  // Three segments: 300 bytes of 0xFF, 200 of 0xEE and 100 of 0x77, of which only the first two
  // are in use.
  b.segments = {std::vector<std::uint8_t>(300, 0xFF), std::vector<std::uint8_t>(200, 0xEE),
                std::vector<std::uint8_t>(100, 0x77)};
  b.segment_count = 2;  // segment 2 is stored but not in use
  auto container = b.Build();
  // Bytes after a segment's length carry no firmware.
  container[image::kHeaderSize + 300] = 0x99;

  // Worked: 92 + 299 × 255 + 92 + 199 × 238 = 92 + 76245 + 92 + 47362 = 123791, and 123791 - 65536
  // = 58255 (0xE38F) is the 16-bit result; segment 2's 0x77 bytes and the 0x99 byte add nothing.
  const std::uint64_t expected = 0x5C + 299 * 0xFF + 0x5C + 199 * 0xEE;  // first bytes = seed offset
  const auto header = image::ReadHeader(container.data());
  EXPECT_EQ(image::ComputeChecksum(container.data(), header, testing::kFixtureKey),
            static_cast<std::uint16_t>(expected & 0xFFFF));
  EXPECT_GT(expected, 0xFFFFu) << "the sum must wrap for the truncation to be seen";
}

TEST(ComputeChecksum, PlainPayloadIsSummedAsStored) {
  // Scrambled values 0 and 0x20 both mean a plain payload: the ten bytes of 3 are summed as
  // stored, first byte included, giving 30 with no seed offset put in its place.
  for (const std::uint8_t plain : {std::uint8_t{0}, std::uint8_t{0x20}}) {
    SCOPED_TRACE(plain);
    ContainerBuilder b;
    b.scrambled = plain;
    b.segments = {std::vector<std::uint8_t>(10, 3)};
    const auto container = b.Build();
    EXPECT_EQ(image::ComputeChecksum(container.data(), image::ReadHeader(container.data()),
                                     testing::kFixtureKey),
              30);
  }
}

// --- Segment preparation per reader ---------------------------------------------------

struct ReaderCase {
  std::string name;
  // The consumer the segment is prepared for; the rows show that each reader treats the Scrambled
  // byte differently.
  image::SegmentReader reader;
  std::uint8_t scrambled;
  // Whether this reader descrambles for this Scrambled byte.
  bool descrambles;
};

class PrepareSegmentTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(PrepareSegmentTest, DescramblesOnlyForTheScrambledValuesItsReaderTakes) {
  const ReaderCase& c = GetParam();
  ContainerBuilder b;
  b.scrambled = c.scrambled;
  b.segments = {ContainerBuilder::Filler(300), ContainerBuilder::Filler(500, 3)};
  const auto container = b.Build();
  const auto header = image::ReadHeader(container.data());
  // Segment 1's bytes as stored in the container, before any descrambling, the starting point for
  // the expected buffer.
  const auto stored = image::SegmentBytes(container.data(), header, 1);

  // The output starts as 0xAB in every byte of a full segment slot, so both the bytes
  // PrepareSegment writes and the ones it leaves are visible.
  std::vector<std::uint8_t> out(image::kSegmentSlotSize, 0xAB);
  EXPECT_EQ(image::DescramblesFor(header, c.reader), c.descrambles);
  // The return value is segment 1's length, 500, for every reader and Scrambled value.
  EXPECT_EQ(image::PrepareSegment(container.data(), header, 1, testing::kFixtureKey, c.reader, out.data()),
            500u);

  // What the reader should hold: the stored bytes in front of what was there, descrambled
  // over the segment, or over the whole slot for the identity scan.
  std::vector<std::uint8_t> expected(image::kSegmentSlotSize, 0xAB);
  std::copy(stored.begin(), stored.end(), expected.begin());
  // Only the identity scan descrambles the whole slot, so its 0xAB tail past byte 500 is
  // transformed too; the other readers leave that tail as 0xAB.
  const bool whole_slot = c.reader == image::SegmentReader::kIdentityScan;
  if (c.descrambles) {
    image::Descramble(expected.data(), whole_slot ? expected.size() : stored.size(), true,
                      testing::kFixtureKey);
  }
  EXPECT_TRUE(out == expected);
  // With Scrambled 1 the builder stores the scrambled form, so the output must equal the filler
  // with its first byte set to the seed offset, the value Descramble always puts at byte 0.
  if (c.descrambles && c.scrambled == 1) {
    std::vector<std::uint8_t> firmware = ContainerBuilder::Filler(500, 3);
    firmware[0] = testing::kFixtureKey.SeedOffset;
    EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), out.begin()))
        << "descrambling gives back the firmware bytes";
  }
}

using Reader = image::SegmentReader;
// In short: 0 and 0x20 are plain for every reader, 1 is descrambled by every reader, and 2 is
// descrambled only by the region sync.
const ReaderCase kReaderCases[] = {
    {"TransferTakesPlainZero", Reader::kTransfer, 0, false},
    {"TransferDescramblesOne", Reader::kTransfer, 1, true},
    {"TransferTakesTwoAsPlain", Reader::kTransfer, 2, false},
    {"TransferTakesBlankAsPlain", Reader::kTransfer, 0x20, false},
    {"RegionSyncTakesPlainZero", Reader::kRegionSync, 0, false},
    {"RegionSyncDescramblesOne", Reader::kRegionSync, 1, true},
    {"RegionSyncDescramblesTwo", Reader::kRegionSync, 2, true},
    {"RegionSyncTakesBlankAsPlain", Reader::kRegionSync, 0x20, false},
    {"IdentityScanTakesPlainZero", Reader::kIdentityScan, 0, false},
    {"IdentityScanDescramblesOneOverTheWholeSlot", Reader::kIdentityScan, 1, true},
    {"IdentityScanTakesTwoAsPlain", Reader::kIdentityScan, 2, false},
    {"IdentityScanTakesBlankAsPlain", Reader::kIdentityScan, 0x20, false},
};

INSTANTIATE_TEST_SUITE_P(Scrambled, PrepareSegmentTest, ::testing::ValuesIn(kReaderCases),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace rendalo
