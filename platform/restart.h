// SystemRestart: restarting the whole machine after the user agreed to it.
//
// Contract:
//  - AcquireRestartRight() obtains for this process the right to restart the machine
//    (the shutdown privilege on Windows; a no-op where the system asks on its own).
//  - RequestRestart() asks the system to restart, without forcing applications to
//    close; the program ends later with the system's shutdown. It may wait for the
//    system's answer (an authentication dialog included) while letting window messages
//    through.
//  - Refusal() says why the last request was refused or failed, in a few words for the
//    user ("logind: Access denied"); empty when it was accepted, when none was made, or
//    where the system gives no answer. A refused restart leaves the program running, and
//    the caller tells the user to restart by hand.
#pragma once

#include <string>

namespace rendalo::platform {

class SystemRestart {
 public:
  virtual ~SystemRestart() = default;
  virtual void AcquireRestartRight() = 0;
  virtual void RequestRestart() = 0;
  virtual std::string Refusal() const { return {}; }
};

}  // namespace rendalo::platform
