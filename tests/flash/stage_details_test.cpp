// Details of the flash and verification stages that a trouble-free run does not show:
// the trigger's data bytes after a short last segment, the combo drive's cut lengths,
// the whole pause sequence of verification, the media reply kept across failing polls,
// the sense checks that skip REQUEST SENSE, and the sense key byte compared whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/flash/flash_fixture.h"
#include "tests/support/container_builder.h"
#include "tests/support/faults.h"

namespace rendalo::testing {
namespace {

using ::testing::ElementsAreArray;
using Bytes = std::vector<std::uint8_t>;

// Firmware bytes of a segment: distinct per segment, never zero. Byte 0 is the fixture
// key's seed offset, as every scrambled segment's first firmware byte must be.
Bytes SegmentOf(std::size_t length, std::uint8_t salt) {
  Bytes bytes(length);
  // Each byte is 1 + (i*13 + salt*29) mod 251, which lies in 1..251. For salt 1, byte 1 is 1 + 42
  // = 43. Because salts differ by a step of 29 mod 251, two salts give different bytes at every
  // index but 0.
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(1 + (i * 13 + salt * 29) % 251);
  if (!bytes.empty()) bytes[0] = kFixtureKey.SeedOffset;
  return bytes;
}

class StageTest : public FlashTest {
 protected:
  // Carries a scrambled container of the given firmware segments.
  void CarrySegments(const std::vector<Bytes>& segments) {
    ContainerBuilder builder;
    // The segments are built into one container and carried in two slots, scrambled with the
    // fixture key.
    builder.segments = segments;
    f_.CarrySlots(TwoSlots(builder.Build()), kFixtureKey);
  }
  // The DirOut data of every recorded command the predicate takes.
  template <typename Pred>
  std::vector<Bytes> OutData(Pred pred) {
    std::vector<Bytes> found;
    for (const auto& command : Drive().Commands()) {
      // Collects the data of each matching command, in the order the drive received them. Only
      // drives set to record out-data have any bytes here.
      if (pred(command.cdb)) found.push_back(command.data);
    }
    return found;
  }
};

// A vendor block write is opcode 0x5A with 0x38 in byte 2 and 0xA0 in byte 5. Byte 7 holds the
// block code the tests match on.
bool IsWriteBlock(const sim::Cdb& c) { return c[0] == 0x5A && c[2] == 0x38 && c[5] == 0xA0; }

// --- The trigger's 128 data bytes ------------------------------------------------------

struct TriggerDataRow {
  std::string name;
  std::vector<std::size_t> lengths;  // segment lengths
  bool combo;
  // Where each of the 128 trigger bytes comes from: segment index, or -1 for zero.
  std::vector<std::pair<int, std::size_t>> pieces;  // (segment or -1, byte count)
};

class TriggerData : public StageTest, public ::testing::WithParamInterface<TriggerDataRow> {};

TEST_P(TriggerData, AreTheFirst128BytesOfTheTransferBufferAfterTheLastSegment) {
  const TriggerDataRow& row = GetParam();
  std::vector<Bytes> segments;
  for (std::size_t i = 0; i < row.lengths.size(); ++i) {
    segments.push_back(SegmentOf(row.lengths[i], static_cast<std::uint8_t>(i + 1)));
  }
  CarrySegments(segments);
  AddDrive(Path::kPassThrough).SetRecordOutData(true);
  Ready();
  // Set after Ready, so the value overrides the probes' answer for this transfer only.
  f_.state.ComboDrive = row.combo;

  flash::TransferImage(ctx());

  // The trigger's block code is 0xE0 plus the segment count, for example 0xE2 for two segments or
  // 0xE4 for four.
  const std::uint8_t code = static_cast<std::uint8_t>(0xE0 + row.lengths.size());
  const auto triggers = OutData([&](const sim::Cdb& c) { return IsWriteBlock(c) && c[7] == code; });
  ASSERT_FALSE(triggers.empty());
  Bytes expected;
  // Each piece starts at the trigger byte where the previous one ended and takes the same offsets
  // from its segment. For {1, 64}, {0, 64}, bytes 0..63 are segment 1's and bytes 64..127 are
  // segment 0's bytes 64..127, left behind in the buffer.
  for (const auto& [segment, count] : row.pieces) {
    const std::size_t from = expected.size();
    for (std::size_t k = from; k < from + count; ++k) {
      expected.push_back(segment < 0 ? 0 : segments[static_cast<std::size_t>(segment)][k]);
    }
  }
  ASSERT_EQ(expected.size(), 128u);
  EXPECT_THAT(triggers.front(), ElementsAreArray(expected));
}

// A last segment of 128 bytes or more fills the trigger alone. 8 bytes after three segments leave
// bytes 8..127 of segment 2, not segment 1, because only the segment just before stays behind it.
// A combo drive gets zeros there instead.
INSTANTIATE_TEST_SUITE_P(
    LastSegments, TriggerData,
    ::testing::Values(
        TriggerDataRow{"LongLastSegment", {0x400, 0x300}, false, {{1, 128}}},
        TriggerDataRow{"LastSegmentOf64BytesKeepsTheSegmentBeforeBehindIt", {0x400, 0x40}, false,
                       {{1, 64}, {0, 64}}},
        TriggerDataRow{"LastSegmentOf8BytesAfterThree", {0x200, 0x300, 0x100, 0x8}, false,
                       {{3, 8}, {2, 120}}},
        TriggerDataRow{"ComboDriveZeroFillsBehindAShortLastSegment", {0x400, 0x40}, true,
                       {{1, 64}, {-1, 64}}}),
    [](const auto& tc) { return tc.param.name; });

// --- A combo drive's fixed transfer lengths cut a longer segment -----------------------

struct ComboCutRow {
  std::string name;
  std::size_t long_index;
  std::size_t long_length;
  // long_index and long_length name the one long segment; sent is the byte count its single write
  // must carry.
  std::uint32_t sent;
};

class ComboCut : public StageTest, public ::testing::WithParamInterface<ComboCutRow> {};

TEST_P(ComboCut, SendsOnlyTheFixedLengthOfTheSegment) {
  const ComboCutRow& row = GetParam();
  std::vector<Bytes> segments;
  for (std::size_t i = 0; i < 3; ++i) {
    // Three segments of 0x200 bytes, except the one made long.
    segments.push_back(SegmentOf(i == row.long_index ? row.long_length : 0x200, static_cast<std::uint8_t>(i + 7)));
  }
  CarrySegments(segments);
  AddDrive(Path::kPassThrough).SetRecordOutData(true);
  Ready();
  f_.state.ComboDrive = true;

  flash::TransferImage(ctx());

  // A block code equal to the segment index picks that segment's write.
  const auto writes = OutData([&](const sim::Cdb& c) { return IsWriteBlock(c) && c[7] == row.long_index; });
  ASSERT_EQ(writes.size(), 1u);
  ASSERT_EQ(writes[0].size(), row.sent);
  const Bytes& firmware = segments[row.long_index];
  // The sent bytes are the segment's first bytes. (A segment 1 this long needs no probe,
  // so no drive bytes replace any of them.)
  EXPECT_TRUE(std::equal(firmware.begin(), firmware.begin() + row.sent, writes[0].begin()));
}

// Segments 1 and 2 are cut to 61440 (0xF000) bytes, even at 61448, only 8 bytes over. Segment 0 is
// cut to 65534 (0xFFFE), one byte short of its 65535.
INSTANTIATE_TEST_SUITE_P(
    Segments, ComboCut,
    ::testing::Values(ComboCutRow{"SegmentOneOf65280Bytes", 1, 0xFF00, 61440},
                      ComboCutRow{"SegmentOneOf61448Bytes", 1, 61448, 61440},
                      ComboCutRow{"SegmentTwoOf65528Bytes", 2, 0xFFF8, 61440},
                      ComboCutRow{"SegmentZeroOf65535Bytes", 0, 0xFFFF, 65534}),
    [](const auto& tc) { return tc.param.name; });

// --- Verification's pauses in full -----------------------------------------------------

struct PauseRow {
  std::string name;
  std::uint32_t busy_ms;  // after the first 3000 ms pause
  sim::Tray tray;
  int polls;
  bool second_pause;
};

class VerifyPauses : public StageTest, public ::testing::WithParamInterface<PauseRow> {};

TEST_P(VerifyPauses, AreThreeSecondsThePollsAndThreeSecondsMore) {
  const PauseRow& row = GetParam();
  sim::DriveConfig config;
  config.tray = row.tray;
  sim::VirtualDrive& drive = AddDrive(Path::kPassThrough, config);
  drive.LoadFirmware(f_.CarriedFirmwareMemory());
  Ready();
  // Busy time counts from now, so it outlasts the first 3000 ms pause by busy_ms. For example, 450
  // ms needs five 100 ms pauses, 500 ms in all, before the drive is found ready.
  if (row.busy_ms > 0) drive.SetBusyFor(3000 + row.busy_ms);

  flash::VerifyFirmware(ctx());

  // The expected pauses: 3000 ms, then one 100 ms pause per poll, then 3000 ms more only when the
  // drive came back.
  std::vector<std::uint32_t> expected{3000};
  expected.insert(expected.end(), static_cast<std::size_t>(row.polls), 100u);
  if (row.second_pause) expected.push_back(3000);
  EXPECT_THAT(f_.clock.Pauses(), ElementsAreArray(expected));
}

// With the tray open the drive never becomes ready: 300 polls of 100 ms, 30 s in all, and no
// second pause.
INSTANTIATE_TEST_SUITE_P(
    Drives, VerifyPauses,
    ::testing::Values(PauseRow{"ReadyAtTheFirstPoll", 0, sim::Tray::kClosedEmpty, 1, true},
                      PauseRow{"BusyForFourPolls", 450, sim::Tray::kClosedEmpty, 5, true},
                      PauseRow{"NeverReadyWithTheTrayOpen", 0, sim::Tray::kOpen, 300, false}),
    [](const auto& tc) { return tc.param.name; });

// --- The media reply outlives a failing poll -------------------------------------------

struct MediaRow {
  std::string name;
  int answered_polls;  // GET EVENT STATUS answers this often, then fails for good
  bool ready;
  int polls;
};

class MediaReply : public StageTest, public ::testing::WithParamInterface<MediaRow> {};

TEST_P(MediaReply, KeepsItsLastContentsWhenAPollFails) {
  sim::DriveConfig config;
  config.tray = sim::Tray::kOpen;
  sim::VirtualDrive& drive = AddDrive(Path::kPassThrough, config);
  // A negative count adds no fault, so the drive answers every poll.
  if (GetParam().answered_polls >= 0) {
    // GET EVENT STATUS (0x4A) answers answered_polls times, then fails with 5/24/0 for good.
    drive.AddFault(SenseOn(sim::Opcode(0x4A), {0x05, 0x24, 0x00}, GetParam().answered_polls, -1));
  }
  Ready();

  EXPECT_EQ(flash::WaitDriveReady(ctx()), GetParam().ready);

  const auto commands = Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "GetEventStatus"), GetParam().polls);
  // One pause per poll, so the pause count equals the poll count.
  EXPECT_EQ(static_cast<int>(f_.clock.Pauses().size()), GetParam().polls);
}

// A failing poll leaves the last reply in place: once the tray has been reported open, later
// failures still read as open, and the wait runs all 300 polls.
INSTANTIATE_TEST_SUITE_P(
    Polls, MediaReply,
    ::testing::Values(MediaRow{"OpenTrayAnsweredEveryPoll", -1, false, 300},
                      MediaRow{"OpenTrayThenEveryPollFails", 1, false, 300},
                      MediaRow{"OpenTrayAnsweredTwiceThenFails", 2, false, 300},
                      // A reply never came: the zeroed buffer reads as a closed tray.
                      MediaRow{"EveryPollFailsFromTheFirst", 0, true, 1}),
    [](const auto& tc) { return tc.param.name; });

// --- ASPI post-trigger check: REQUEST SENSE only without combo and marker ---------------

struct AspiCheckRow {
  std::string name;
  bool combo, marker;
  std::vector<std::string> after_trigger;
};

class AspiPostTrigger : public StageTest, public ::testing::WithParamInterface<AspiCheckRow> {};

TEST_P(AspiPostTrigger, AsksForSenseOnlyWithoutComboAndMarker) {
  // On the ASPI path, the check after the trigger depends on the combo and marker flags.
  AddDrive(Path::kAspi);
  Ready();
  f_.state.ComboDrive = GetParam().combo;
  f_.state.DesignMarkerFound = GetParam().marker;

  ASSERT_TRUE(flash::TransferImage(ctx()));

  const auto commands = Commands();
  // Finds the trigger write by its description in the recorded command list.
  const auto trigger = std::find_if(commands.begin(), commands.end(), [](const std::string& c) {
    return c.find("block e8 length 128") != std::string::npos;
  });
  ASSERT_NE(trigger, commands.end());
  const std::vector<std::string> after(trigger + 1, commands.end());
  // Compares the commands after the trigger, with runs of TestUnitReady folded as the rows'
  // "TestUnitReady ..." entries show. Only with neither flag does a RequestSense appear between
  // them.
  EXPECT_THAT(FoldRepeats(after, "TestUnitReady"), ElementsAreArray(GetParam().after_trigger));
}

INSTANTIATE_TEST_SUITE_P(
    Flags, AspiPostTrigger,
    ::testing::Values(AspiCheckRow{"Neither", false, false, {"TestUnitReady", "RequestSense", "TestUnitReady ..."}},
                      AspiCheckRow{"Combo", true, false, {"TestUnitReady ..."}},
                      AspiCheckRow{"DesignMarkerFound", false, true, {"TestUnitReady ..."}},
                      AspiCheckRow{"ComboAndMarker", true, true, {"TestUnitReady ..."}}),
    [](const auto& tc) { return tc.param.name; });

// --- The sense key byte is compared whole ----------------------------------------------

enum class Stage { kTriggerRetry, kPostTrigger, kCompletionWait, kReadyWait };

struct SenseByteRow {
  std::string name;
  Stage stage;
  Path path;
  sim::Sense sense;
  bool passes;  // retried / accepted / back / ready
};

class WholeSenseKeyByte : public StageTest, public ::testing::WithParamInterface<SenseByteRow> {};

TEST_P(WholeSenseKeyByte, FlagBitsMakeAnotherKey) {
  const SenseByteRow& row = GetParam();
  sim::VirtualDrive& drive = AddDrive(row.path);
  switch (row.stage) {
    case Stage::kTriggerRetry:
      // The fault skips 8 block writes and falls on the next one. Passing means the trigger goes
      // out a second time.
      drive.AddFault(SenseOn(kWriteBlock, row.sense, 8));
      break;
    case Stage::kPostTrigger:
      drive.AddFault(StatusOn(kWriteBlock, 0, 8));
      // The row's sense comes back on TEST UNIT READY after the trigger, and the transfer's result
      // shows whether it was accepted.
      drive.AddFault(SenseOn(kTestUnitReady, row.sense));
      break;
    case Stage::kCompletionWait:
      drive.AddFault(StatusOn(kWriteBlock, 0, 8));
      // The first TEST UNIT READY passes and every later one returns the row's sense, so the
      // completion wait keeps judging that sense.
      drive.AddFault(SenseOn(kTestUnitReady, row.sense, 1, -1));
      break;
    case Stage::kReadyWait:
      // Every TEST UNIT READY returns the row's sense from the first on.
      drive.AddFault(SenseOn(kTestUnitReady, row.sense, 0, -1));
      break;
  }
  Ready();

  bool passes = false;
  if (row.stage == Stage::kReadyWait) {
    passes = flash::WaitDriveReady(ctx());
  } else if (row.stage == Stage::kTriggerRetry) {
    flash::TransferImage(ctx());
    const auto commands = Commands();
    passes = std::count_if(commands.begin(), commands.end(), [](const std::string& c) {
               return c.find("block e8 length 128") != std::string::npos;
             }) == 2;
  } else {
    passes = flash::TransferImage(ctx());
  }
  EXPECT_EQ(passes, row.passes);
}

// In each pair the key byte differs only in its high bits: 0x25 is 0x05 with 0x20 set, and 0xA2 is
// 0x02 with 0x80 and 0x20 set. Because the outcome flips, the whole byte is compared rather than
// its low four bits.
INSTANTIATE_TEST_SUITE_P(
    Stages, WholeSenseKeyByte,
    ::testing::Values(
        SenseByteRow{"RetryAfterKey05", Stage::kTriggerRetry, Path::kPassThrough, {0x05, 0x24, 0}, true},
        SenseByteRow{"NoRetryAfterKeyByte25", Stage::kTriggerRetry, Path::kPassThrough, {0x25, 0x24, 0}, false},
        SenseByteRow{"AspiNoRetryAfterKeyByte85", Stage::kTriggerRetry, Path::kAspi, {0x85, 0x24, 0}, false},
        SenseByteRow{"PostTriggerKey05Refused", Stage::kPostTrigger, Path::kPassThrough, {0x05, 0x29, 0}, false},
        SenseByteRow{"PostTriggerKeyByte25WithResetAccepted", Stage::kPostTrigger, Path::kPassThrough,
                     {0x25, 0x29, 0}, true},
        SenseByteRow{"PostTriggerKey02Accepted", Stage::kPostTrigger, Path::kPassThrough, {0x02, 0x04, 1}, true},
        SenseByteRow{"PostTriggerKeyByte22Refused", Stage::kPostTrigger, Path::kPassThrough, {0x22, 0x04, 1}, false},
        SenseByteRow{"PostTriggerKeyByte26Refused", Stage::kPostTrigger, Path::kPassThrough, {0x26, 0x30, 0}, false},
        SenseByteRow{"AspiPostTriggerKey05Refused", Stage::kPostTrigger, Path::kAspi, {0x05, 0x26, 1}, false},
        SenseByteRow{"AspiPostTriggerKeyByte25Accepted", Stage::kPostTrigger, Path::kAspi, {0x25, 0x26, 1}, true},
        SenseByteRow{"CompletionKey02NoMediumIsBack", Stage::kCompletionWait, Path::kPassThrough,
                     {0x02, 0x3A, 0}, true},
        SenseByteRow{"CompletionKeyByte22NoMediumTimesOut", Stage::kCompletionWait, Path::kPassThrough,
                     {0x22, 0x3A, 0}, false},
        SenseByteRow{"ReadyKey02NoMedium", Stage::kReadyWait, Path::kPassThrough, {0x02, 0x3A, 0}, true},
        SenseByteRow{"NotReadyKeyByte22NoMedium", Stage::kReadyWait, Path::kPassThrough, {0x22, 0x3A, 0}, false},
        SenseByteRow{"NotReadyKeyByte20", Stage::kReadyWait, Path::kPassThrough, {0x20, 0x00, 0}, false},
        SenseByteRow{"NotReadyKeyByteA2NoMedium", Stage::kReadyWait, Path::kPassThrough, {0xA2, 0x3A, 1}, false}),
    [](const auto& tc) { return tc.param.name; });

}  // namespace
}  // namespace rendalo::testing
