// SleepInhibitor: keeps the machine awake and running while firmware is written, so that
// neither an idle suspend nor a shutdown or sleep asked for meanwhile cuts a drive off
// in the middle of a write.
//
// PORTING: what an implementation supplies.
//  - Inhibit(why) asks the system to hold off sleep, shutdown and idle actions until
//    Release(); `why` is shown to a user who asks what is holding them off. Where the
//    system has no such service it does nothing and says nothing; where the system
//    refuses some of the request, it holds what it can, and Missing() names what is not
//    held. The update goes on either way. It never throws.
//  - Missing() is a sentence for the log naming the protection the last Inhibit could
//    not take and what the user should avoid meanwhile; empty when everything asked for
//    is held, or the system has no such service.
//  - Release() gives the request back. It does nothing when nothing is held, may be
//    called any number of times and never throws (it runs while an error unwinds).
// One request at a time: an Inhibit while holding one releases the earlier one first.
// Linux: a systemd-logind "block" inhibitor lock over D-Bus (platform/linux). Windows:
// the thread's execution state (platform/win32). Tests: sim::VirtualSleepInhibitor.
#pragma once

#include <string>

namespace rendalo::platform {

// The reason shown for the program's requests.
inline constexpr char kUpdateInhibitReason[] = "Updating the firmware of an optical drive";

class SleepInhibitor {
 public:
  virtual ~SleepInhibitor() = default;
  virtual void Inhibit(const std::string& why) = 0;
  virtual void Release() = 0;
  virtual std::string Missing() const { return {}; }
};

// Keeps the machine awake for one scope: Release on every way out.
class ScopedSleepInhibit {
 public:
  ScopedSleepInhibit(SleepInhibitor& inhibitor, const std::string& why) : inhibitor_(inhibitor) {
    inhibitor_.Inhibit(why);
  }
  ~ScopedSleepInhibit() { inhibitor_.Release(); }
  std::string Missing() const { return inhibitor_.Missing(); }
  ScopedSleepInhibit(const ScopedSleepInhibit&) = delete;
  ScopedSleepInhibit& operator=(const ScopedSleepInhibit&) = delete;

 private:
  SleepInhibitor& inhibitor_;
};

}  // namespace rendalo::platform
