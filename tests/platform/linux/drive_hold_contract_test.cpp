// DriveHold: what every implementation that can run here promises, the virtual host's
// and the Linux one (over a scratch device and a scratch /sys/dev/block): an open drive is
// held with its polling paused, and the value found is what comes back on release, also
// when a hold is taken twice; releasing what is not held changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/linux/linux_drive_hold.h"
#include "sim/virtual_drive_hold.h"
#include "tests/platform/linux/scratch_devices.h"

namespace rendalo {
namespace {

struct VirtualHoldKind {
  static constexpr const char* kName = "VirtualHost";
  sim::VirtualClock clock;
  sim::VirtualHost host{clock};
  sim::VirtualDriveHold hold{host};

  VirtualHoldKind() { host.AddLetterDrive('A', sim::DriveConfig{}); }
  platform::OsHandle OpenDrive() { return host.Open("\\\\.\\A:", nullptr); }
  void SetPolling(int value) { hold.SetPollingValue(value); }
  int Polling() { return hold.PollingValue(); }
};

struct LinuxHoldKind {
  static constexpr const char* kName = "LinuxHost";
  testing::ScratchDevices scratch;
  std::ostringstream notes;
  linux_host::LinuxDeviceIo devices{scratch.Paths(), &notes};
  std::filesystem::path sys_dev_block = scratch.Dir() / "sys-dev-block";
  linux_host::LinuxDriveHold hold{devices, linux_host::DriveHoldPaths{"/dev/null", sys_dev_block.string(),
                                                             (scratch.Dir() / "state").string()}};
  std::filesystem::path number_dir;

  LinuxHoldKind() {
    number_dir = sys_dev_block / testing::ScratchDevices::NumberOf(scratch.MakeFile(0));
    std::filesystem::create_directories(number_dir);
  }
  platform::OsHandle OpenDrive() { return devices.Open("\\\\.\\A:", nullptr); }
  std::filesystem::path File() const { return number_dir / "events_poll_msecs"; }
  void SetPolling(int value) { std::ofstream(File()) << value << '\n'; }
  int Polling() {
    int value = 12345;
    std::ifstream(File()) >> value;
    return value;
  }
};

template <typename Kind>
class DriveHoldContract : public ::testing::Test {
 protected:
  Kind kind;
};

// Names each case after the implementation it runs on.
struct HoldKindNames {
  template <typename T>
  static std::string GetName(int) {
    return T::kName;
  }
};

using HoldKinds = ::testing::Types<VirtualHoldKind, LinuxHoldKind>;
TYPED_TEST_SUITE(DriveHoldContract, HoldKinds, HoldKindNames);

TYPED_TEST(DriveHoldContract, HoldsAnOpenDriveWithItsPollingPausedUntilReleased) {
  this->kind.SetPolling(2000);
  const platform::DriveHoldResult result = this->kind.hold.Hold(this->kind.OpenDrive());
  EXPECT_TRUE(result.held);
  EXPECT_EQ(result.refusal, platform::HoldRefusal::kNone);
  EXPECT_FALSE(result.device.empty());
  EXPECT_EQ(result.polling, platform::MediaPolling::kPaused);
  EXPECT_EQ(this->kind.Polling(), 0);
  this->kind.hold.Release();
  EXPECT_EQ(this->kind.Polling(), 2000);
}

TYPED_TEST(DriveHoldContract, TheSystemDefaultComesBackAsTheDefault) {
  this->kind.SetPolling(-1);
  ASSERT_TRUE(this->kind.hold.Hold(this->kind.OpenDrive()).held);
  this->kind.hold.Release();
  EXPECT_EQ(this->kind.Polling(), -1);
}

TYPED_TEST(DriveHoldContract, ReleasingWhatIsNotHeldChangesNothing) {
  this->kind.SetPolling(2000);
  this->kind.hold.Release();
  EXPECT_EQ(this->kind.Polling(), 2000);
  ASSERT_TRUE(this->kind.hold.Hold(this->kind.OpenDrive()).held);
  this->kind.hold.Release();
  this->kind.SetPolling(500);  // changed by someone else after the release
  this->kind.hold.Release();
  EXPECT_EQ(this->kind.Polling(), 500);
}

TYPED_TEST(DriveHoldContract, ASecondHoldKeepsTheValueFoundBeforeTheFirst) {
  this->kind.SetPolling(2000);
  const platform::OsHandle drive = this->kind.OpenDrive();
  ASSERT_TRUE(this->kind.hold.Hold(drive).held);
  ASSERT_TRUE(this->kind.hold.Hold(drive).held);
  EXPECT_EQ(this->kind.Polling(), 0);
  this->kind.hold.Release();
  EXPECT_EQ(this->kind.Polling(), 2000);
}

}  // namespace
}  // namespace rendalo
