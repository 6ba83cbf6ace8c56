// The Linux drive hold: where a mount table says a device is mounted, which polling file
// belongs to a device, and the hold itself over scratch files that stand in for the
// device and /sys/dev/block (a regular file takes the exclusive open like any other; as
// root, scratch device nodes stand in for drives with device numbers of their own). The
// kernel's answer for a device that is held elsewhere is checked on a real block device
// when RENDALO_TEST_BLOCK_DEVICE names one (a spare loop device will do).
#include "platform/linux/linux_drive_hold.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "flash/update_sequence.h"
#include "tests/platform/linux/scratch_devices.h"
#include "tests/support/updater_fixture.h"

namespace rendalo {
namespace {

using linux_host::DriveHoldPaths;
using linux_host::LinuxDeviceIo;
using linux_host::LinuxDriveHold;
using platform::HoldRefusal;
using platform::MediaPolling;
using testing::ScratchDevices;

struct MountRow {
  const char* name;
  std::string mountinfo;
  std::string mount_point;  // of device 11:0
  friend void PrintTo(const MountRow& row, std::ostream* os) { *os << row.name; }
};

class MountPointOfTest : public ::testing::TestWithParam<MountRow> {};

TEST_P(MountPointOfTest, FindsWhereTheDeviceIsMounted) {
  EXPECT_EQ(linux_host::MountPointOf(GetParam().mountinfo, 11, 0), GetParam().mount_point);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MountPointOfTest,
    ::testing::Values(
        MountRow{"Mounted",
                 "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                 "95 28 11:0 / /media/ana/DISC ro,nosuid - iso9660 /dev/sr0 ro\n",
                 "/media/ana/DISC"},
        MountRow{"SpaceInTheLabel", "95 28 11:0 / /media/ana/SUMMER\\0402024 ro - udf /dev/sr0 ro\n",
                 "/media/ana/SUMMER 2024"},
        MountRow{"FirstOfTwoMounts",
                 "95 28 11:0 / /media/a ro - iso9660 /dev/sr0 ro\n96 28 11:0 / /mnt ro - iso9660 /dev/sr0 ro\n",
                 "/media/a"},
        MountRow{"OtherDrive", "95 28 11:1 / /media/ana/DISC ro - iso9660 /dev/sr1 ro\n", ""},
        MountRow{"MinorThatOnlyBeginsAlike", "95 28 11:01 / /x ro - iso9660 /dev/sr0 ro\n", ""},
        MountRow{"NotMounted", "22 28 0:21 / /proc rw,relatime - proc proc rw\n", ""},
        MountRow{"ShortAndEmptyLinesAreSkipped", "\n95 28\n95 28 11:0 / /m ro - udf /dev/sr0 ro\n", "/m"},
        MountRow{"EmptyTable", "", ""}),
    [](const auto& row_info) { return std::string(row_info.param.name); });

TEST(PollingFileOf, IsFoundByTheDevicesNumber) {
  EXPECT_EQ(linux_host::PollingFileOf("/sys/dev/block", makedev(11, 0)), "/sys/dev/block/11:0/events_poll_msecs");
  EXPECT_EQ(linux_host::PollingFileOf("/s", makedev(259, 1048575)), "/s/259:1048575/events_poll_msecs");
}

// Takes away root's right to write any file for one scope (the file-system user id
// becomes nobody's), so a read-only file refuses this process as it refuses a user of
// the cdrom group.
class AsUnprivilegedWriter {
 public:
  AsUnprivilegedWriter() : before_(::setfsuid(65534)) {}
  ~AsUnprivilegedWriter() { ::setfsuid(static_cast<uid_t>(before_)); }
  AsUnprivilegedWriter(const AsUnprivilegedWriter&) = delete;
  AsUnprivilegedWriter& operator=(const AsUnprivilegedWriter&) = delete;

 private:
  int before_;
};

class LinuxDriveHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = scratch_.MakeFile(0);
    std::filesystem::create_directories(sys_dev_block_ / ScratchDevices::NumberOf(device_));
    std::ofstream(mountinfo_) << "22 28 0:21 / /proc rw,relatime - proc proc rw\n";
  }
  // The polling file of the device number `number` ("major:minor"), by default that of
  // the drive's scratch file.
  std::filesystem::path PollingFile(const std::string& number = "0:0") const {
    return sys_dev_block_ / number / "events_poll_msecs";
  }
  void SetPolling(const std::string& text, const std::string& number = "0:0") {
    std::filesystem::create_directories(sys_dev_block_ / number);
    std::ofstream(PollingFile(number)) << text;
  }
  std::string Polling(const std::string& number = "0:0") const {
    std::ifstream in(PollingFile(number));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  platform::OsHandle OpenDrive() {
    std::uint32_t error = 0;
    const platform::OsHandle handle = devices_.Open("\\\\.\\A:", &error);
    EXPECT_NE(handle, platform::kInvalidHandle);
    return handle;
  }

  ScratchDevices scratch_;
  std::ostringstream notes_;
  LinuxDeviceIo devices_{scratch_.Paths(), &notes_};
  std::string device_;
  std::filesystem::path sys_dev_block_ = scratch_.Dir() / "sys-dev-block";
  std::string mountinfo_ = (scratch_.Dir() / "mountinfo").string();
  std::filesystem::path state_dir_ = scratch_.Dir() / "state";
  LinuxDriveHold hold_{devices_, DriveHoldPaths{mountinfo_, sys_dev_block_.string(), state_dir_.string()}};
};

TEST_F(LinuxDriveHoldTest, PausesThePollingAndPutsBackTheValueItFound) {
  SetPolling("-1\n");
  const platform::OsHandle drive = OpenDrive();

  const platform::DriveHoldResult result = hold_.Hold(drive);

  EXPECT_TRUE(result.held);
  EXPECT_EQ(result.refusal, HoldRefusal::kNone);
  EXPECT_EQ(result.device, device_);
  EXPECT_EQ(result.polling, MediaPolling::kPaused);
  EXPECT_EQ(Polling(), "0");
  hold_.Release();
  EXPECT_EQ(Polling(), "-1");
  SetPolling("2000\n");
  hold_.Release();  // nothing held any more: the file is left alone
  EXPECT_EQ(Polling(), "2000\n");
}

TEST_F(LinuxDriveHoldTest, PutsThePollingBackWhenItEnds) {
  SetPolling("2000\n");
  {
    LinuxDriveHold scoped(devices_, DriveHoldPaths{mountinfo_, sys_dev_block_.string(), state_dir_.string()});
    ASSERT_EQ(scoped.Hold(OpenDrive()).polling, MediaPolling::kPaused);
    EXPECT_EQ(Polling(), "0");
  }
  EXPECT_EQ(Polling(), "2000");
}

// A run killed in the middle of an update (a signal, a logout) leaves the polling at 0.
// The next hold must not take that 0 for the value to put back.
struct KilledRunRow {
  const char* name;
  bool killed_run;          // a process held the drive and ended without releasing it
  const char* polling_then; // set before the next hold; null: as the killed run left it
  const char* put_back;     // what the next hold's release leaves
};

class KilledRunTest : public LinuxDriveHoldTest, public ::testing::WithParamInterface<KilledRunRow> {};

TEST_P(KilledRunTest, NextHoldPutsBackTheValueBeforeTheKilledRun) {
  const KilledRunRow& row = GetParam();
  SetPolling("2000\n");
  if (row.killed_run) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const bool paused = hold_.Hold(OpenDrive()).polling == MediaPolling::kPaused;
      ::_exit(paused ? 0 : 1);  // no release: the process is gone
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(Polling(), "0");
  }
  if (row.polling_then != nullptr) SetPolling(row.polling_then);

  ASSERT_EQ(hold_.Hold(OpenDrive()).polling, MediaPolling::kPaused);
  EXPECT_EQ(Polling(), "0");
  hold_.Release();

  EXPECT_EQ(Polling(), row.put_back);
  EXPECT_TRUE(!std::filesystem::exists(state_dir_) || std::filesystem::is_empty(state_dir_))
      << "a record outlived its hold";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, KilledRunTest,
    ::testing::Values(KilledRunRow{"KilledRunLeftZero", true, nullptr, "2000"},
                      KilledRunRow{"ValueSetSinceTheKilledRunWins", true, "500\n", "500"},
                      KilledRunRow{"ZeroSetByTheAdministratorStaysZero", false, "0\n", "0"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(LinuxDriveHoldTest, PollingItMayNotChangeStaysOnAndTheDriveIsHeldAnyway) {
  SetPolling("-1\n");
  std::filesystem::permissions(PollingFile(), std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::group_read |
                                                  std::filesystem::perms::others_read);
  const platform::OsHandle drive = OpenDrive();
  platform::DriveHoldResult result;
  {
    AsUnprivilegedWriter unprivileged;
    result = hold_.Hold(drive);
    hold_.Release();
  }
  EXPECT_TRUE(result.held);
  EXPECT_EQ(result.polling, MediaPolling::kStaysOn);
  EXPECT_EQ(result.detail, "Permission denied");
  EXPECT_EQ(Polling(), "-1\n");
}

TEST_F(LinuxDriveHoldTest, DeviceWithoutPollingIsHeldWithNothingToSay) {
  const platform::DriveHoldResult result = hold_.Hold(OpenDrive());
  EXPECT_TRUE(result.held);
  EXPECT_EQ(result.polling, MediaPolling::kNotApplicable);
  EXPECT_FALSE(std::filesystem::exists(PollingFile()));
}

TEST_F(LinuxDriveHoldTest, DeviceGoneSinceDiscoveryIsRefused) {
  SetPolling("-1\n");
  const platform::OsHandle drive = OpenDrive();
  std::filesystem::remove(device_);

  const platform::DriveHoldResult result = hold_.Hold(drive);

  EXPECT_FALSE(result.held);
  EXPECT_EQ(result.refusal, HoldRefusal::kNoDevice);
  EXPECT_EQ(result.device, device_);
  EXPECT_EQ(result.detail, "No such file or directory");
  EXPECT_EQ(Polling(), "-1\n");
}

TEST_F(LinuxDriveHoldTest, HandleDriveAccessDidNotOpenIsRefused) {
  const platform::DriveHoldResult result = hold_.Hold(platform::kNoHandle);
  EXPECT_FALSE(result.held);
  EXPECT_EQ(result.refusal, HoldRefusal::kNoDevice);
}

// The name the hold opens may lead elsewhere by the time Start is pressed: a node made
// anew in /dev for another device, a link moved. The hold must then keep nothing and
// refuse, so that no command meant for a held drive goes to a drive that is not held;
// a node made anew for the same device is still that device.
struct ReplacedNodeCase {
  const char* name;
  bool needs_root;  // makes device nodes
  void (*before)(const std::string& node);
  void (*replace)(const std::string& node, const std::filesystem::path& dir);
  bool held;
  friend void PrintTo(const ReplacedNodeCase& row, std::ostream* os) { *os << row.name; }
};

void MakeCharNode(const std::string& node, unsigned major_number, unsigned minor_number) {
  std::filesystem::remove(node);
  ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0600, makedev(major_number, minor_number)), 0) << std::strerror(errno);
}

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class ReplacedNodeTest : public LinuxDriveHoldTest, public ::testing::WithParamInterface<ReplacedNodeCase> {
 protected:
  void SetUp() override {
    if (GetParam().needs_root && ::geteuid() != 0) GTEST_SKIP() << "making device nodes needs root";
    LinuxDriveHoldTest::SetUp();
  }
};

TEST_P(ReplacedNodeTest, HoldsOnlyTheDeviceTheCommandsGoThrough) {
  const ReplacedNodeCase& row = GetParam();
  row.before(device_);
  const std::string drive_number = ScratchDevices::NumberOf(device_);
  SetPolling("-1\n", drive_number);
  const platform::OsHandle drive = OpenDrive();
  row.replace(device_, scratch_.Dir());
  const std::string node_number = ScratchDevices::NumberOf(device_);
  if (node_number != drive_number) SetPolling("2000\n", node_number);
  const int descriptors = OpenDescriptors();

  const platform::DriveHoldResult result = hold_.Hold(drive);

  EXPECT_EQ(result.device, device_);
  if (row.held) {
    EXPECT_TRUE(result.held);
    EXPECT_EQ(result.polling, MediaPolling::kPaused);
    EXPECT_EQ(Polling(drive_number), "0");
    hold_.Release();
    return;
  }
  EXPECT_FALSE(result.held);
  EXPECT_EQ(result.refusal, HoldRefusal::kReplaced);
  EXPECT_EQ(result.polling, MediaPolling::kNotApplicable);
  EXPECT_EQ(OpenDescriptors(), descriptors);  // the second open was closed again
  EXPECT_EQ(Polling(drive_number), "-1\n");
  if (node_number != drive_number) {
    EXPECT_EQ(Polling(node_number), "2000\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, ReplacedNodeTest,
    ::testing::Values(
        ReplacedNodeCase{"FileMadeAnewUnderTheName", false, [](const std::string&) {},
                         [](const std::string& node, const std::filesystem::path&) {
                           std::filesystem::remove(node);
                           std::ofstream(node) << "another file";
                         },
                         false},
        ReplacedNodeCase{"NameNowALinkToAnotherFile", false, [](const std::string&) {},
                         [](const std::string& node, const std::filesystem::path& dir) {
                           std::ofstream(dir / "elsewhere") << "another file";
                           std::filesystem::remove(node);
                           std::filesystem::create_symlink(dir / "elsewhere", node);
                         },
                         false},
        ReplacedNodeCase{"NodeOfAnotherDeviceNumber", true,
                         [](const std::string& node) { MakeCharNode(node, 1, 3); },
                         [](const std::string& node, const std::filesystem::path&) { MakeCharNode(node, 1, 5); },
                         false},
        ReplacedNodeCase{"NodeMadeAnewForTheSameDevice", true,
                         [](const std::string& node) { MakeCharNode(node, 1, 3); },
                         [](const std::string& node, const std::filesystem::path&) { MakeCharNode(node, 1, 3); },
                         true}),
    [](const auto& row_info) { return std::string(row_info.param.name); });

// The refusal seen from the update: Start with the real Linux hold in front of a
// virtual drive, whose node was replaced after the drive was opened, stops with the
// one line that names the device, and not a command reaches the drive.
class LinuxHoldOfScratchNode : public platform::DriveHold {
 public:
  LinuxHoldOfScratchNode(LinuxDriveHold& hold, platform::OsHandle node) : hold_(hold), node_(node) {}
  platform::DriveHoldResult Hold(platform::OsHandle) override { return hold_.Hold(node_); }
  void Release() override { hold_.Release(); }

 private:
  LinuxDriveHold& hold_;
  platform::OsHandle node_;
};

TEST_F(LinuxDriveHoldTest, StartOnAReplacedNodeStopsWithOneLineBeforeAnyCommand) {
  testing::UpdaterFixture f;
  sim::VirtualDrive& drive = f.host.AddLetterDrive('D', {});
  update::UpdaterContext& fake = f.StartAtIdleWindow();
  f.host.ForgetCalls();
  const platform::OsHandle node = OpenDrive();
  std::filesystem::remove(device_);
  std::ofstream(device_) << "another file";
  LinuxHoldOfScratchNode hold(hold_, node);
  update::UpdaterContext ctx{fake.Atapi,     fake.Clock,      fake.Boxes,   fake.Report, fake.Selection, fake.State,
                             fake.Firmware, fake.AutoInsert, fake.Restart, hold,        fake.Awake};

  flash::BitBtn2Click(ctx);

  EXPECT_EQ(f.Log(), std::vector<std::string>{"Err:" + device_ + " is no longer the drive that was found !!"});
  EXPECT_TRUE(f.host.PassThroughCalls().empty());
  EXPECT_TRUE(drive.Commands().empty());
  EXPECT_EQ(drive.Commits(), 0);
}

// On a real block device: the kernel's EBUSY for a device that another descriptor holds
// exclusively, told apart by the mount table, and a hold that really keeps others out.
class BlockDeviceHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* device = std::getenv("RENDALO_TEST_BLOCK_DEVICE");
    if (device == nullptr || *device == '\0') {
      GTEST_SKIP() << "set RENDALO_TEST_BLOCK_DEVICE=/dev/loopN (an unused block device) to run";
    }
    device_ = device;
    struct stat info {};
    ASSERT_EQ(::stat(device_.c_str(), &info), 0);
    ASSERT_TRUE(S_ISBLK(info.st_mode));
    numbers_ = std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
    mountinfo_ = (scratch_.Dir() / "mountinfo").string();
    devices_ = std::make_unique<LinuxDeviceIo>(std::vector<std::string>{device_}, &notes_);
  }
  int OpenExclusive() const { return ::open(device_.c_str(), O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC); }
  platform::DriveHoldResult HoldWith(const std::string& mountinfo) {
    std::ofstream(mountinfo_) << mountinfo;
    hold_ = std::make_unique<LinuxDriveHold>(*devices_, DriveHoldPaths{mountinfo_, scratch_.Dir().string(), (scratch_.Dir() / "state").string()});
    std::uint32_t error = 0;
    return hold_->Hold(devices_->Open("\\\\.\\A:", &error));
  }

  ScratchDevices scratch_;
  std::ostringstream notes_;
  std::string device_;
  std::string numbers_;
  std::string mountinfo_;
  std::unique_ptr<LinuxDeviceIo> devices_;
  std::unique_ptr<LinuxDriveHold> hold_;
};

TEST_F(BlockDeviceHoldTest, DeviceHeldByAnotherProgramIsRefusedAsInUse) {
  const int other = OpenExclusive();
  ASSERT_GE(other, 0) << "the device is in use already";
  const platform::DriveHoldResult result = HoldWith("");
  ::close(other);
  EXPECT_FALSE(result.held);
  EXPECT_EQ(result.refusal, HoldRefusal::kInUse);
}

TEST_F(BlockDeviceHoldTest, DeviceTheMountTableNamesIsRefusedAsMountedThere) {
  const int other = OpenExclusive();
  ASSERT_GE(other, 0) << "the device is in use already";
  const platform::DriveHoldResult result = HoldWith("95 28 " + numbers_ + " / /media/ana/DISC ro - iso9660 x ro\n");
  ::close(other);
  EXPECT_FALSE(result.held);
  EXPECT_EQ(result.refusal, HoldRefusal::kMounted);
  EXPECT_EQ(result.mount_point, "/media/ana/DISC");
}

TEST_F(BlockDeviceHoldTest, HeldDeviceKeepsOthersOutUntilReleased) {
  ASSERT_TRUE(HoldWith("").held);
  const int while_held = OpenExclusive();
  EXPECT_LT(while_held, 0);
  EXPECT_EQ(errno, EBUSY);
  if (while_held >= 0) ::close(while_held);
  hold_->Release();
  const int after = OpenExclusive();
  EXPECT_GE(after, 0);
  if (after >= 0) ::close(after);
}

}  // namespace
}  // namespace rendalo
