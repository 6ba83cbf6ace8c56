// VirtualDriveHold: the drive hold of a virtual host. It can be told to refuse (a disc
// mounted somewhere, another program holding the drive, a device that does not open, a
// device name that leads to another device by now)
// and whether the media polling may be changed, and it records what the program did:
// which drive it held, the polling value now, and how many drive commands had reached
// the host when the hold began and ended, so a test can tell which commands ran held.
#pragma once

#include <string>
#include <vector>

#include "platform/drive_hold.h"
#include "sim/virtual_host.h"

namespace rendalo::sim {

inline constexpr int kDefaultPollingValue = -1;  // the system's default interval
inline constexpr int kPausedPollingValue = 0;

class VirtualDriveHold : public platform::DriveHold {
 public:
  // `host` is asked for its command count only; it must outlive this object.
  explicit VirtualDriveHold(const VirtualHost& host, std::string device = "/dev/sr0")
      : host_(host), device_(std::move(device)) {}

  // --- Configuration ---
  void RefuseAsMounted(std::string mount_point) {
    refusal_ = platform::HoldRefusal::kMounted;
    mount_point_ = std::move(mount_point);
  }
  void RefuseAsInUse() { refusal_ = platform::HoldRefusal::kInUse; }
  void RefuseAsNoDevice(std::string detail) {
    refusal_ = platform::HoldRefusal::kNoDevice;
    detail_ = std::move(detail);
  }
  void RefuseAsReplaced() { refusal_ = platform::HoldRefusal::kReplaced; }
  void AcceptHolds() { refusal_ = platform::HoldRefusal::kNone; }
  // Whether this process may change the polling; when not, Hold reports kStaysOn.
  void SetPollingWritable(bool writable) { polling_writable_ = writable; }
  void SetPollingValue(int value) { polling_value_ = value; }

  // --- Observation ---
  bool Held() const { return held_; }
  // The handle of the drive the last successful hold took (kept after its release).
  platform::OsHandle LastHeldHandle() const { return held_handle_; }
  int PollingValue() const { return polling_value_; }
  int Holds() const { return holds_; }
  int Releases() const { return releases_; }
  // Pass-through commands the host had received when the last hold began and ended;
  // -1 before the first hold or release.
  int CallsAtHold() const { return calls_at_hold_; }
  int CallsAtRelease() const { return calls_at_release_; }

  platform::DriveHoldResult Hold(platform::OsHandle drive) override;
  void Release() override;

 private:
  const VirtualHost& host_;
  std::string device_;
  platform::HoldRefusal refusal_ = platform::HoldRefusal::kNone;
  std::string mount_point_;
  std::string detail_;
  bool polling_writable_ = true;
  int polling_value_ = kDefaultPollingValue;
  int saved_polling_ = kDefaultPollingValue;
  bool polling_paused_ = false;
  bool held_ = false;
  platform::OsHandle held_handle_ = platform::kNoHandle;
  int holds_ = 0;
  int releases_ = 0;
  int calls_at_hold_ = -1;
  int calls_at_release_ = -1;
};

}  // namespace rendalo::sim
