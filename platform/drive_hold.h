// DriveHold: keeps the drive being updated to this program while the update runs, so
// that nothing else on the machine (an automounter, a disc burner, the system's own
// media polling) talks to it or claims it between two firmware blocks.
//
// PORTING: what an implementation supplies.
//  - Hold(drive) takes the drive whose device handle drive access opened (`drive`, the
//    current drive's handle) for this program alone, and pauses the system's periodic
//    look at the drive's media, remembering how it was set. It returns what it got:
//      * held: the drive is ours until Release(). When it is not held (a disc on it is
//        mounted, or another program holds it, or the device cannot be opened, or its
//        name now stands for another device than the one drive access opened), Hold
//        has changed nothing and the caller must not send it any command that writes.
//      * device: the drive's name as its user knows it ("/dev/sr0"); may be empty where
//        the system has no such name.
//      * mount_point: where a mounted disc is, when that is what refused the hold.
//      * polling: whether the media polling is paused, stays on because this process
//        may not change it, or does not apply on this system.
//    A refused hold or a polling that stays on is an answer, not an error: Hold never
//    throws.
//  - Release() puts the polling back to the value Hold found and ends the exclusive
//    hold. It does nothing when nothing is held, may be called any number of times and
//    never throws (it runs while an error unwinds).
// One hold at a time: a Hold while holding releases the earlier one first.
// Linux: the kernel's exclusive open of the block device and the block layer's
// events_poll_msecs (platform/linux). Windows: nothing to do; the registry switch of the
// flash stage covers automatic insert notification there. Tests: sim::VirtualDriveHold.
#pragma once

#include <string>

#include "platform/os_types.h"

namespace rendalo::platform {

enum class HoldRefusal {
  kNone,      // held
  kMounted,   // a disc in the drive is mounted (mount_point says where)
  kInUse,     // another program holds the drive
  kNoDevice,  // the drive's device could not be opened for another reason (detail)
  kReplaced,  // the device's name now leads to another device than the handle's
};

enum class MediaPolling {
  kNotApplicable,  // nothing to pause on this system, or the drive has no polling
  kPaused,         // paused until Release
  kStaysOn,        // this process may not change it (detail says why)
};

struct DriveHoldResult {
  bool held = false;
  HoldRefusal refusal = HoldRefusal::kNone;
  std::string device;
  std::string mount_point;
  MediaPolling polling = MediaPolling::kNotApplicable;
  std::string detail;  // the system's reason text for kNoDevice or kStaysOn
};

class DriveHold {
 public:
  virtual ~DriveHold() = default;
  virtual DriveHoldResult Hold(OsHandle drive) = 0;
  virtual void Release() = 0;
};

// Holds a drive for one scope: Release on every way out, also when an error unwinds.
class ScopedDriveHold {
 public:
  ScopedDriveHold(DriveHold& hold, OsHandle drive) : hold_(hold), result_(hold.Hold(drive)) {}
  ~ScopedDriveHold() { hold_.Release(); }
  ScopedDriveHold(const ScopedDriveHold&) = delete;
  ScopedDriveHold& operator=(const ScopedDriveHold&) = delete;

  const DriveHoldResult& Result() const { return result_; }

 private:
  DriveHold& hold_;
  DriveHoldResult result_;
};

}  // namespace rendalo::platform
