// PORTING: SleepInhibitor on Linux, through systemd-logind on the system D-Bus.
//
// Inhibit(why) calls org.freedesktop.login1.Manager.Inhibit(kInhibitWhat, "Rendalo",
// why, "block") and keeps the file descriptor logind answers with: logind holds sleep,
// shutdown and idle off, and leaves the lid switch and the power key to this program,
// for as long as that descriptor is open anywhere. The lid needs its own lock: by default
// (LidSwitchIgnoreInhibited=yes) logind suspends on a closed lid whatever sleep locks
// are held. Release() closes it. The call waits for logind's answer (at most
// timeout_ms): the descriptor is the lock, so there is nothing to hold until it arrives.
// polkit lets only the active session take the lid and key locks: where logind refuses
// them, Inhibit asks again for sleep, shutdown and idle alone, and Missing() names what
// is not held and why. Where there is no system bus or no logind on it, Inhibit holds
// nothing and says nothing.
#pragma once

#include <QtDBus/QDBusMessage>
#include <string>

#include "platform/sleep_inhibitor.h"

namespace rendalo::linux_host {

inline constexpr char kInhibitWhat[] = "sleep:shutdown:idle:handle-lid-switch:handle-power-key";
inline constexpr char kInhibitSleepWhat[] = "sleep:shutdown:idle";
inline constexpr char kInhibitWho[] = "Rendalo";
inline constexpr char kInhibitMode[] = "block";

// The method call that asks logind for a blocking inhibitor lock on `what`.
QDBusMessage LogindInhibitMessage(const std::string& why, const char* what = kInhibitWhat);

class LogindInhibitor : public platform::SleepInhibitor {
 public:
  explicit LogindInhibitor(int timeout_ms = 5000) : timeout_ms_(timeout_ms) {}
  ~LogindInhibitor() override;
  LogindInhibitor(const LogindInhibitor&) = delete;
  LogindInhibitor& operator=(const LogindInhibitor&) = delete;

  void Inhibit(const std::string& why) override;
  void Release() override;
  std::string Missing() const override { return missing_; }

  // Whether a lock is held now.
  bool Holding() const { return lock_fd_ >= 0; }

 private:
  // Asks logind for one lock; its descriptor, or -1 with logind's answer in `reply`.
  int Ask(const std::string& why, const char* what, QDBusMessage& reply);

  int timeout_ms_;
  int lock_fd_ = -1;
  std::string missing_;
};

}  // namespace rendalo::linux_host
