// The flash stage: segment transfer, trigger and its retries, the post-trigger check,
// the completion wait, and the auto-insert switch around it.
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

// Describe() output expected for the segment phase: eight segment writes, with the probe read
// placed between block 0 and block 1. Its size (nine) is used throughout as the index of the first
// trigger command.
const std::vector<std::string> kSegmentWrites = {
    "WriteBlock mode 5 block 0 length 55856 param 0",
    "ReadChunk region 1 offset e000",
    "WriteBlock mode 5 block 1 length 45216 param 0",
    "WriteBlock mode 5 block 2 length 56480 param 0",
    "WriteBlock mode 5 block 3 length 50976 param 0",
    "WriteBlock mode 5 block 4 length 59376 param 0",
    "WriteBlock mode 5 block 5 length 56560 param 0",
    "WriteBlock mode 5 block 6 length 29840 param 0",
    "WriteBlock mode 5 block 7 length 65344 param 0",
};

// Takes the first vector by value and appends to that copy, so the caller's vector is left
// unchanged.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The commands from the trigger on, polls folded.
std::vector<std::string> AfterSegments(const std::vector<std::string>& commands) {
  // Clamping with std::min makes a command list shorter than the segment phase give an empty tail
  // instead of an iterator past end().
  std::vector<std::string> rest(commands.begin() + std::min(commands.size(), kSegmentWrites.size()),
                                commands.end());
  // The expectations in this file write a folded poll run as "TestUnitReady ...".
  return FoldRepeats(rest, "TestUnitReady");
}

// Shared fixture for every transfer test. All the parameterised suites below derive from it, so
// they get AddDrive, Ready, Commands and Log.
class TransferTest : public FlashTest {};

// A clean run of the whole stage over the pass-through path, with no faults injected, checks the
// command order, the pauses, the log and the drive's single commit.
TEST_F(TransferTest, TroubleFreeRunOnPassThroughSendsTheCommandsInOrder) {
  AddDrive(Path::kPassThrough);
  Ready();

  ASSERT_TRUE(flash::FlashFirmware(ctx()));

  // The eight segment writes and the probe come first, then the mode-4 trigger, and then the run
  // of readiness polls, which FoldRepeats collapses into the one "TestUnitReady ..." entry.
  EXPECT_THAT(FoldRepeats(Commands(), "TestUnitReady"),
              ElementsAreArray(Concat(kSegmentWrites, {"WriteBlock mode 4 block e8 length 128 param a6bf",
                                                       "TestUnitReady ..."})));
  // At least three pauses are needed so that the 2000 ms pause, the 3000 ms pause after the
  // trigger and the first one-second poll pause can all be indexed.
  ASSERT_GE(f_.clock.Pauses().size(), 3u);
  EXPECT_EQ(f_.clock.Pauses()[0], 2000u);
  EXPECT_EQ(f_.clock.Pauses()[1], 3000u);
  EXPECT_TRUE(std::all_of(f_.clock.Pauses().begin() + 2, f_.clock.Pauses().end(),
                          [](std::uint32_t ms) { return ms == 1000; }));
  EXPECT_THAT(Log(), ElementsAre("Flashing .."));
  // One commit, plus a sum over the segment lengths that equals the header checksum, shows that
  // the drive took in the whole image exactly once.
  EXPECT_EQ(Drive().Commits(), 1);
  EXPECT_EQ(Drive().FirmwareSum(Header().SegmentLength), Header().Checksum);
}

// On the ASPI path the post-trigger check also asks for sense, unless the drive is a
// combo drive or the firmware carries the design marker.
struct AspiOrderCase {
  // from_trigger holds the expected commands from the trigger to the end, with polls folded. The
  // three flags are copied into the updater state before the transfer.
  const char* name;
  bool dvd_writer, family_w_high, combo;
  std::vector<std::string> from_trigger;
};

class AspiCommandOrderTest : public TransferTest, public ::testing::WithParamInterface<AspiOrderCase> {};

TEST_P(AspiCommandOrderTest, TroubleFreeRunSendsTheCommandsInOrder) {
  AddDrive(Path::kAspi);
  Ready();
  f_.state.DvdWriterDrive = GetParam().dvd_writer;
  f_.state.FamilyWHigh = GetParam().family_w_high;
  f_.state.ComboDrive = GetParam().combo;

  ASSERT_TRUE(flash::TransferImage(ctx()));

  const auto commands = Commands();
  // The trigger is found by content rather than by position, because the combo row writes segments
  // with other lengths and its commands before the trigger are not compared.
  const auto trigger = std::find_if(commands.begin(), commands.end(), [](const std::string& c) {
    return c.find("block e8") != std::string::npos;
  });
  ASSERT_NE(trigger, commands.end());
  EXPECT_THAT(FoldRepeats({trigger, commands.end()}, "TestUnitReady"),
              ElementsAreArray(GetParam().from_trigger));
  // Combo drives pad their segments (see ComboDrivePadsSegments...), so only the other rows are
  // checked against kSegmentWrites.
  if (!GetParam().combo) {
    EXPECT_THAT(std::vector<std::string>(commands.begin(), trigger), ElementsAreArray(kSegmentWrites));
  }
}

// Both flags switch the trigger to mode 5. Only the combo flag drops the RequestSense that
// otherwise follows the first TestUnitReady after the trigger.
INSTANTIATE_TEST_SUITE_P(
    ByFlags, AspiCommandOrderTest,
    ::testing::Values(
        AspiOrderCase{"NoFlags", false, false, false,
                      {"WriteBlock mode 4 block e8 length 128 param a6bf", "TestUnitReady", "RequestSense",
                       "TestUnitReady ..."}},
        AspiOrderCase{"DvdWriter", true, false, false,
                      {"WriteBlock mode 5 block e8 length 128 param a6bf", "TestUnitReady", "RequestSense",
                       "TestUnitReady ..."}},
        AspiOrderCase{"FamilyWHigh", false, true, false,
                      {"WriteBlock mode 5 block e8 length 128 param a6bf", "TestUnitReady", "RequestSense",
                       "TestUnitReady ..."}},
        AspiOrderCase{"Combo", false, false, true,
                      {"WriteBlock mode 4 block e8 length 128 param a6bf", "TestUnitReady ..."}}),
    testing::RowName());

// The recorded positions are a reset to 0, a jump to 20, then one step of 10 for each of the eight
// segments from 10 to 80, and finally 70 and 80 again.
TEST_F(TransferTest, ProgressRunsFromTwentyThroughTheSegmentsToEighty) {
  AddDrive(Path::kPassThrough);
  Ready();
  std::vector<int> positions;
  // Every position the stage sets is captured in order, so regressions as well as increases are
  // checked.
  f_.form.ProgressBar1.on_position = [&](int p) { positions.push_back(p); };

  ASSERT_TRUE(flash::FlashFirmware(ctx()));

  EXPECT_THAT(positions, ElementsAre(0, 20, 10, 20, 30, 40, 50, 60, 70, 80, 70, 80));
  EXPECT_EQ(f_.form.ProgressBar1.Min(), 0);
  EXPECT_EQ(f_.form.ProgressBar1.Max(), 100);
}

// The first trigger and the pause after it, per host path and drive flags.
struct TriggerCase {
  // pauses_after lists the pauses that follow the fixed 2000 ms first pause. Only as many pauses
  // as it lists are compared.
  const char* name;
  Path path;
  bool dvd_writer;
  bool family_w_high;
  std::string trigger;
  std::vector<std::uint32_t> pauses_after;
};

class FirstTriggerTest : public TransferTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(FirstTriggerTest, UsesTheModeAndPauseOfItsPathAndFlags) {
  AddDrive(GetParam().path);
  Ready();
  f_.state.DvdWriterDrive = GetParam().dvd_writer;
  f_.state.FamilyWHigh = GetParam().family_w_high;

  ASSERT_TRUE(flash::TransferImage(ctx()));

  const auto commands = Commands();
  ASSERT_GT(commands.size(), kSegmentWrites.size());
  // Index nine is the first command after the eight segment writes and the probe, which makes it
  // the first trigger.
  EXPECT_EQ(commands[kSegmentWrites.size()], GetParam().trigger);
  const auto& pauses = f_.clock.Pauses();
  ASSERT_GE(pauses.size(), 1 + GetParam().pauses_after.size());
  // Every row expects the same 2000 ms first pause, whatever the path or flags.
  EXPECT_EQ(pauses[0], 2000u);
  for (std::size_t i = 0; i < GetParam().pauses_after.size(); ++i) {
    EXPECT_EQ(pauses[1 + i], GetParam().pauses_after[i]) << "pause " << i;
  }
}

// Pass-through always uses mode 4 and a 3000 ms pause, whatever the flags. On ASPI the DVD-writer
// flag takes precedence over FamilyWHigh and gives two 25000 ms pauses. FamilyWHigh alone gives
// one 30000 ms pause, and neither flag falls back to mode 4 and 3000 ms.
INSTANTIATE_TEST_SUITE_P(
    ByPathAndFlags, FirstTriggerTest,
    ::testing::Values(
        TriggerCase{"PassThrough", Path::kPassThrough, false, false,
                    "WriteBlock mode 4 block e8 length 128 param a6bf", {3000}},
        TriggerCase{"PassThroughIgnoresFlags", Path::kPassThrough, true, true,
                    "WriteBlock mode 4 block e8 length 128 param a6bf", {3000}},
        TriggerCase{"AspiDvdWriter", Path::kAspi, true, false,
                    "WriteBlock mode 5 block e8 length 128 param a6bf", {25000, 25000}},
        TriggerCase{"AspiDvdWriterBeatsFamily", Path::kAspi, true, true,
                    "WriteBlock mode 5 block e8 length 128 param a6bf", {25000, 25000}},
        TriggerCase{"AspiFamilyWHigh", Path::kAspi, false, true,
                    "WriteBlock mode 5 block e8 length 128 param a6bf", {30000}},
        TriggerCase{"AspiOther", Path::kAspi, false, false,
                    "WriteBlock mode 4 block e8 length 128 param a6bf", {3000}}),
    testing::RowName());

// Retries of a refused trigger.
struct RetryCase {
  const char* name;
  Path path;
  sim::TriggerQuirk quirk;
  bool marker_check_model;
  std::vector<std::string> from_trigger;  // commands from the first trigger to the first poll
  std::vector<std::uint32_t> pauses_after;
};

class TriggerRetryTest : public TransferTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(TriggerRetryTest, RetriesAsThePathPrescribes) {
  sim::DriveConfig config;
  // The quirk makes the simulated drive refuse triggers in a set way, so the retry path runs
  // without hand-built faults.
  config.trigger_quirk = GetParam().quirk;
  AddDrive(GetParam().path, config);
  Ready();
  f_.state.MarkerCheckModel = GetParam().marker_check_model;

  ASSERT_TRUE(flash::TransferImage(ctx()));

  const auto commands = Commands();
  // The tail is clamped to whatever is available, so a run that sends too few commands fails the
  // ElementsAreArray match with a readable diff instead of reading past the end.
  const std::vector<std::string> tail(commands.begin() + kSegmentWrites.size(),
                                      commands.begin() + kSegmentWrites.size() +
                                          std::min(commands.size() - kSegmentWrites.size(),
                                                   GetParam().from_trigger.size()));
  EXPECT_THAT(tail, ElementsAreArray(GetParam().from_trigger));
  const auto& pauses = f_.clock.Pauses();
  ASSERT_GE(pauses.size(), 1 + GetParam().pauses_after.size());
  // pauses[0], the fixed 2000 ms pause before the trigger, is skipped. Comparison starts with the
  // pause after the first trigger.
  for (std::size_t i = 0; i < GetParam().pauses_after.size(); ++i) {
    EXPECT_EQ(pauses[1 + i], GetParam().pauses_after[i]) << "pause " << i;
  }
  // However many triggers were sent, the drive must have committed exactly once.
  EXPECT_EQ(Drive().Commits(), 1);
}

const std::string kFirst4 = "WriteBlock mode 4 block e8 length 128 param a6bf";
const std::string kRetry5 = "WriteBlock mode 5 block e8 length 128 param a6bf";
// The third trigger addresses block f8, unlike the two e8 triggers before it.
const std::string kThird = "WriteBlock mode 5 block f8 length 128 param a6bf";

// Pass-through resends the trigger in mode 5 straight away and then waits 15000 ms, or 1000 ms
// when a third trigger follows. ASPI polls between triggers and waits 12000 ms, or 10000 ms for
// the marker-check model.
INSTANTIATE_TEST_SUITE_P(
    Quirks, TriggerRetryTest,
    ::testing::Values(
        RetryCase{"PassThroughRetryAccepted", Path::kPassThrough, sim::TriggerQuirk::kFirstTriggerRefused, false,
                  {kFirst4, kRetry5, "TestUnitReady"}, {3000, 15000}},
        RetryCase{"PassThroughThirdTrigger", Path::kPassThrough,
                  sim::TriggerQuirk::kRetryParameterLengthError, false,
                  {kFirst4, kRetry5, "TestUnitReady", kThird, "TestUnitReady"}, {3000, 1000}},
        RetryCase{"AspiRetryAccepted", Path::kAspi, sim::TriggerQuirk::kFirstTriggerRefused, false,
                  {kFirst4, "TestUnitReady", kRetry5, "TestUnitReady"}, {3000, 12000}},
        RetryCase{"AspiThirdTrigger", Path::kAspi, sim::TriggerQuirk::kRetryParameterLengthError, false,
                  {kFirst4, "TestUnitReady", kRetry5, "TestUnitReady", kThird, "TestUnitReady"},
                  {3000, 12000}},
        RetryCase{"AspiMarkerCheckModelWaitsLess", Path::kAspi,
                  sim::TriggerQuirk::kRetryParameterLengthError, true,
                  {kFirst4, "TestUnitReady", kRetry5, "TestUnitReady", kThird, "TestUnitReady"},
                  {3000, 10000}}),
    testing::RowName());

TEST_F(TransferTest, FirstTriggerRefusedWithAnotherSenseKeyIsNotRetried) {
  // The eight segment writes come before the trigger, so a fault aimed past them reaches the
  // trigger. The NOT READY sense used here is not one that the retry logic answers with a second
  // trigger.
  AddDrive(Path::kPassThrough).AddFault(SenseOn(kWriteBlock, {0x02, 0x04, 0x01}, 8));
  Ready();
  // The result is ignored; only the commands that follow the refused trigger matter here.
  flash::TransferImage(ctx());
  const auto commands = Commands();
  ASSERT_GT(commands.size(), kSegmentWrites.size() + 1);
  EXPECT_EQ(commands[kSegmentWrites.size()], kFirst4);
  // A poll rather than kRetry5 straight after the first trigger shows that no retry was sent.
  EXPECT_EQ(commands[kSegmentWrites.size() + 1], "TestUnitReady");
}

// The post-trigger check: which sense after the trigger ends the stage.
struct PostTriggerCase {
  const char* name;
  Path path;
  sim::Sense sense;
  bool accepted;
  std::string failure_line;
};

class PostTriggerTest : public TransferTest, public ::testing::WithParamInterface<PostTriggerCase> {};

TEST_P(PostTriggerTest, AcceptsOrRefusesBySense) {
  // The trigger answers GOOD without reaching the drive's logic, so only the injected
  // sense of the next command decides.
  sim::VirtualDrive& drive = AddDrive(GetParam().path);
  // The eight segment writes come before the trigger, so this status fault lands on the trigger.
  drive.AddFault(StatusOn(kWriteBlock, 0, 8));
  drive.AddFault(SenseOn(kTestUnitReady, GetParam().sense));
  Ready();

  EXPECT_EQ(flash::TransferImage(ctx()), GetParam().accepted);

  if (GetParam().accepted) {
    EXPECT_TRUE(Log().empty());
  } else {
    // A refusal logs the sense line first and then the generic flash failure line. An accepted
    // sense logs nothing.
    EXPECT_THAT(Log(), ElementsAre(GetParam().failure_line, "Err:Flash Fail."));
  }
}

// Pass-through refuses on the illegal-request sense 5/24/0 and on the medium error 3/11/5, and
// lets the other listed senses through. ASPI refuses only when the illegal request carries a
// nonzero qualifier. Pass-through failure lines end in "(01)", while ASPI lines do not.
INSTANTIATE_TEST_SUITE_P(
    Rows, PostTriggerTest,
    ::testing::Values(
        PostTriggerCase{"PassThroughIllegalRequest", Path::kPassThrough, {5, 0x24, 0}, false,
                        "Status:1;SenseCode:5 : 24 : 0 (01);"},
        PostTriggerCase{"PassThroughNotReady", Path::kPassThrough, {2, 0x04, 1}, true, ""},
        PostTriggerCase{"PassThroughUnitAttention", Path::kPassThrough, {6, 0x29, 0}, true, ""},
        PostTriggerCase{"PassThroughMediumErrorWithReset", Path::kPassThrough, {3, 0x29, 0}, true, ""},
        PostTriggerCase{"PassThroughHardwareErrorWithMediumChange", Path::kPassThrough, {4, 0x28, 0}, true, ""},
        PostTriggerCase{"PassThroughMediumError", Path::kPassThrough, {3, 0x11, 5}, false,
                        "Status:1;SenseCode:3 : 11 : 5 (01);"},
        PostTriggerCase{"AspiIllegalRequestWithQualifier", Path::kAspi, {5, 0x26, 1}, false,
                        "Status:1;SenseCode:5 : 26 : 1;"},
        PostTriggerCase{"AspiIllegalRequestWithoutQualifier", Path::kAspi, {5, 0x24, 0}, true, ""},
        PostTriggerCase{"AspiMediumError", Path::kAspi, {3, 0x11, 5}, true, ""}),
    testing::RowName());

TEST_F(TransferTest, AspiCheckAsksForSenseUnlessComboOrMarker) {
  // A fresh fixture is built on each pass, so the drive, its faults and its recorded calls from
  // the first pass cannot affect the second.
  for (const bool combo : {false, true}) {
    SCOPED_TRACE(combo);
    UpdaterFixture fresh;
    fresh.UseAspi();
    fresh.host.AddAspiDrive(0, 1, 0, {}).AddFault(StatusOn(kWriteBlock, 0, 8));
    fresh.StartAtIdleWindow();
    fresh.state.ComboDrive = combo;
    // Calls made while reaching the idle window are dropped, so the recorded commands start with
    // the transfer.
    fresh.host.ForgetCalls();
    flash::TransferImage(*fresh.ctx);
    const auto commands = Describe(fresh.host.AspiDrive(0, 1, 0)->Commands());
    // For a combo drive the padded segments do not match kSegmentWrites, so the search starts at
    // the beginning. Otherwise it skips the nine known entries.
    const std::size_t first = combo ? 0 : kSegmentWrites.size();  // combo: other lengths
    const auto trigger = std::find_if(commands.begin() + first, commands.end(), [](const auto& c) {
      return c.find("block e8") != std::string::npos;
    });
    ASSERT_NE(trigger, commands.end());
    // The trigger must be followed by at least two commands, so that both dereferences below stay
    // in range.
    ASSERT_GE(commands.end() - trigger, 3);
    EXPECT_EQ(*(trigger + 1), "TestUnitReady");
    // The command after the first poll is a RequestSense exactly when the drive is not a combo
    // drive.
    EXPECT_EQ(*(trigger + 2) == "RequestSense", !combo);
  }
}

// The completion wait: ready at 120 seconds is in time, still busy at 121 is not.
struct WaitCase {
  const char* name;
  Path path;
  // One of these answers is used up by the post-trigger check before the completion wait starts
  // polling.
  int busy_polls;  // TEST UNIT READY answers "becoming ready" this often after the trigger
  bool in_time;
  std::string timeout_line;
};

class CompletionWaitTest : public TransferTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(CompletionWaitTest, CountsWholeSecondsAndGivesUpAfterOneHundredTwenty) {
  sim::VirtualDrive& drive = AddDrive(GetParam().path);
  drive.AddFault(StatusOn(kWriteBlock, 0, 8));
  // The StatusOn fault makes the trigger answer GOOD. The SenseOn fault keeps the drive reporting
  // "becoming ready" for busy_polls answers after that.
  drive.AddFault(SenseOn(kTestUnitReady, {2, 0x04, 1}, 0, GetParam().busy_polls));
  drive.SetTray(sim::Tray::kClosedWithDisc);
  Ready();

  EXPECT_EQ(flash::TransferImage(ctx()), GetParam().in_time);

  if (GetParam().in_time) {
    EXPECT_TRUE(Log().empty());
  } else {
    // ASPI reports the timeout with an extra "Status:2;" before the same sense line that
    // pass-through logs.
    EXPECT_THAT(Log(), ElementsAre(GetParam().timeout_line, "Err:Flash error,time out 120 Sec"));
  }
}

// One fault goes to the post-trigger check; the wait polls at 0, 1, 2 ... seconds, so
// 1 + 120 busy answers mean ready at 120 s and 1 + 122 mean still busy at 121 s.
INSTANTIATE_TEST_SUITE_P(
    Boundary, CompletionWaitTest,
    ::testing::Values(
        WaitCase{"PassThroughReadyAt120", Path::kPassThrough, 1 + 120, true, ""},
        WaitCase{"PassThroughBusyAt121", Path::kPassThrough, 1 + 122, false,
                 "Time Out Status:1;Debug:Trigger_SenseCode:2 : 4 : 1;"},
        WaitCase{"AspiReadyAt120", Path::kAspi, 1 + 120, true, ""},
        WaitCase{"AspiBusyAt121", Path::kAspi, 1 + 122, false,
                 "Time Out Status:2;Status:1;Debug:Trigger_SenseCode:2 : 4 : 1;"}),
    testing::RowName());

// The completion wait against a wall clock that is set back or forward while it runs.
// The wait reads the clock once at its start and once per poll, after one-second pauses.
struct ClockStepCase {
  const char* name;
  std::int64_t step_seconds;  // negative: set back
  std::uint64_t at_reading;   // 1: the wait's start, 2: its first poll, n + 2: after n pauses
  bool every_poll;            // set again at every later reading
  int busy_polls;             // TEST UNIT READY answers "becoming ready" this often
  bool in_time;
  std::uint64_t pauses;  // one-second pauses the wait makes before it ends
  std::int64_t then_step_seconds = 0;  // a second step, e.g. the clock put right again
  std::uint64_t then_at_reading = 0;
};

class CompletionWaitClockTest : public TransferTest,
                                public ::testing::WithParamInterface<ClockStepCase> {};

// Every case uses pass-through. Each row says when the fake wall clock jumps, counted in clock
// readings, and how many one-second pauses the wait should make.
TEST_P(CompletionWaitClockTest, CountsTheTimeThatPassesNotWhereTheClockIsSet) {
  const ClockStepCase& c = GetParam();
  sim::VirtualDrive& drive = AddDrive(Path::kPassThrough);
  drive.AddFault(StatusOn(kWriteBlock, 0, 8));
  // The extra answer is used up by the post-trigger check, just as in CompletionWaitTest.
  drive.AddFault(SenseOn(kTestUnitReady, {2, 0x04, 1}, 0, 1 + c.busy_polls));
  drive.SetTray(sim::Tray::kClosedWithDisc);
  Ready();
  // Nothing before the wait reads the wall clock, so readings count from the wait's start.
  const std::uint64_t last_step = c.every_poll ? c.at_reading + 200 : c.at_reading;
  for (std::uint64_t r = c.at_reading; r <= last_step; ++r) f_.clock.StepWallClock(c.step_seconds, r);
  // A then_at_reading of zero means the row has no second step.
  if (c.then_at_reading != 0) f_.clock.StepWallClock(c.then_step_seconds, c.then_at_reading);
  // Pauses are counted as the increase in ProcessCount during the transfer, so the setup's own
  // pumping is left out.
  const std::uint64_t pumps = f_.clock.ProcessCount();

  EXPECT_EQ(flash::TransferImage(ctx()), c.in_time);

  EXPECT_EQ(f_.clock.ProcessCount() - pumps, c.pauses);
  if (c.in_time) {
    EXPECT_TRUE(Log().empty());
  } else {
    EXPECT_THAT(Log(), ElementsAre("Time Out Status:1;Debug:Trigger_SenseCode:2 : 4 : 1;",
                                   "Err:Flash error,time out 120 Sec"));
  }
}

constexpr std::int64_t kDay = 24 * 60 * 60;
// A busy count larger than any wait can use, so the drive never reports ready before the wait
// gives up.
constexpr int kNeverBack = 1000;

// With an unchanged clock the wait gives up after 121 pauses. Jumping 60 s forward after 10 pauses
// ends it at 10 + 60 + 51 = 121 s, which is 61 pauses. Adding 5 s at each reading means that after
// n pauses 6n + 5 s have passed, and that first reaches 121 at n = 20. Set-backs, and the +100 or
// +kDay that later undoes them, add no time, so those rows still need 121 pauses.
INSTANTIATE_TEST_SUITE_P(
    WallClock, CompletionWaitClockTest,
    ::testing::Values(
        ClockStepCase{"UnchangedClockGivesUpAfter121Polls", 0, 2, false, kNeverBack, false, 121},
        ClockStepCase{"SetBackOneSecondAtTheFirstPollStillWaits", -1, 2, false, 60, true, 60},
        ClockStepCase{"SetBackAMinuteHalfWayStillWaits", -60, 32, false, 60, true, 60},
        ClockStepCase{"SetBackADayStillWaits", -kDay, 2, false, 60, true, 60},
        ClockStepCase{"SetBackADayStillAcceptsADriveReadyAt120", -kDay, 2, false, 120, true, 120},
        ClockStepCase{"SetBackADayStillGivesUpAfter121Polls", -kDay, 2, false, kNeverBack, false, 121},
        ClockStepCase{"SetBackAtEveryPollStillGivesUpAfter121Polls", -1, 2, true, kNeverBack, false, 121},
        ClockStepCase{"SetForwardAMinuteCountsAsTimePassed", 60, 12, false, kNeverBack, false, 61},
        ClockStepCase{"SetForwardAtEveryPollCountsAsTimePassed", 5, 2, true, kNeverBack, false, 20},
        ClockStepCase{"SetBackAndPutRightTenPollsLaterStillGivesUpAfter121Polls", -100, 32, false,
                      kNeverBack, false, 121, 100, 42},
        ClockStepCase{"SetBackAndPutRightTenPollsLaterStillAcceptsADriveReadyAt120", -100, 32, false,
                      120, true, 120, 100, 42},
        ClockStepCase{"SetBackADayAndPutRightAtTheNextPollStillGivesUpAfter121Polls", -kDay, 2, false,
                      kNeverBack, false, 121, kDay, 3}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The drive never becomes ready after the trigger, so the whole stage fails through the completion
// wait's timeout and then logs its own failure line.
TEST_F(TransferTest, DriveThatNeverComesBackTimesOutWithTheDrivesLastSense) {
  sim::DriveConfig config;
  config.trigger_quirk = sim::TriggerQuirk::kNeverComesBack;
  AddDrive(Path::kPassThrough, config);
  Ready();
  const auto started = f_.clock.NowMs();

  EXPECT_FALSE(flash::FlashFirmware(ctx()));

  EXPECT_THAT(Log(), ElementsAre("Flashing ..", "Time Out Status:1;Debug:Trigger_SenseCode:2 : 4 : 1;",
                                 "Err:Flash error,time out 120 Sec", "Err:Flash Fail!!"));
  // Simulated time must stay under 130 s, a little above the 120 s limit plus the pauses before
  // the wait. More than 100 pump calls show that the wait kept the message loop running.
  EXPECT_LT(f_.clock.NowMs() - started, 130000u);
  EXPECT_GT(f_.clock.ProcessCount(), 100u);
}

TEST_F(TransferTest, MediumNotPresentAfterTheTriggerCountsAsBack) {
  sim::DriveConfig config;
  config.trigger_quirk = sim::TriggerQuirk::kMediumNotPresentAfterTrigger;
  AddDrive(Path::kPassThrough, config);
  Ready();
  ASSERT_TRUE(flash::TransferImage(ctx()));
  // Post-trigger check, one poll that finds the drive back, and the extra one.
  const auto commands = Commands();
  // The post-trigger check and the first poll both fall inside the folded run that follows the
  // trigger.
  EXPECT_THAT(AfterSegments(commands), ElementsAre(kFirst4, "TestUnitReady ..."));
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "TestUnitReady"), 3);
}

TEST_F(TransferTest, ComboDrivePadsSegmentsAndCarriesTheProbeBytesInSegmentOne) {
  sim::DriveConfig config;
  config.kind = sim::DriveKind::kCombo;
  // This inquiry byte is part of the drive's identity in the simulator. It is left as the row sets
  // it.
  config.inquiry_byte38 = 'B';
  sim::VirtualDrive& drive = AddDrive(Path::kPassThrough, config);
  // Recording the data sent with each command lets the segment payloads be compared byte for byte.
  drive.SetRecordOutData(true);
  Ready();
  f_.state.ComboDrive = true;
  // The drive's memory is copied before the transfer, because segment one carries bytes read back
  // from the drive and not bytes from the image.
  const std::vector<std::uint8_t> before(drive.FirmwareMemory().begin(), drive.FirmwareMemory().end());
  const std::vector<std::uint8_t> firmware = f_.CarriedFirmwareMemory();

  ASSERT_TRUE(flash::TransferImage(ctx()));

  std::vector<const sim::VirtualDrive::Command*> segments;
  for (const auto& command : drive.Commands()) {
    // The cdb[7] < 8 check is what separates the eight segment writes from the later mode-5
    // trigger writes. The assertion of exactly eight segments relies on it.
    if (Describe(command.cdb).rfind("WriteBlock mode 5 block", 0) == 0 && command.cdb[7] < 8) {
      segments.push_back(&command);
    }
  }
  ASSERT_EQ(segments.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    // Combo segments are padded to a fixed length: 61440 bytes for segments 1 and 2, and 65534
    // bytes for the rest.
    const std::uint32_t expected = (i == 1 || i == 2) ? 61440 : 65534;
    EXPECT_EQ(segments[i]->length, expected);
    ASSERT_EQ(segments[i]->data.size(), expected);
    const std::size_t length = Header().SegmentLength[i];
    // Segment i's source data starts at i * 65536 in the firmware image.
    const std::uint8_t* region = firmware.data() + i * 65536;
    EXPECT_TRUE(std::equal(region, region + std::min<std::size_t>(length, expected),
                           segments[i]->data.begin()));
    // Padding past the real segment length is zero, except in segment 1 at offsets 0xE000 to
    // 0xE00F. There the bytes the drive held before are sent back, at the same offset as the probe
    // read.
    for (std::size_t k = length; k < expected; ++k) {
      const bool probe_area = i == 1 && k >= 0xE000 && k < 0xE010;
      const std::uint8_t want = probe_area ? before[65536 + k] : 0;
      ASSERT_EQ(segments[i]->data[k], want) << "offset " << k;
    }
  }
}

TEST_F(TransferTest, ProbeBeforeSegmentOneUsesTheDialectOfTheDrive) {
  sim::DriveConfig config;
  config.kind = sim::DriveKind::kDvdRom;
  AddDrive(Path::kPassThrough, config);
  Ready();
  f_.state.DvdRomDrive = true;
  ASSERT_TRUE(flash::TransferImage(ctx()));
  // Index 1 is the probe between blocks 0 and 1. For a DVD-ROM drive it uses the ReadChunkRom
  // form.
  EXPECT_EQ(Commands()[1], "ReadChunkRom region 1 offset e000");
}

TEST_F(TransferTest, FailedProbeEndsTheTransferBeforeSegmentOne) {
  // The probe is refused with an illegal-request sense. Only the block 0 write and the probe
  // should then be sent.
  AddDrive(Path::kPassThrough).AddFault(SenseOn(kReadChunk, {5, 0x24, 0}));
  Ready();
  EXPECT_FALSE(flash::FlashFirmware(ctx()));
  EXPECT_THAT(Commands(), ElementsAre(kSegmentWrites[0], kSegmentWrites[1]));
  EXPECT_THAT(Log(), ElementsAre("Flashing ..", "Err:The firmware is not support this device!!(11)",
                                 "Err:Flash Fail!!"));
}

TEST_F(TransferTest, NoProbeWhenSegmentOneReachesTheProbeOffset) {
  AddDrive(Path::kPassThrough);
  Ready();
  // At 0xE000 (57344) bytes, segment one already reaches the probe offset. Index 1 then becomes
  // the block 1 write itself, and no read is sent before it.
  f_.state.ActiveHeader.SegmentLength[1] = 0xE000;
  flash::TransferImage(ctx());
  EXPECT_EQ(Commands()[1], "WriteBlock mode 5 block 1 length 57344 param 0");
}

TEST_F(TransferTest, FailedSegmentWriteNamesItsStatus) {
  // The fault hits a segment write, so the stage stops before any trigger and the drive never
  // commits.
  AddDrive(Path::kPassThrough).AddFault(SenseOn(kWriteBlock, {5, 0x24, 0}, 3));
  Ready();
  EXPECT_FALSE(flash::FlashFirmware(ctx()));
  EXPECT_THAT(Log(), ElementsAre("Flashing ..", "Status:0x2 ; Err:Flash command(M) has problems.",
                                 "Err:Flash Fail!!"));
  EXPECT_EQ(Drive().Commits(), 0);
}

// The auto-insert switch around the transfer, ASPI path and the W/M-Z family only.
struct SwitchCase {
  const char* name;
  // The results are used in order: the first answers switching off, the second answers switching
  // back on. Going by the rows, 4 lets the transfer go ahead, 2 on switching off asks for a
  // restart, and 3 logs "Err:Change Setting Error.".
  std::vector<std::uint8_t> results;  // off, then on
  bool transfer_fails;
  bool flashed;
  std::vector<std::string> log;
  bool restart_prompt;
};

class AutoInsertSwitchTest : public TransferTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(AutoInsertSwitchTest, SwitchesOffAroundTheTransferAndBackOn) {
  sim::VirtualDrive& drive = AddDrive(Path::kAspi);
  if (GetParam().transfer_fails) drive.AddFault(SenseOn(kWriteBlock, {5, 0x24, 0}));
  Ready();
  // FamilyWHigh on the ASPI path is what brings the switch into play. NoSwitchOnPassThrough...
  // shows that pass-through skips it.
  f_.state.FamilyWHigh = true;
  f_.auto_insert.results.assign(GetParam().results.begin(), GetParam().results.end());
  // Cancel is the default answer, so a restart prompt shown here never leads to a restart.
  f_.boxes.SetDefaultAnswer(platform::kIdCancel);

  EXPECT_EQ(flash::FlashFirmware(ctx()), GetParam().flashed);

  EXPECT_THAT(Log(), ElementsAreArray(GetParam().log));
  ASSERT_GE(f_.auto_insert.calls.size(), 1u);
  // The first call switches the setting from 1 to 0, and the restoring call switches it from 0
  // back to 1.
  EXPECT_EQ(f_.auto_insert.calls[0].expected, 1);
  EXPECT_EQ(f_.auto_insert.calls[0].wanted, 0);
  // Exactly two calls mean the setting was switched back on. Rows that stop at switching off make
  // only one call.
  const bool switched_back = f_.auto_insert.calls.size() == 2;
  if (switched_back) {
    EXPECT_EQ(f_.auto_insert.calls[1].expected, 0);
    EXPECT_EQ(f_.auto_insert.calls[1].wanted, 1);
  }
  EXPECT_EQ(f_.boxes.Shown().size(), GetParam().restart_prompt ? 1u : 0u);
  if (GetParam().restart_prompt) {
    // When a restart is needed, nothing is sent to the drive and the setting is not switched back.
    EXPECT_TRUE(Commands().empty());
    EXPECT_FALSE(switched_back);
  }
}

// A failed restore makes the stage fail even after a good transfer, and its line comes after
// anything the transfer logged. A failed transfer is still followed by a restore attempt.
INSTANTIATE_TEST_SUITE_P(
    Results, AutoInsertSwitchTest,
    ::testing::Values(
        SwitchCase{"AlreadyOffFlashesAndRestores", {4, 2}, false, true, {"Flashing .."}, false},
        SwitchCase{"RestoreFindsItOnAlready", {4, 4}, false, true, {"Flashing .."}, false},
        SwitchCase{"SwitchedOffNeedsARestartFirst", {2}, false, false, {}, true},
        SwitchCase{"SwitchingOffFails", {3}, false, false, {"Err:Change Setting Error."}, false},
        SwitchCase{"RestoreFailsAfterSuccess", {4, 3}, false, false,
                   {"Flashing ..", "Err:Change Setting Error."}, false},
        SwitchCase{"RestoreFailsAfterFailure", {4, 3}, true, false,
                   {"Flashing ..", "Status:0x4 ; Err:Flash command(M) has problems.", "Err:Flash Fail!!",
                    "Err:Change Setting Error."},
                   false},
        SwitchCase{"RestoredAfterFailure", {4, 2}, true, false,
                   {"Flashing ..", "Status:0x4 ; Err:Flash command(M) has problems.", "Err:Flash Fail!!"},
                   false}),
    testing::RowName());

TEST_F(TransferTest, NoSwitchOnPassThroughOrOutsideTheFamily) {
  AddDrive(Path::kPassThrough);
  Ready();
  // The family flag is set on purpose: without the ASPI path the switch must still not be called.
  f_.state.FamilyWHigh = true;
  ASSERT_TRUE(flash::FlashFirmware(ctx()));
  EXPECT_TRUE(f_.auto_insert.calls.empty());
}

TEST_F(TransferTest, RestartPromptAnsweredOkRestartsTheMachine) {
  AddDrive(Path::kAspi);
  Ready();
  f_.state.FamilyWHigh = true;
  f_.auto_insert.results = {2};
  // An OK answer to the restart prompt starts the restart steps, in order, and the stage still
  // returns false.
  f_.boxes.Answer(platform::kIdOk);
  EXPECT_FALSE(flash::FlashFirmware(ctx()));
  ASSERT_EQ(f_.boxes.Shown().size(), 1u);
  EXPECT_EQ(f_.boxes.Shown()[0].text,
            "The OS will be Rebooted.\n after restart finish, Don't forget to execute this update tool again!! ");
  EXPECT_EQ(f_.boxes.Shown()[0].caption, "Warning");
  EXPECT_EQ(f_.boxes.Shown()[0].style, 0x1031u);
  // The restart sequence is the "right" step followed by "restart", in that order.
  EXPECT_THAT(f_.restart.steps, ElementsAre("right", "restart"));
}

}  // namespace
}  // namespace rendalo::testing
