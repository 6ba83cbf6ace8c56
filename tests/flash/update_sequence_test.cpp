// The Start button from press to restart offer: the chain of stages, every way out with
// its log lines, and the controls that stay locked for the run and unlocked after it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/flash/flash_fixture.h"
#include "tests/support/container_builder.h"
#include "tests/support/faults.h"
#include "tests/support/table_rows.h"

namespace rendalo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Gives each run test three ways to read the result of a press: whether the controls a run locks
// are back on, whether any write command reached the drive, and a copy of the drive's firmware
// memory to set beside a later one.
class UpdateSequenceTest : public FlashTest {
 protected:
  // All three must be enabled; one control left locked makes this false.
  bool ControlsEnabled() {
    return f_.form.BitBtn2.Enabled() && f_.form.BitBtn3.Enabled() && f_.form.SelDevice.Enabled();
  }
  bool AnyWriteSent() {
    const auto commands = Commands();
    return std::any_of(commands.begin(), commands.end(), [](const std::string& c) {
      // rfind with position 0 is a prefix test, so it matches commands recorded with their
      // arguments, such as "WriteBlock mode 5 block 0 length 55856 param 0".
      return c.rfind("WriteBlock", 0) == 0 || c.rfind("WriteChunk", 0) == 0;
    });
  }
  // Copied into a vector so a snapshot taken before the press keeps its bytes while the drive's
  // memory is written.
  std::vector<std::uint8_t> Memory() {
    return {Drive().FirmwareMemory().begin(), Drive().FirmwareMemory().end()};
  }
};

TEST_F(UpdateSequenceTest, EmptyIdentityRefusesBeforeTouchingTheDrive) {
  AddDrive(Path::kPassThrough);
  Ready();
  f_.form.Edit1.SetText("");
  // Taken before the press so the last check shows the bar was not moved.
  const int position = f_.form.ProgressBar1.Position();

  flash::BitBtn2Click(ctx());

  EXPECT_THAT(Log(), ElementsAre("Err:File Error !!"));
  // No command at all: the empty identity is refused before the drive is opened.
  EXPECT_TRUE(Commands().empty());
  EXPECT_TRUE(ControlsEnabled());
  EXPECT_EQ(f_.form.SelDevice.Repaints(), 0);
  EXPECT_EQ(f_.form.ProgressBar1.Position(), position);
}

class FullRunTest : public UpdateSequenceTest, public ::testing::WithParamInterface<Path> {};

TEST_P(FullRunTest, FlashesVerifiesAndOffersTheRestart) {
  AddDrive(GetParam());
  Ready();
  f_.boxes.SetDefaultAnswer(platform::kIdCancel);

  flash::BitBtn2Click(ctx());

  EXPECT_THAT(Log(), ElementsAre("Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"));
  ASSERT_EQ(f_.boxes.Shown().size(), 1u);
  EXPECT_EQ(f_.boxes.Shown()[0].text, "Reboot this computer right now ?");
  EXPECT_EQ(f_.boxes.Shown()[0].caption, "Warning");
  EXPECT_EQ(f_.boxes.Shown()[0].style, 0x1031u);
  // Cancel was the answer to the offer, so no restart step ran.
  EXPECT_TRUE(f_.restart.steps.empty());
  EXPECT_TRUE(ControlsEnabled());
  // The drive's own sum over the header's segment lengths equals the header checksum, so the drive
  // holds the firmware.
  EXPECT_EQ(Drive().FirmwareSum(Header().SegmentLength), Header().Checksum);
  EXPECT_EQ(Drive().Commits(), 1);
  // The bar is left where the read-back ended: the last piece of the last segment.
  EXPECT_EQ(f_.form.ProgressBar1.Max(), Header().SegmentLength[7]);
  // The position is the start of the last 256-byte piece read: for a last segment of 1000 bytes,
  // (1000 - 1) / 256 * 256 = 768, the piece that covers bytes 768 to 999.
  EXPECT_EQ(f_.form.ProgressBar1.Position(), (Header().SegmentLength[7] - 1) / 256 * 256);
  // The drive now reports the firmware's identity.
  std::uint8_t inquiry[50] = {};
  ASSERT_EQ(f_.atapi->Inquiry(inquiry), 1);
  // The 28 bytes from offset 8 of the INQUIRY reply are compared whole with the identity in Edit1.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 8, 28), f_.form.Edit1.Text());
}

INSTANTIATE_TEST_SUITE_P(BothPaths, FullRunTest, ::testing::Values(Path::kPassThrough, Path::kAspi),
                         [](const auto& tc) { return std::string(PathName(tc.param)); });

TEST_F(UpdateSequenceTest, CommandsOfARunBeginWithProbesQuietingAndTheRules) {
  AddDrive(Path::kPassThrough);
  Ready();
  flash::BitBtn2Click(ctx());
  const auto commands = Commands();
  // Guards the slice below: begin() + 11 on a shorter list would read past its end.
  ASSERT_GT(commands.size(), 11u);
  EXPECT_THAT(std::vector<std::string>(commands.begin(), commands.begin() + 11),
              ElementsAre("ModeSense", "Inquiry", "ModeSense", "Inquiry", "ModeSense", "Inquiry",
                          "StopPlayScan", "StopUnit", "Inquiry", "ReadAreaDescriptor",
                          "WriteBlock mode 5 block 0 length 55856 param 0"));
  // The default drive is left marked as a DVD writer by the probes.
  EXPECT_TRUE(f_.state.DvdWriterDrive);
}

TEST_F(UpdateSequenceTest, OkInTheRestartOfferRestartsTheMachine) {
  AddDrive(Path::kPassThrough);
  Ready();
  f_.boxes.Answer(platform::kIdOk);
  flash::BitBtn2Click(ctx());
  // With OK the restart runs both of its steps, and no box follows the offer.
  EXPECT_THAT(f_.restart.steps, ElementsAre("right", "restart"));
  ASSERT_EQ(f_.boxes.Shown().size(), 1u);  // the offer only
  EXPECT_EQ(Log().back(), "Firmware Verify ok!!");
  EXPECT_TRUE(ControlsEnabled());
}

TEST_F(UpdateSequenceTest, RefusedRestartIsSaidWithWhatToDo) {
  AddDrive(Path::kPassThrough);
  Ready();
  // The text the restart gives back when it is turned down; the second box quotes it in
  // parentheses.
  f_.restart.refusal = "logind: Interactive authentication required.";
  f_.boxes.SetDefaultAnswer(platform::kIdOk);
  flash::BitBtn2Click(ctx());
  EXPECT_THAT(f_.restart.steps, ElementsAre("right", "restart"));
  ASSERT_EQ(f_.boxes.Shown().size(), 2u);
  EXPECT_EQ(f_.boxes.Shown()[1].text,
            "The computer was not restarted (logind: Interactive authentication required.).\n"
            "Restart it by hand to finish the firmware update.");
  EXPECT_EQ(f_.boxes.Shown()[1].caption, "Warning");
  EXPECT_EQ(Log().back(), "Firmware Verify ok!!");
  EXPECT_TRUE(ControlsEnabled());
}

TEST_F(UpdateSequenceTest, ControlsStayLockedWhileTheRunLetsMessagesThrough) {
  AddDrive(Path::kPassThrough);
  Ready();
  int unlocked_while_running = 0;
  int message_points = 0;
  // Runs at each point where the run lets messages through, and counts those where any of the
  // three controls is enabled.
  f_.clock.on_messages = [&] {
    ++message_points;
    if (f_.form.BitBtn2.Enabled() || f_.form.BitBtn3.Enabled() || f_.form.SelDevice.Enabled()) {
      ++unlocked_while_running;
    }
  };
  flash::BitBtn2Click(ctx());
  // The read-back alone gives more than 1000 such points, so the check covers the whole run and
  // not just its start.
  EXPECT_GT(message_points, 1000);  // one per read-back piece at least
  EXPECT_EQ(unlocked_while_running, 0);
  EXPECT_TRUE(ControlsEnabled());
}

// Every refusal before the flash leaves the drive as it was.
struct RefusalCase {
  // Used by RowName as the test's name.
  const char* name;
  sim::DriveConfig drive;
  bool marker_firmware;  // carry a firmware for the marker-check model
  // The one log line the refusal must leave.
  std::string line;
};

// A drive config with the given identity and INQUIRY bytes 38 and 39; no window marker unless one
// is asked for.
sim::DriveConfig DriveWith(const char* vendor, const char* product, std::uint8_t b38, std::uint8_t b39,
                       sim::WindowMarker marker = sim::WindowMarker::kNone) {
  sim::DriveConfig config;
  config.vendor = vendor;
  config.product = product;
  config.inquiry_byte38 = b38;
  config.inquiry_byte39 = b39;
  config.window_marker = marker;
  return config;
}

// A small firmware for QZT-0105A that carries the design marker.
std::vector<std::uint8_t> MarkerFirmwareSlots() {
  ContainerBuilder builder;
  std::vector<std::uint8_t> segment0 = ContainerBuilder::Filler(0x4000);
  InquiryTemplate inquiry;
  inquiry.product = "QZT-0105A";
  // The INQUIRY template that names QZT-0105A goes at 0x200 of segment 0, and the design marker at
  // 0x1001.
  Place(segment0, 0x200, inquiry.Bytes());
  Place(segment0, 0x1001, image::kDesignMarker);
  builder.segments = {segment0, ContainerBuilder::Filler(0x3000, 1)};
  return TwoSlots(builder.Build());
}

class RefusalTest : public UpdateSequenceTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, LogsItsLineWritesNothingAndUnlocksTheControls) {
  if (GetParam().marker_firmware) f_.CarrySlots(MarkerFirmwareSlots(), kFixtureKey);
  AddDrive(Path::kPassThrough, GetParam().drive);
  Ready();
  // Read before the press; an equal copy afterwards shows the refusal wrote nothing.
  const auto memory = Memory();

  flash::BitBtn2Click(ctx());

  EXPECT_THAT(Log(), ElementsAre(GetParam().line));
  EXPECT_FALSE(AnyWriteSent());
  EXPECT_EQ(Memory(), memory);
  EXPECT_TRUE(ControlsEnabled());
  // No box: a refusal ends the run before the restart offer.
  EXPECT_TRUE(f_.boxes.Shown().empty());
}

// 'W' '0' with a product missing from the model list is refused; a lower-case vendor is refused
// with (3), so the identity match goes by letter case; marked firmware on a drive without a marker
// is refused with (10).
INSTANTIATE_TEST_SUITE_P(
    Rules, RefusalTest,
    ::testing::Values(
        RefusalCase{"ModelNotInTheListForTheRestrictedFamily", DriveWith("VELK", "QZT-0104A", 'W', '0'), false,
                    "Err: Cannot update this device use this update file!!"},
        RefusalCase{"IdentityInOtherLetterCase", DriveWith("velk", "QZT-0108A", 'W', 'A'), false,
                    "The Firmware doesn't support this device !!(3)"},
        RefusalCase{"MarkedFirmwareForADriveWithoutMarker", DriveWith("VELK", "QZT-0105A", 'W', 'A'), true,
                    "This firmware doesn't support !!(10)"}),
    testing::RowName());

TEST_F(UpdateSequenceTest, MarkedFirmwareGoesToADriveWithAMarker) {
  f_.CarrySlots(MarkerFirmwareSlots(), kFixtureKey);
  // The same model as the refused row, now with a marker in its window, so the marker check lets
  // it through.
  AddDrive(Path::kPassThrough, DriveWith("VELK", "QZT-0105A", 'W', 'A', sim::WindowMarker::kOdd));
  Ready();
  flash::BitBtn2Click(ctx());
  EXPECT_TRUE(f_.state.MarkerCheckModel);
  EXPECT_EQ(Log().back(), "Firmware Verify ok!!");
}

TEST_F(UpdateSequenceTest, RestrictedFamilyDriveInTheListGoesOn) {
  // 'W' '0' as in the refused row, but QZT-0108A is on the model list, so the run goes on to the
  // end.
  AddDrive(Path::kPassThrough, DriveWith("VELK", "QZT-0108A", 'W', '0'));
  Ready();
  flash::BitBtn2Click(ctx());
  EXPECT_EQ(Log().back(), "Firmware Verify ok!!");
}

TEST_F(UpdateSequenceTest, FlashFailureEndsBeforeVerification) {
  AddDrive(Path::kPassThrough).AddFault(SenseOn(kWriteBlock, {5, 0x24, 0}, 2));
  Ready();
  flash::BitBtn2Click(ctx());
  // The failed write logs its status, then the flash failure; no verification line and no box
  // follow.
  EXPECT_THAT(Log(), ElementsAre("Flashing ..", "Status:0x2 ; Err:Flash command(M) has problems.",
                                 "Err:Flash Fail!!"));
  EXPECT_TRUE(f_.boxes.Shown().empty());
  EXPECT_TRUE(ControlsEnabled());
}

TEST_F(UpdateSequenceTest, FailedVerificationStillShowsFlashCompleteAndOffersNoRestart) {
  // The first ReadChunk is the probe before segment 1; the second is the first read-back.
  AddDrive(Path::kPassThrough).AddFault(SenseOn(kReadChunk, {3, 0x11, 0}, 1));
  Ready();
  flash::BitBtn2Click(ctx());
  // Flash Complete is logged before verification starts, so it stays even when the sum fails.
  EXPECT_THAT(Log(), ElementsAre("Flashing ..", "Flash Complete!!", "Err:Verify NG !!"));
  EXPECT_TRUE(f_.boxes.Shown().empty());
  EXPECT_TRUE(ControlsEnabled());
}

TEST_F(UpdateSequenceTest, SecondPressProbesTheNewlySelectedDriveAgain) {
  sim::DriveConfig reader;
  reader.kind = sim::DriveKind::kDvdRom;
  f_.host.AddLetterDrive('D', {});
  f_.host.AddLetterDrive('E', reader);
  Ready();
  f_.boxes.SetDefaultAnswer(platform::kIdCancel);

  flash::BitBtn2Click(ctx());
  EXPECT_TRUE(f_.state.DvdWriterDrive);
  EXPECT_FALSE(f_.state.DvdRomDrive);

  // Drive 1 (E) is selected and entry 0 of the map is pointed at it, so the second press works on
  // the reader.
  f_.atapi->SelectDrive(1);
  f_.state.DeviceMap[0] = 1;
  flash::BitBtn2Click(ctx());
  EXPECT_TRUE(f_.state.DvdRomDrive);
  // The writer flag from the first press is cleared: each press probes its drive again rather than
  // keeping the old kind.
  EXPECT_FALSE(f_.state.DvdWriterDrive);
  EXPECT_FALSE(f_.state.ComboDrive);
  EXPECT_EQ(f_.host.LetterDrive('E')->Commits(), 1);
}

TEST_F(UpdateSequenceTest, ErrorEscapingAStageStillUnlocksTheControls) {
  // The 'W' 'M' bytes bring the run to the auto-insert stage, where the forced error escapes as
  // std::runtime_error.
  AddDrive(Path::kAspi, DriveWith("VELK", "QZT-0108A", 'W', 'M'));
  Ready();
  f_.auto_insert.fail_with_error = true;
  EXPECT_THROW(flash::BitBtn2Click(ctx()), std::runtime_error);
  // The controls are unlocked even though the press ended in an exception.
  EXPECT_TRUE(ControlsEnabled());
}

}  // namespace
}  // namespace rendalo::testing
