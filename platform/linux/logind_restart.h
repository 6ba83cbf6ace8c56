// PORTING: SystemRestart on Linux, through systemd-logind on the system D-Bus.
//
// AcquireRestartRight does nothing: logind checks the right itself (polkit) when the
// request arrives. RequestRestart sends Reboot(interactive = true) to
// org.freedesktop.login1 and waits for the answer (at most timeout_ms) while letting the
// window's messages through: with interactive set, polkit may ask the user to
// authenticate first. A refusal (the user cancelled, polkit denied it, no logind) or no
// answer in time is kept for Refusal().
#pragma once

#include <QtDBus/QDBusMessage>
#include <string>

#include "platform/restart.h"

namespace rendalo::linux_host {

// The method call that asks logind to restart the machine.
QDBusMessage LogindRebootMessage();

class LogindRestart : public platform::SystemRestart {
 public:
  explicit LogindRestart(int timeout_ms = 180000) : timeout_ms_(timeout_ms) {}
  void AcquireRestartRight() override {}
  void RequestRestart() override;
  std::string Refusal() const override { return refusal_; }

 private:
  int timeout_ms_;
  std::string refusal_;
};

}  // namespace rendalo::linux_host
