// What keeps an update from being interrupted from outside: the drive held for this
// program alone with its media polling paused, from the press of Start to the end of
// the update, and the machine kept awake while the drive is written and read back. The
// virtual host's hold and inhibitor record when they were taken and given back, counted
// in the commands that had reached the drive by then.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/flash/flash_fixture.h"
#include "tests/support/faults.h"

namespace rendalo::testing {
namespace {

using ::testing::ElementsAre;

constexpr int kPollingBefore = 2000;

class DriveGuardTest : public FlashTest {
 protected:
  void SetUp() override { f_.hold.SetPollingValue(kPollingBefore); }
  bool ControlsEnabled() {
    return f_.form.BitBtn2.Enabled() && f_.form.BitBtn3.Enabled() && f_.form.SelDevice.Enabled();
  }
  // Positions, in the drive's command record, of the commands that write to the drive.
  std::vector<int> WritePositions() {
    std::vector<int> positions;
    const auto commands = Commands();
    for (std::size_t i = 0; i < commands.size(); ++i) {
      if (commands[i].rfind("WriteBlock", 0) == 0 || commands[i].rfind("WriteChunk", 0) == 0) {
        positions.push_back(static_cast<int>(i));
      }
    }
    return positions;
  }
  int CommandCount() { return static_cast<int>(f_.host.PassThroughCalls().size()); }
};

TEST_F(DriveGuardTest, TheSelectedDriveIsHeldWithPollingPausedForTheWholeUpdate) {
  f_.host.AddLetterDrive('D', {});
  f_.host.AddLetterDrive('E', {});
  Ready();
  f_.atapi->SelectDrive(1);  // the user chose the second drive
  f_.state.DeviceMap[0] = 1;
  path_ = Path::kPassThrough;
  f_.boxes.SetDefaultAnswer(platform::kIdCancel);
  int unguarded_points = 0;
  f_.clock.on_messages = [&] {
    if (!f_.hold.Held() || f_.hold.PollingValue() != 0) ++unguarded_points;
  };

  flash::BitBtn2Click(ctx());

  EXPECT_EQ(Log().back(), "Firmware Verify ok!!");
  EXPECT_EQ(f_.hold.LastHeldHandle(), f_.atapi->DriveTable(1).DeviceHandle);
  EXPECT_EQ(unguarded_points, 0);
  // Taken before the first command of the press, given back after the last.
  EXPECT_EQ(f_.hold.CallsAtHold(), 0);
  EXPECT_EQ(f_.hold.CallsAtRelease(), CommandCount());
  EXPECT_FALSE(f_.hold.Held());
  EXPECT_EQ(f_.hold.PollingValue(), kPollingBefore);
  EXPECT_EQ(f_.hold.Holds(), 1);
  EXPECT_EQ(f_.hold.Releases(), 1);
  EXPECT_EQ(f_.host.LetterDrive('E')->Commits(), 1);
}

// A drive that cannot be held is not updated: one line says why, and nothing at all
// reaches the drive.
struct RefusedHoldCase {
  const char* name;
  void (*refuse)(sim::VirtualDriveHold&);
  std::string line;
  friend void PrintTo(const RefusedHoldCase& row, std::ostream* os) { *os << row.name; }
};

class RefusedHoldTest : public DriveGuardTest, public ::testing::WithParamInterface<RefusedHoldCase> {};

TEST_P(RefusedHoldTest, NamesTheDeviceAndWhatHoldsItAndSendsNothing) {
  AddDrive(Path::kPassThrough);
  Ready();
  GetParam().refuse(f_.hold);
  const int position = f_.form.ProgressBar1.Position();

  flash::BitBtn2Click(ctx());

  EXPECT_THAT(Log(), ElementsAre(GetParam().line));
  EXPECT_TRUE(Commands().empty());
  EXPECT_TRUE(ControlsEnabled());
  EXPECT_EQ(f_.form.SelDevice.Repaints(), 0);
  EXPECT_EQ(f_.form.ProgressBar1.Position(), position);
  EXPECT_TRUE(f_.boxes.Shown().empty());
  EXPECT_FALSE(f_.hold.Held());
  EXPECT_EQ(f_.hold.PollingValue(), kPollingBefore);
  EXPECT_EQ(f_.awake.Requests(), 0);
  EXPECT_EQ(Drive().Commits(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, RefusedHoldTest,
    ::testing::Values(
        RefusedHoldCase{"MountedDisc",
                        [](sim::VirtualDriveHold& h) { h.RefuseAsMounted("/media/ana/SUMMER 2024"); },
                        "Err:/dev/sr0 is mounted at /media/ana/SUMMER 2024, unmount it first !!"},
        RefusedHoldCase{"AnotherProgram", [](sim::VirtualDriveHold& h) { h.RefuseAsInUse(); },
                        "Err:/dev/sr0 is in use by another program !!"},
        RefusedHoldCase{"DeviceGone", [](sim::VirtualDriveHold& h) { h.RefuseAsNoDevice("No such device"); },
                        "Err:/dev/sr0 cannot be opened (No such device) !!"},
        RefusedHoldCase{"NameNowLeadsToAnotherDevice", [](sim::VirtualDriveHold& h) { h.RefuseAsReplaced(); },
                        "Err:/dev/sr0 is no longer the drive that was found !!"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(DriveGuardTest, PollingThatMayNotBeChangedIsSaidOnceAndTheUpdateGoesOn) {
  AddDrive(Path::kPassThrough);
  Ready();
  f_.hold.SetPollingWritable(false);
  f_.boxes.SetDefaultAnswer(platform::kIdCancel);
  int unheld_points = 0;
  f_.clock.on_messages = [&] { unheld_points += f_.hold.Held() ? 0 : 1; };

  flash::BitBtn2Click(ctx());

  EXPECT_THAT(Log(), ElementsAre("Note: the kernel's media polling of /dev/sr0 stays on (Permission denied)",
                                 "Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"));
  EXPECT_EQ(unheld_points, 0);
  EXPECT_EQ(f_.hold.PollingValue(), kPollingBefore);
  EXPECT_EQ(Drive().Commits(), 1);
}

// Whatever way the update ends, the drive is given back with its polling as it was, and
// the machine is no longer kept awake.
struct WayOutCase {
  const char* name;
  void (*arrange)(UpdaterFixture&, sim::VirtualDrive&);
  Path path;
  bool escapes;           // an error leaves the handler
  bool machine_was_kept;  // the run got as far as writing to the drive
  friend void PrintTo(const WayOutCase& row, std::ostream* os) { *os << row.name; }
};

class WayOutTest : public DriveGuardTest, public ::testing::WithParamInterface<WayOutCase> {};

TEST_P(WayOutTest, GivesTheDriveBackWithItsPollingAndLetsTheMachineSleep) {
  sim::DriveConfig config;
  if (GetParam().path == Path::kAspi) {
    config.inquiry_byte38 = 'W';
    config.inquiry_byte39 = 'M';
  }
  sim::VirtualDrive& drive = AddDrive(GetParam().path, config);
  Ready();
  f_.boxes.SetDefaultAnswer(platform::kIdCancel);
  GetParam().arrange(f_, drive);

  if (GetParam().escapes) {
    EXPECT_THROW(flash::BitBtn2Click(ctx()), std::runtime_error);
  } else {
    flash::BitBtn2Click(ctx());
  }

  EXPECT_FALSE(f_.hold.Held());
  EXPECT_EQ(f_.hold.Holds(), 1);
  EXPECT_EQ(f_.hold.Releases(), 1);
  EXPECT_EQ(f_.hold.PollingValue(), kPollingBefore);
  EXPECT_FALSE(f_.awake.Held());
  EXPECT_EQ(f_.awake.Requests(), GetParam().machine_was_kept ? 1 : 0);
  EXPECT_TRUE(ControlsEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, WayOutTest,
    ::testing::Values(
        WayOutCase{"Verified", [](UpdaterFixture&, sim::VirtualDrive&) {}, Path::kPassThrough, false, true},
        WayOutCase{"TransferFailed",
                   [](UpdaterFixture&, sim::VirtualDrive& d) { d.AddFault(SenseOn(kWriteBlock, {5, 0x24, 0}, 2)); },
                   Path::kPassThrough, false, true},
        WayOutCase{"VerifyFailed",
                   [](UpdaterFixture&, sim::VirtualDrive& d) { d.AddFault(SenseOn(kReadChunk, {3, 0x11, 0}, 1)); },
                   Path::kPassThrough, false, true},
        WayOutCase{"RefusedByTheIdentityRule",
                   [](UpdaterFixture& f, sim::VirtualDrive&) { f.form.Edit1.SetText("VELK    QZT-9999A       1.00"); },
                   Path::kPassThrough, false, false},
        WayOutCase{"ErrorEscapedTheFlashStage",
                   [](UpdaterFixture& f, sim::VirtualDrive&) { f.auto_insert.fail_with_error = true; },
                   Path::kAspi, true, true}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Records, when the restart is asked for, whether the machine was still kept awake.
class RestartWatch : public platform::SystemRestart {
 public:
  explicit RestartWatch(const sim::VirtualSleepInhibitor& awake) : awake_(awake) {}
  void AcquireRestartRight() override {}
  void RequestRestart() override {
    ++requests;
    inhibited_at_restart = awake_.Held();
  }
  int requests = 0;
  bool inhibited_at_restart = true;

 private:
  const sim::VirtualSleepInhibitor& awake_;
};

TEST_F(DriveGuardTest, MachineIsKeptAwakeFromTheFirstWriteToTheEndOfTheReadBackOnly) {
  sim::DriveConfig config;
  sim::RegionDescriptor region;  // a region that differs, so the sync writes to the drive
  region.segment = 2;
  region.start = 0x100;
  region.length = 300;
  config.region = region;
  AddDrive(Path::kPassThrough, config);
  Ready();
  RestartWatch restart(f_.awake);
  update::UpdaterContext& c = ctx();
  update::UpdaterContext watched{c.Atapi, c.Clock,      c.Boxes,   c.Report, c.Selection,c.State,
                              c.Firmware, c.AutoInsert, restart, c.Hold,     c.Awake};
  f_.boxes.SetDefaultAnswer(platform::kIdOk);

  flash::BitBtn2Click(watched);

  ASSERT_EQ(Log().back(), "Firmware Verify ok!!");
  EXPECT_EQ(f_.awake.Requests(), 1);
  EXPECT_EQ(f_.awake.Reason(), "Updating the firmware of an optical drive");
  const std::vector<int> writes = WritePositions();
  ASSERT_FALSE(writes.empty());
  // Taken after the checks, before the region sync's first command; kept over every
  // write and the whole read-back; given back before the restart is asked for.
  EXPECT_LE(f_.awake.CallsAtInhibit(), writes.front());
  EXPECT_GT(f_.awake.CallsAtInhibit(), 0);
  EXPECT_EQ(f_.awake.CallsAtRelease(), CommandCount());
  EXPECT_EQ(restart.requests, 1);
  EXPECT_FALSE(restart.inhibited_at_restart);
}

TEST_F(DriveGuardTest, ProtectionTheSystemRefusedIsSaidOnceAndTheUpdateGoesOn) {
  AddDrive(Path::kPassThrough);
  Ready();
  f_.awake.RefusePart("the lid and the power key are not held (logind: Access denied)");
  f_.boxes.SetDefaultAnswer(platform::kIdCancel);

  flash::BitBtn2Click(ctx());

  EXPECT_THAT(Log(), ElementsAre("Note: the lid and the power key are not held (logind: Access denied)",
                                 "Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"));
}

}  // namespace
}  // namespace rendalo::testing
