// Verification: the ready wait's rules per host path and drive kind, and the read-back
// sum that decides the outcome.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "tests/flash/flash_fixture.h"
#include "tests/support/faults.h"
#include "tests/support/table_rows.h"

namespace rendalo::testing {
namespace {

using ::testing::ElementsAre;

// Adds a drive that already holds the carried firmware, so a verification can pass as well as
// fail.
class VerifyTest : public FlashTest {
 protected:
  // A drive that already holds the carried firmware.
  sim::VirtualDrive& AddFlashedDrive(Path path, sim::DriveConfig config = {}) {
    sim::VirtualDrive& drive = AddDrive(path, config);
    const std::vector<std::uint8_t> memory = f_.CarriedFirmwareMemory();
    // The drive's memory becomes the carried firmware, so its read-back sum equals the header
    // checksum.
    drive.LoadFirmware(memory);
    return drive;
  }
};

TEST_F(VerifyTest, DriveHoldingTheFirmwarePasses) {
  AddFlashedDrive(Path::kPassThrough);
  Ready();
  EXPECT_TRUE(flash::VerifyFirmware(ctx()));
  EXPECT_TRUE(Log().empty());
  // The first pause of the verification is 3000 ms.
  EXPECT_EQ(f_.clock.Pauses().front(), 3000u);
  // One read per 256 bytes of every segment.
  int reads = 0;
  for (const auto& c : Commands()) reads += c.rfind("ReadChunk ", 0) == 0 ? 1 : 0;
  int expected = 0;
  // A 300-byte segment takes (300 + 255) / 256 = 2 reads; the counts of all eight segments are
  // summed.
  for (int i = 0; i < 8; ++i) expected += (Header().SegmentLength[i] + 255) / 256;
  EXPECT_EQ(reads, expected);
}

TEST_F(VerifyTest, DifferentFirmwareFails) {
  AddDrive(Path::kPassThrough);  // still the old firmware
  Ready();
  EXPECT_FALSE(flash::VerifyFirmware(ctx()));
  EXPECT_THAT(Log(), ElementsAre("Err:Verify NG !!"));
}

TEST_F(VerifyTest, FailedReadFailsEvenWhenTheChecksumIsZero) {
  AddDrive(Path::kPassThrough).AddFault(SenseOn(kReadChunk, {3, 0x11, 0}, 5));
  Ready();
  // A zero checksum must not pass just because a failed read added nothing to the sum.
  f_.state.ActiveHeader.Checksum = 0;
  EXPECT_FALSE(flash::VerifyFirmware(ctx()));
  EXPECT_THAT(Log(), ElementsAre("Err:Verify NG !!"));
}

TEST_F(VerifyTest, FailedReadGivesNoSumAndStopsReading) {
  AddFlashedDrive(Path::kPassThrough).AddFault(SenseOn(kReadChunk, {3, 0x11, 0}, 2));
  Ready();
  EXPECT_FALSE(flash::ReadBackSum(ctx()).has_value());
  // Index 2 means reads 0 and 1 succeed and read 2 fails; with 3 commands in all, the read-back
  // stops at that failure.
  EXPECT_EQ(Commands().size(), 3u);
}

TEST_F(VerifyTest, PartialLastPieceAddsOnlyTheBytesInTheSegment) {
  sim::VirtualDrive& drive = AddDrive(Path::kPassThrough);
  // Region 0 holds 300 bytes of 1 followed by 0xFF up to byte 512; region 1, at byte 65536, holds
  // 16 bytes of 2.
  std::vector<std::uint8_t> memory(8 * 65536, 0);
  std::fill(memory.begin(), memory.begin() + 300, std::uint8_t{1});
  std::fill(memory.begin() + 300, memory.begin() + 512, std::uint8_t{0xFF});
  std::fill(memory.begin() + 65536, memory.begin() + 65536 + 16, std::uint8_t{2});
  drive.LoadFirmware(memory);
  Ready();
  image::TActiveHeader& header = f_.state.ActiveHeader;
  // Only the first two segments count, whatever the rest of the length table holds.
  header.SegmentCount = 2;
  header.SegmentLength[0] = 300;
  header.SegmentLength[1] = 16;

  const auto sum = flash::ReadBackSum(ctx());

  ASSERT_TRUE(sum.has_value());
  // The 0xFF bytes from 300 to 511 come back with the second piece of segment 0 but are not added:
  // 300 * 1 + 16 * 2 = 332.
  EXPECT_EQ(*sum, 300 * 1 + 16 * 2);
  EXPECT_THAT(Commands(), ElementsAre("ReadChunk region 0 offset 0", "ReadChunk region 0 offset 100",
                                      "ReadChunk region 1 offset 0"));
  // The bar's maximum is the length of the last segment read.
  EXPECT_EQ(f_.form.ProgressBar1.Max(), 16);
}

TEST_F(VerifyTest, DvdRomReaderIsReadInItsOwnDialect) {
  sim::DriveConfig config;
  config.kind = sim::DriveKind::kDvdRom;
  AddFlashedDrive(Path::kPassThrough, config);
  Ready();
  // The reader's kind is set directly, with no probe, so the read-back uses the DVD-ROM commands.
  f_.state.DvdRomDrive = true;
  EXPECT_TRUE(flash::VerifyFirmware(ctx()));
}

// Which drive states end the ready wait.
struct ReadyCase {
  const char* name;
  Path path;
  sim::Tray tray;
  // Sets ComboDrive before the wait; a combo drive's media status is not polled.
  bool combo;
  // Whether WaitDriveReady is expected to return true.
  bool ready;
};

class ReadyWaitTest : public VerifyTest, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(ReadyWaitTest, EndsOnlyWithTheTrayClosedAndNoMediumOrReady) {
  sim::DriveConfig config;
  config.tray = GetParam().tray;
  AddDrive(GetParam().path, config);
  Ready();
  f_.state.ComboDrive = GetParam().combo;

  EXPECT_EQ(flash::WaitDriveReady(ctx()), GetParam().ready);

  const auto commands = Commands();
  const bool media_polled = std::count(commands.begin(), commands.end(), "GetEventStatus") > 0;
  // GetEventStatus is sent only when the drive is not a combo.
  EXPECT_EQ(media_polled, !GetParam().combo);
  if (GetParam().ready) {
    EXPECT_EQ(f_.clock.Pauses().size(), 1u);
  } else {
    // A wait that never ends takes 300 pauses of 100 ms each (30000 ms), and lets messages through
    // after each one.
    EXPECT_EQ(f_.clock.Pauses().size(), 300u);
    EXPECT_EQ(f_.clock.PausedMs(), 30000u);
    EXPECT_EQ(f_.clock.ProcessCount(), 300u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReadyWaitTest,
    ::testing::Values(ReadyCase{"PassThroughNoMedium", Path::kPassThrough, sim::Tray::kClosedEmpty, false, true},
                      ReadyCase{"PassThroughDisc", Path::kPassThrough, sim::Tray::kClosedWithDisc, false, true},
                      ReadyCase{"PassThroughTrayOpen", Path::kPassThrough, sim::Tray::kOpen, false, false},
                      ReadyCase{"AspiNoMedium", Path::kAspi, sim::Tray::kClosedEmpty, false, true},
                      ReadyCase{"AspiTrayOpen", Path::kAspi, sim::Tray::kOpen, false, false},
                      ReadyCase{"ComboNoMedium", Path::kPassThrough, sim::Tray::kClosedEmpty, true, true},
                      // A combo drive's tray is not asked; the sense 2/3A/02 still counts.
                      ReadyCase{"ComboTrayOpen", Path::kPassThrough, sim::Tray::kOpen, true, true}),
    testing::RowName());

TEST_F(VerifyTest, BusyDriveIsNotReadyUntilItSettles) {
  AddDrive(Path::kPassThrough).SetBusyFor(5000);
  Ready();
  EXPECT_TRUE(flash::WaitDriveReady(ctx()));
  // Busy for 5000 ms with 100 ms pauses means at least 50 pauses before it reports ready.
  EXPECT_GE(f_.clock.Pauses().size(), 50u);
}

TEST_F(VerifyTest, ReadSenseAsksTheDriveOnlyOnAspiWithoutComboOrMarker) {
  struct Case {
    Path path;
    bool combo, marker, asks;
  };
  for (const Case c : {Case{Path::kPassThrough, false, false, false}, Case{Path::kAspi, false, false, true},
                       Case{Path::kAspi, true, false, false}, Case{Path::kAspi, false, true, false}}) {
    SCOPED_TRACE(::testing::Message() << PathName(c.path) << c.combo << c.marker);
    // A new fixture for each case, so drive state and flags from one case do not reach the next.
    UpdaterFixture fresh;
    if (c.path == Path::kAspi) fresh.UseAspi();
    if (c.path == Path::kAspi) {
      fresh.host.AddAspiDrive(0, 1, 0, {});
    } else {
      fresh.host.AddLetterDrive('D', {});
    }
    fresh.StartAtIdleWindow();
    fresh.state.ComboDrive = c.combo;
    fresh.state.DesignMarkerFound = c.marker;
    // Clears the calls made during start-up, so only the command ReadSense sends is counted.
    fresh.host.ForgetCalls();
    const drive::SenseTriple sense = flash::ReadSense(*fresh.ctx);
    sim::VirtualDrive& drive =
        c.path == Path::kAspi ? *fresh.host.AspiDrive(0, 1, 0) : *fresh.host.LetterDrive('D');
    EXPECT_EQ(drive.Commands().size(), c.asks ? 1u : 0u);
    if (c.asks) {
      // On ASPI, with no combo and no marker, the drive's own answer 2/3A/01 comes back.
      EXPECT_EQ(sense, (drive::SenseTriple{2, 0x3A, 1}));
    }
  }
}

}  // namespace
}  // namespace rendalo::testing
