// PORTING: SystemRestart on Linux, through systemd-logind on the system D-Bus.
//
// AcquireRestartRight does nothing: logind checks the right itself (polkit) when the
// request arrives. RequestRestart sends Reboot(interactive = true) to
// org.freedesktop.login1 and returns without waiting for the answer: with interactive
// set, polkit may ask the user to authenticate, and the program goes on meanwhile. A
// refused or failed request is not reported (the program simply stays running), as the
// SystemRestart contract has it.
#pragma once

#include <QtDBus/QDBusMessage>

#include "platform/restart.h"

namespace rendalo::linux_host {

// The method call that asks logind to restart the machine.
QDBusMessage LogindRebootMessage();

class LogindRestart : public platform::SystemRestart {
 public:
  void AcquireRestartRight() override {}
  void RequestRestart() override;
};

}  // namespace rendalo::linux_host
