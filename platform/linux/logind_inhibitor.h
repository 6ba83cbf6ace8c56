// PORTING: SleepInhibitor on Linux, through systemd-logind on the system D-Bus.
//
// Inhibit(why) calls org.freedesktop.login1.Manager.Inhibit("sleep:shutdown:idle",
// "Rendalo", why, "block") and keeps the file descriptor logind answers with: logind
// holds sleep, shutdown and idle off for as long as that descriptor is open anywhere.
// Release() closes it. The call waits for logind's answer (at most timeout_ms): the
// descriptor is the lock, so there is nothing to hold until it arrives.
// Where there is no system bus, no logind on it, or logind refuses, Inhibit holds
// nothing and says nothing, as the SleepInhibitor contract has it.
#pragma once

#include <QtDBus/QDBusMessage>
#include <string>

#include "platform/sleep_inhibitor.h"

namespace rendalo::linux_host {

inline constexpr char kInhibitWhat[] = "sleep:shutdown:idle";
inline constexpr char kInhibitWho[] = "Rendalo";
inline constexpr char kInhibitMode[] = "block";

// The method call that asks logind for a blocking inhibitor lock.
QDBusMessage LogindInhibitMessage(const std::string& why);

class LogindInhibitor : public platform::SleepInhibitor {
 public:
  explicit LogindInhibitor(int timeout_ms = 5000) : timeout_ms_(timeout_ms) {}
  ~LogindInhibitor() override;
  LogindInhibitor(const LogindInhibitor&) = delete;
  LogindInhibitor& operator=(const LogindInhibitor&) = delete;

  void Inhibit(const std::string& why) override;
  void Release() override;

  // Whether a lock is held now.
  bool Holding() const { return lock_fd_ >= 0; }

 private:
  int timeout_ms_;
  int lock_fd_ = -1;
};

}  // namespace rendalo::linux_host
