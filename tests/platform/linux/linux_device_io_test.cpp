// The Linux side of DeviceIo that the contract cannot state: which device a letter
// stands for, what counts as a CD-ROM, real ioctl failures on things that are no drive,
// and the one line a user gets when the device is there but closed to them.
#include "platform/linux/linux_device_io.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/error_codes.h"
#include "platform/linux/linux_system_errors.h"
#include "platform/pass_through_block.h"
#include "tests/platform/inquiry_block.h"
#include "tests/platform/linux/scratch_devices.h"
#include "tests/support/table_rows.h"

namespace rendalo {
namespace {

using linux_host::ErrnoCode;
using linux_host::LinuxDeviceIo;
using testing::ScratchDevices;

struct LetterRow {
  std::string name;
  const char* text;
  int root_index;    // as a root path
  int device_index;  // as a device path
};

class LetterMapping : public ::testing::TestWithParam<LetterRow> {};

TEST_P(LetterMapping, ReadsTheLetterOfRootAndDevicePaths) {
  const LetterRow& row = GetParam();
  // A null text gives -1 both ways, so neither parser may dereference it.
  EXPECT_EQ(linux_host::LetterOfRoot(row.text), row.root_index);
  EXPECT_EQ(linux_host::LetterOfDevicePath(row.text), row.device_index);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LetterMapping,
    ::testing::Values(LetterRow{"RootA", "A:\\", 0, -1}, LetterRow{"RootLowerCaseE", "e:\\", 4, -1},
                      LetterRow{"RootY", "Y:\\", 24, -1}, LetterRow{"RootZIsNoDrive", "Z:\\", -1, -1},
                      LetterRow{"RootWithoutBackslash", "A:", -1, -1},
                      LetterRow{"RootOfTwoLetters", "AB:\\", -1, -1},
                      LetterRow{"DeviceB", "\\\\.\\B:", -1, 1},
                      LetterRow{"DeviceLowerCaseY", "\\\\.\\y:", -1, 24},
                      LetterRow{"DeviceZIsNoDrive", "\\\\.\\Z:", -1, -1},
                      LetterRow{"DeviceWithoutColon", "\\\\.\\B", -1, -1},
                      LetterRow{"DigitIsNoLetter", "\\\\.\\1:", -1, -1},
                      LetterRow{"NoText", nullptr, -1, -1}),
    testing::RowName());

TEST(LinuxDeviceIo, LettersAToYStandForSr0ToSr24) {
  LinuxDeviceIo devices;
  // The letter's index is the sr number: 'E' is index 4, so /dev/sr4; Z, outside the range, has no
  // device and gives an empty string.
  EXPECT_EQ(devices.DeviceOfLetter('A'), "/dev/sr0");
  EXPECT_EQ(devices.DeviceOfLetter('E'), "/dev/sr4");
  EXPECT_EQ(devices.DeviceOfLetter('Y'), "/dev/sr24");
  EXPECT_EQ(devices.DeviceOfLetter('Z'), "");
}

TEST(LinuxDeviceIo, OnlyABlockDeviceCountsAsACdrom) {
  ScratchDevices scratch;
  // Letter A exists but is a regular file, so DriveType must look at the file's kind, not only
  // whether it exists.
  scratch.MakeFile(0);  // A: a regular file
  std::vector<std::string> paths = scratch.Paths();
  std::string block_device;
  // The first block device under /dev is used; errors on single entries are ignored so that an
  // unreadable entry is passed over.
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    std::error_code ignored;
    if (entry.is_block_file(ignored)) {
      block_device = entry.path().string();
      break;
    }
  }
  if (block_device.empty()) GTEST_SKIP() << "no block device on this machine to point at";
  // Only stat touches it, so the test needs no right to open the device.
  paths[1] = block_device;  // B: looked at with stat only, never opened
  LinuxDeviceIo devices(paths);
  // Lower and upper case b name the same device; a regular file does not count as a drive.
  EXPECT_EQ(devices.DriveType("A:\\"), platform::kDriveNoRootDir);
  EXPECT_EQ(devices.DriveType("B:\\"), platform::kDriveCdrom);
  EXPECT_EQ(devices.DriveType("b:\\"), platform::kDriveCdrom);
  EXPECT_EQ(devices.DriveType("C:\\"), platform::kDriveNoRootDir);
}

// A device that opens but is no SCSI device: the ioctl itself fails, and that is an error
// with a text, not a delivered command.
TEST(LinuxDeviceIo, ControlOnSomethingThatIsNoDriveFailsWithTheSystemsReason) {
  ScratchDevices scratch;
  scratch.MakeFile(0);
  LinuxDeviceIo devices(scratch.Paths());
  std::uint32_t error = 1;
  const platform::OsHandle handle = devices.Open("\\\\.\\A:", &error);
  ASSERT_NE(handle, platform::kInvalidHandle);

  std::uint8_t data[64] = {};
  platform::PassThroughBlock block = testing::InquiryBlock(data);
  std::uint32_t returned = 0;
  // A pass-through ioctl on a regular file fails with ENOTTY, returned as ErrnoCode(ENOTTY), and
  // ScsiStatus stays 0 so nothing looks like a drive's answer.
  const std::uint32_t code = devices.Control(handle, platform::kIoctlScsiPassThroughDirect, &block,
                                             sizeof block, &block, sizeof block, &returned);
  EXPECT_EQ(code, ErrnoCode(ENOTTY));
  EXPECT_EQ(block.sptd.ScsiStatus, 0);

  // An unknown control code fails the same way.
  EXPECT_EQ(devices.Control(handle, 0x1234, &block, sizeof block, &block, sizeof block, &returned),
            ErrnoCode(ENOTTY));
  // An input length of 8, shorter than the block, is refused with EINVAL.
  EXPECT_EQ(devices.Control(handle, platform::kIoctlScsiPassThroughDirect, &block, 8, &block,
                            sizeof block, &returned),
            ErrnoCode(EINVAL));
  devices.Close(handle);
}

// Opens letter A, whose device exists but is closed to the caller, twice, and reports the
// error code, what OpenFailureNote says about A and the notes written, as
// "code\nfailure note\nnotes".
std::string OpenDeniedDevice(const std::vector<std::string>& paths) {
  // Receives every line the device code writes, so the test can count them.
  std::ostringstream notes;
  LinuxDeviceIo devices(paths, &notes);
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  // Opening twice shows whether the note is written once per object; unless both opens fail with
  // the same code, the first line becomes "0" and the EACCES check fails.
  const bool invalid = devices.Open("\\\\.\\A:", &first) == platform::kInvalidHandle &&
                       devices.Open("\\\\.\\A:", &second) == platform::kInvalidHandle;
  return std::to_string(invalid && first == second ? first : 0) + "\n" +
         devices.OpenFailureNote("\\\\.\\A:") + "\n" + notes.str();
}

TEST(LinuxDeviceIo, APermissionRefusalIsNamedOnceOnTheNotesAndForTheWindow) {
  ScratchDevices scratch;
  const std::string device = scratch.MakeFile(0);
  // 0600 keeps the file from its group and others; without root the owner is then locked out by
  // 0000, while root keeps 0600 and a nobody child is refused.
  ASSERT_EQ(::chmod(device.c_str(), 0600), 0);
  std::string report;
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(device.c_str(), 0000), 0);
    report = OpenDeniedDevice(scratch.Paths());
  } else {
    // Root opens anything: the refusal is seen by a child that gives up root first.
    int pipe_fds[2];
    // The pipe carries the child's whole report to the parent.
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      // The group is changed before the user, because once the user is nobody, setgid would be
      // refused; exit 3 marks that failure.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      const std::string text = OpenDeniedDevice(scratch.Paths());
      // A short write exits with 4, so the parent fails on the status instead of parsing a partial
      // report.
      const ssize_t written = ::write(pipe_fds[1], text.data(), text.size());
      ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 4);
    }
    ::close(pipe_fds[1]);
    char buf[1024];
    ssize_t got = 0;
    while ((got = ::read(pipe_fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The status is checked after reading to the end, since the child's exit closes the pipe that
    // ends the read loop.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  // The report splits at its first two newlines into the code, the failure note and the notes.
  const std::size_t newline = report.find('\n');
  ASSERT_NE(newline, std::string::npos) << report;
  EXPECT_EQ(report.substr(0, newline), std::to_string(ErrnoCode(EACCES)));
  const std::size_t second_newline = report.find('\n', newline + 1);
  ASSERT_NE(second_newline, std::string::npos) << report;
  const std::string failure_note = report.substr(newline + 1, second_newline - newline - 1);
  // Mode 0600 gives the file's group no read and write, so the group the note names falls back to
  // "cdrom", as AccessGroup shows below.
  EXPECT_EQ(failure_note, linux_host::OpenRefusalNote(device, EACCES, "cdrom"));
  const std::string notes = report.substr(second_newline + 1);
  // Two failed opens still leave exactly one line, prefixed "rendalo: ".
  EXPECT_EQ(notes, "rendalo: " + failure_note + "\n");
}

struct RefusalRow {
  std::string name;
  int err;
  std::string group;
  std::vector<std::string> contains;  // empty: no note at all
};

class OpenRefusal : public ::testing::TestWithParam<RefusalRow> {};

// The note names the device, the reason and the fix in one line, and never sends the
// user to root.
TEST_P(OpenRefusal, NamesTheDeviceTheReasonAndTheFix) {
  const RefusalRow& row = GetParam();
  // The device path is fixed, so every row can check the same opening words.
  const std::string note = linux_host::OpenRefusalNote("/dev/sr3", row.err, row.group);
  if (row.contains.empty()) {
    EXPECT_EQ(note, "");
    return;
  }
  // rfind at position 0 is a prefix test: the note must begin with the device and the system's own
  // text for the error.
  EXPECT_EQ(note.rfind("/dev/sr3 cannot be opened (" + std::string(std::strerror(row.err)) + ")", 0), 0u)
      << note;
  for (const std::string& part : row.contains) EXPECT_NE(note.find(part), std::string::npos) << note;
  EXPECT_EQ(note.find('\n'), std::string::npos) << note;
  EXPECT_EQ(note.find("root"), std::string::npos) << note;
}

// ENOENT, ENXIO and ENODEV give an empty note: a device that is missing is not a refusal of
// access.
INSTANTIATE_TEST_SUITE_P(
    Errors, OpenRefusal,
    ::testing::Values(
        RefusalRow{"PermissionDenied", EACCES, "cdrom",
                   {"user logged in at the desktop", "systemd-logind", "uaccess",
                    "join the cdrom group (sudo adduser $USER cdrom) and log in again"}},
        RefusalRow{"NotPermittedNamesTheDevicesGroup", EPERM, "optical",
                   {"uaccess", "join the optical group (sudo adduser $USER optical)"}},
        RefusalRow{"Busy", EBUSY, "cdrom", {"Another program holds the drive"}},
        RefusalRow{"OtherError", EIO, "cdrom", {"connected and working"}},
        RefusalRow{"NoSuchFileIsNoRefusal", ENOENT, "cdrom", {}},
        RefusalRow{"NoDeviceBehindTheNodeIsNoRefusal", ENXIO, "cdrom", {}},
        RefusalRow{"NoSuchDeviceIsNoRefusal", ENODEV, "cdrom", {}}),
    [](const auto& row_info) { return row_info.param.name; });

TEST(AccessGroup, IsTheDevicesGroupOnlyWhenThatGroupMayReadAndWrite) {
  ScratchDevices scratch;
  const std::string device = scratch.MakeFile(0);
  // A group other than root's that this process may give the file.
  gid_t gid = ::getegid();
  // Root hands the file to group disk, since root's own group 0 would make the test skip.
  if (::geteuid() == 0) {
    const struct group* disk = ::getgrnam("disk");
    if (disk == nullptr) GTEST_SKIP() << "no group 'disk' to give the file";
    gid = disk->gr_gid;
    ASSERT_EQ(::chown(device.c_str(), static_cast<uid_t>(-1), gid), 0);
  }
  const struct group* owner = ::getgrgid(gid);
  if (gid == 0 || owner == nullptr) GTEST_SKIP() << "the file's group is root's or has no name";

  // With 0660 the group may read and write, so it is named; 0640 lets it only read, so the answer
  // falls back to "cdrom".
  ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
  EXPECT_EQ(linux_host::AccessGroup(device), owner->gr_name);
  ASSERT_EQ(::chmod(device.c_str(), 0640), 0);
  EXPECT_EQ(linux_host::AccessGroup(device), "cdrom");
  // Letter B's file was never made, which also gives "cdrom".
  EXPECT_EQ(linux_host::AccessGroup(scratch.Paths()[1]), "cdrom");  // no such file
}

TEST(LinuxDeviceIo, AMissingDeviceWritesNoPermissionLine) {
  ScratchDevices scratch;
  std::ostringstream notes;
  LinuxDeviceIo devices(scratch.Paths(), &notes);
  std::uint32_t error = 0;
  // This path agrees with the NoSuchFileIsNoRefusal row: ENOENT comes back as the code and no note
  // is written.
  EXPECT_EQ(devices.Open("\\\\.\\A:", &error), platform::kInvalidHandle);
  EXPECT_EQ(error, ErrnoCode(ENOENT));
  EXPECT_EQ(notes.str(), "");
}

struct ErrorTextRow {
  std::string name;
  std::uint32_t code;
  std::string contains;
};

class LinuxErrorText : public ::testing::TestWithParam<ErrorTextRow> {};

// Format gets 80 bytes including its terminator and must return a non-zero length; the expected
// words must survive any cut.
TEST_P(LinuxErrorText, NamesTheReasonWithinEightyCharacters) {
  const ErrorTextRow& row = GetParam();
  linux_host::LinuxSystemErrors errors;
  char text[80];
  ASSERT_GT(errors.Format(row.code, text, sizeof text), 0u);
  EXPECT_NE(std::string(text).find(row.contains), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LinuxErrorText,
    ::testing::Values(
        ErrorTextRow{"BadDescriptor", ErrnoCode(EBADF), "Bad file descriptor"},
        ErrorTextRow{"PermissionDenied", ErrnoCode(EACCES), "Permission denied"},
        ErrorTextRow{"HostTimeOut", linux_host::TransportCode(0x03, 0), "03h, timed out"},
        ErrorTextRow{"HostReset", linux_host::TransportCode(0x08, 0), "did not reach the drive"},
        ErrorTextRow{"DriverTimeOut", linux_host::TransportCode(0, 0x06), "driver status 06h"},
        ErrorTextRow{"LongestHostText", linux_host::TransportCode(0x07, 0), "host adapter error"}),
    testing::RowName());

}  // namespace
}  // namespace rendalo
