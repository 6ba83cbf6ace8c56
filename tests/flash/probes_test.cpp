// Drive preparation: the capability probes by drive kind and INQUIRY code, and the
// synchronisation of the drive region that the drive's descriptor names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/flash/flash_fixture.h"
#include "tests/support/faults.h"
#include "tests/support/table_rows.h"

namespace rendalo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct ProbeCase {
  const char* name;
  sim::DriveKind kind;
  std::uint8_t byte38;
  bool capabilities_fail;
  bool dvd_rom, combo, dvd_writer;
  // Lets gtest name a failing row by its name instead of printing its bytes.
  friend void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }
};

class ProbeTest : public FlashTest, public ::testing::WithParamInterface<ProbeCase> {};

// Builds the drive from the row, readies the updater, then calls the three probes in a fixed order
// on the same ATAPI handle.
TEST_P(ProbeTest, SetsTheFlagOfTheDrivesKind) {
  sim::DriveConfig config;
  config.kind = GetParam().kind;
  config.inquiry_byte38 = GetParam().byte38;
  sim::VirtualDrive& drive = AddDrive(Path::kPassThrough, config);
  // Opcode 0x5A with skip 0 and times -1 makes every MODE SENSE answer with sense 5/24/0 from the
  // first on, so no probe ever gets a capabilities page.
  if (GetParam().capabilities_fail) drive.AddFault(SenseOn(sim::Opcode(0x5A), {5, 0x24, 0}, 0, -1));
  update::UpdaterContext& c = Ready();

  EXPECT_EQ(flash::ProbeDvdRom(c.Atapi), GetParam().dvd_rom);
  EXPECT_EQ(flash::ProbeCombo(c.Atapi), GetParam().combo);
  EXPECT_EQ(flash::ProbeDvdWriter(c.Atapi), GetParam().dvd_writer);
  // Every row expects the same list, the failing row included: the three probes send these five
  // reads whatever the kind, and a failed MODE SENSE does not cut the sequence short.
  EXPECT_THAT(Commands(), ElementsAre("ModeSense", "Inquiry", "ModeSense", "Inquiry", "ModeSense"));
}

// Byte 38 alone separates the combo rows: a combo drive reporting 'B' is a combo, and the same
// drive reporting 'W' is not. A DVD writer whose page read fails reads as no kind at all.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ProbeTest,
    ::testing::Values(ProbeCase{"DvdRomReader", sim::DriveKind::kDvdRom, 'W', false, true, false, false},
                      ProbeCase{"CdRwWriter", sim::DriveKind::kCdRw, 'B', false, false, false, false},
                      ProbeCase{"ComboWithCodeB", sim::DriveKind::kCombo, 'B', false, false, true, false},
                      ProbeCase{"ComboWithOtherCode", sim::DriveKind::kCombo, 'W', false, false, false, false},
                      ProbeCase{"DvdWriter", sim::DriveKind::kDvdWriter, 'B', false, false, false, true},
                      ProbeCase{"FailedModeSenseReadsAsNothing", sim::DriveKind::kDvdWriter, 'B', true,
                                false, false, false}),
    testing::RowName());

// ProbeFamily is true only for 'W' followed by a letter from 'M' to 'Z'. 'L' falls just below that
// range and '[' just above it. A lower-case 'w' or a 'V' in byte 38 fails whatever byte 39 holds.
TEST_F(FlashTest, FamilyWHighCoversMThroughZAfterW) {
  struct Case {
    std::uint8_t b38, b39;
    bool family;
  };
  for (const Case c : {Case{'W', 'L', false}, Case{'W', '0', false}, Case{'W', 'M', true}, Case{'W', 'Z', true},
                       Case{'W', '[', false}, Case{'w', 'M', false}, Case{'V', 'M', false}}) {
    SCOPED_TRACE(::testing::Message() << c.b38 << c.b39);
    // Each case gets a fresh fixture, because the INQUIRY bytes are fixed when the drive is added,
    // before the window starts.
    UpdaterFixture fresh;
    sim::DriveConfig config;
    config.inquiry_byte38 = c.b38;
    config.inquiry_byte39 = c.b39;
    fresh.host.AddLetterDrive('D', config);
    fresh.StartAtIdleWindow();
    EXPECT_EQ(flash::ProbeFamily(*fresh.atapi), c.family);
  }
}

// Region synchronisation.
class SyncRegionTest : public FlashTest {
 protected:
  // A drive holding the carried firmware, with a descriptor for region 2.
  sim::VirtualDrive& AddDriveWithRegion(std::uint16_t start, std::uint16_t length,
                                        sim::DriveKind kind = sim::DriveKind::kDvdWriter) {
    sim::DriveConfig config;
    config.kind = kind;
    sim::RegionDescriptor region;
    region.segment = 2;
    region.start = start;
    region.length = length;
    config.region = region;
    sim::VirtualDrive& drive = AddDrive(Path::kPassThrough, config);
    // Keeps the carried firmware so that tests can derive altered copies from it. Loading it
    // unchanged makes region 2 match from the start.
    firmware_ = f_.CarriedFirmwareMemory();
    drive.LoadFirmware(firmware_);
    return drive;
  }
  std::vector<std::uint8_t> Region2() {
    const auto memory = Drive().FirmwareMemory();
    // Segment n occupies bytes n*65536 to (n+1)*65536 of the drive's memory, so region 2 is the
    // third 64 KiB block.
    return {memory.begin() + 2 * 65536, memory.begin() + 3 * 65536};
  }
  std::vector<std::uint8_t> firmware_;
};

// Start 0x100 and length 300 take two 256-byte compare reads, at 0x100 and 0x200. With nothing
// different, no write follows.
TEST_F(SyncRegionTest, EqualRegionIsOnlyRead) {
  AddDriveWithRegion(0x100, 300);
  ASSERT_TRUE(flash::SyncDriveRegion(Ready()));
  EXPECT_THAT(Commands(), ElementsAre("ReadAreaDescriptor", "ReadChunk region 2 offset 100",
                                      "ReadChunk region 2 offset 200"));
}

TEST_F(SyncRegionTest, DifferenceInTheLastBytesRewritesTheWholeRegionIn128BytePieces) {
  sim::VirtualDrive& drive = AddDriveWithRegion(0x100, 300);
  std::vector<std::uint8_t> changed = firmware_;
  // Alters only bytes 256 to 299 of the region, which all lie inside the second compare read, so
  // the first read still matches.
  for (std::size_t k = 0x100 + 256; k < 0x100 + 300; ++k) changed[2 * 65536 + k] ^= 0x5A;
  drive.LoadFirmware(changed);
  Ready();

  flash::SyncDriveRegion(ctx());

  // The rewrite covers the whole region, not just the read that differed. 300 bytes need three
  // 128-byte pieces, at 0x100, 0x180 and 0x200, which write 384 bytes in all.
  EXPECT_THAT(Commands(), ElementsAre("ReadAreaDescriptor", "ReadChunk region 2 offset 100",
                                      "ReadChunk region 2 offset 200", "WriteChunk region 2 offset 100 length 128",
                                      "WriteChunk region 2 offset 180 length 128",
                                      "WriteChunk region 2 offset 200 length 128"));
  const auto region = Region2();
  EXPECT_TRUE(std::equal(region.begin() + 0x100, region.begin() + 0x100 + 384,
                         firmware_.begin() + 2 * 65536 + 0x100));
}

TEST_F(SyncRegionTest, DifferenceInTheFirstPieceStopsComparing) {
  sim::VirtualDrive& drive = AddDriveWithRegion(0x100, 300);
  std::vector<std::uint8_t> changed = firmware_;
  changed[2 * 65536 + 0x100] ^= 1;
  drive.LoadFirmware(changed);
  Ready();
  flash::SyncDriveRegion(ctx());
  const auto commands = Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "ReadChunk region 2 offset 100"), 1);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "ReadChunk region 2 offset 200"), 0);
  // The commands are the descriptor read, one compare read and three writes; the second compare
  // read is never sent.
  EXPECT_EQ(commands.size(), 2u + 3u);
}

TEST_F(SyncRegionTest, DescriptorsThatNameNothingUsableAreIgnored) {
  struct Case {
    const char* name;
    std::uint8_t signature0, segment;
    std::uint16_t start, length;
  };
  // 0xFF80 plus two 128-byte pieces reaches 0x10080, past the segment's end at 0x10000. Length 0
  // names nothing, signature 0x54 is not the 0x55 of a valid descriptor, and segment 8 lies beyond
  // the eight segments loaded.
  for (const Case c : {Case{"length 0", 0x55, 2, 0x100, 0}, Case{"wrong signature", 0x54, 2, 0x100, 300},
                       Case{"segment 8", 0x55, 8, 0x100, 300},
                       // The last 128-byte piece would pass the 64 KiB segment.
                       Case{"past the segment", 0x55, 2, 0xFF80, 0x81}}) {
    SCOPED_TRACE(c.name);
    UpdaterFixture fresh;
    sim::DriveConfig config;
    sim::RegionDescriptor region;
    region.signature0 = c.signature0;
    region.segment = c.segment;
    region.start = c.start;
    region.length = c.length;
    config.region = region;
    // The memory is 0xA5 throughout, so any descriptor that was taken would find a difference and
    // write.
    fresh.host.AddLetterDrive('D', config).LoadFirmware(std::vector<std::uint8_t>(8 * 65536, 0xA5));
    fresh.StartAtIdleWindow();
    // Drops the calls made while starting, so that only SyncDriveRegion's commands are checked.
    fresh.host.ForgetCalls();
    // An ignored descriptor still counts as success.
    EXPECT_TRUE(flash::SyncDriveRegion(*fresh.ctx));
    EXPECT_THAT(Describe(fresh.host.LetterDrive('D')->Commands()), ElementsAre("ReadAreaDescriptor"));
  }
}

TEST_F(SyncRegionTest, RegionEndingExactlyAtTheSegmentEndIsSynchronised) {
  // 0xFF80 + 0x80 is exactly 0x10000, the segment's end, so this region is taken. One compare read
  // and one 128-byte piece cover it.
  sim::VirtualDrive& drive = AddDriveWithRegion(0xFF80, 0x80);
  std::vector<std::uint8_t> changed = firmware_;
  changed[2 * 65536 + 0xFFF0] ^= 1;
  drive.LoadFirmware(changed);
  Ready();
  flash::SyncDriveRegion(ctx());
  EXPECT_THAT(Commands(), ElementsAre("ReadAreaDescriptor", "ReadChunk region 2 offset ff80",
                                      "WriteChunk region 2 offset ff80 length 128"));
}

TEST_F(SyncRegionTest, FailedCompareReadWritesNothing) {
  AddDriveWithRegion(0x100, 300).AddFault(SenseOn(kReadChunk, {3, 0x11, 0}));
  // A failing compare read still returns true but ends the synchronisation: no second read and no
  // write follow.
  ASSERT_TRUE(flash::SyncDriveRegion(Ready()));
  EXPECT_THAT(Commands(), ElementsAre("ReadAreaDescriptor", "ReadChunk region 2 offset 100"));
}

TEST_F(SyncRegionTest, DvdRomReaderIsComparedInItsDialect) {
  AddDriveWithRegion(0x100, 16, sim::DriveKind::kDvdRom);
  Ready();
  // Setting the flag after Ready means only the synchronisation treats the drive as a DVD-ROM
  // reader, which reads with its own command. The 16 bytes fit in one read.
  f_.state.DvdRomDrive = true;
  flash::SyncDriveRegion(ctx());
  EXPECT_THAT(Commands(), ElementsAre("ReadAreaDescriptor", "ReadChunkRom region 2 offset 100"));
}

TEST_F(SyncRegionTest, PlainPayloadIsWrittenAsStored) {
  // Scrambled 0x20 means stored plain: the stored bytes themselves are the image.
  sim::VirtualDrive& drive = AddDriveWithRegion(0x100, 128);
  Ready();
  f_.state.ActiveHeader.Scrambled = 0x20;
  flash::SyncDriveRegion(ctx());
  const auto stored = update::SegmentBytes(ctx(), 2);
  const auto region = Region2();
  EXPECT_TRUE(std::equal(region.begin() + 0x100, region.begin() + 0x180, stored.begin() + 0x100));
  // The descriptor read, one compare read and one write: the stored bytes differ from the carried
  // firmware the drive holds, so the 128-byte region is rewritten once.
  EXPECT_EQ(drive.Commands().size(), 3u);
}

}  // namespace
}  // namespace rendalo::testing
