// PORTING: DriveHold on Linux.
//
//  - Hold(drive) opens the block device that drive access opened for `drive` once more,
//    with O_EXCL (and O_NONBLOCK, so an empty tray does not fail the open), as disc
//    writing tools do: while that descriptor is open the kernel lets nobody mount the
//    device or claim it exclusively, while plain opens (drive access's own) still work.
//    EBUSY means it is mounted or held: the mount table (/proc/self/mountinfo) says
//    which, and where. Any other failure (no such device any more) is kNoDevice with the
//    system's text.
//  - It then pauses the block layer's media polling of the device by writing 0 to
//    /sys/block/<name>/events_poll_msecs, <name> being the device node's own name after
//    symbolic links (/dev/cdrom -> sr0), and keeps the text it read there to write back.
//    Where the file cannot be written (a user of the cdrom group is not root: EACCES)
//    the polling stays on and the drive is held all the same; where there is no such
//    file the device has no polling to pause.
//  - Release() writes the kept value back, then closes the exclusive descriptor. The
//    destructor releases too.
// The mount table and /sys/block are named at construction, so the unit tests can point
// them at scratch files; the program uses the system's.
#pragma once

#include <string>

#include "platform/drive_hold.h"
#include "platform/linux/linux_device_io.h"

namespace rendalo::linux_host {

struct DriveHoldPaths {
  std::string mountinfo = "/proc/self/mountinfo";
  std::string sys_block = "/sys/block";
};

// Where the device major:minor is mounted according to a mountinfo text, the first
// such mount; empty when it is not mounted. Escaped characters (\040 for a space) are
// given back as they are in the path.
std::string MountPointOf(const std::string& mountinfo, unsigned major, unsigned minor);

// The polling file of a device node: sys_block/<name after links>/events_poll_msecs.
std::string PollingFileOf(const std::string& sys_block, const std::string& device);

class LinuxDriveHold : public platform::DriveHold {
 public:
  // `devices` names the device behind a handle; it must outlive this object.
  explicit LinuxDriveHold(const LinuxDeviceIo& devices, DriveHoldPaths paths = {});
  ~LinuxDriveHold() override;
  LinuxDriveHold(const LinuxDriveHold&) = delete;
  LinuxDriveHold& operator=(const LinuxDriveHold&) = delete;

  platform::DriveHoldResult Hold(platform::OsHandle drive) override;
  void Release() override;

 private:
  const LinuxDeviceIo& devices_;
  DriveHoldPaths paths_;
  int exclusive_fd_ = -1;
  std::string polling_file_;   // set while the polling is paused
  std::string saved_polling_;  // what it held before
};

}  // namespace rendalo::linux_host
