// PORTING: DriveHold on Linux.
//
//  - Hold(drive) opens the block device that drive access opened for `drive` once more,
//    with O_EXCL (and O_NONBLOCK, so an empty tray does not fail the open), as disc
//    writing tools do: while that descriptor is open the kernel lets nobody mount the
//    device or claim it exclusively, while plain opens (drive access's own) still work.
//    EBUSY means it is mounted or held: the mount table (/proc/self/mountinfo) says
//    which, and where. Any other failure (no such device any more) is kNoDevice with the
//    system's text.
//  - The second open goes by the device's name, and the name may have been given to
//    another device since drive access opened it (a node replaced in /dev, a link moved).
//    So the descriptor it got must stand for the same device as the one the commands go
//    through: the same device number (st_rdev) for a device node, the same file for
//    anything else. When it does not, the descriptor is closed again and the hold is
//    refused as kReplaced, having changed nothing.
//  - It then pauses the block layer's media polling of the device by writing 0 to
//    /sys/dev/block/<major>:<minor>/events_poll_msecs, the numbers being those of the
//    held descriptor, so no name is looked up, and keeps the text it read there to write
//    back. Where the file cannot be written (a user of the cdrom group is not root:
//    EACCES) the polling stays on and the drive is held all the same; where there is no
//    such file the device has no polling to pause.
//    Before it writes the 0, it records the value to put back in
//    <state_dir>/polling-<major>:<minor>, so that a run killed in the middle (a signal,
//    a logout) does not lose it: a later hold that finds the polling at 0 and such a
//    record takes the recorded value as the one to put back, instead of the 0 the killed
//    run left. A record whose device no longer reads 0 is stale and ignored. The state
//    folder is /run's, emptied at boot as the kernel's setting is; only root may change
//    the polling, so only root writes records. Where no record can be written, the
//    polling is paused all the same.
//  - Release() writes the kept value back and then removes the record, then closes the
//    exclusive descriptor. The destructor releases too.
// The mount table and /sys/dev/block are named at construction, so the unit tests can
// point them at scratch files; the program uses the system's.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/drive_hold.h"
#include "platform/linux/linux_device_io.h"

namespace rendalo::linux_host {

struct DriveHoldPaths {
  std::string mountinfo = "/proc/self/mountinfo";
  std::string sys_dev_block = "/sys/dev/block";
  std::string state_dir = "/run/rendalo";
};

// Where the device major:minor is mounted according to a mountinfo text, the first
// such mount; empty when it is not mounted. Escaped characters (\040 for a space) are
// given back as they are in the path.
std::string MountPointOf(const std::string& mountinfo, unsigned major, unsigned minor);

// The polling file of the device with number `device`:
// sys_dev_block/<major>:<minor>/events_poll_msecs.
std::string PollingFileOf(const std::string& sys_dev_block, dev_t device);

// Where the polling value to put back for device `device` is recorded while it is paused:
// state_dir/polling-<major>:<minor>.
std::string PollingRecordOf(const std::string& state_dir, dev_t device);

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
  std::string polling_record_;  // where that value is recorded; empty when it is not
};

}  // namespace rendalo::linux_host
