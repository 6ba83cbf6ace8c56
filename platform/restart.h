// SystemRestart: restarting the whole machine after the user agreed to it.
//
// Contract:
//  - AcquireRestartRight() obtains for this process the right to restart the machine
//    (the shutdown privilege on Windows; a no-op where the system asks on its own).
//  - RequestRestart() asks the system to restart, without forcing applications to
//    close, and returns at once; the program ends later with the system's shutdown.
// Neither reports failure: a refused restart leaves the program running.
#pragma once

namespace rendalo::platform {

class SystemRestart {
 public:
  virtual ~SystemRestart() = default;
  virtual void AcquireRestartRight() = 0;
  virtual void RequestRestart() = 0;
};

}  // namespace rendalo::platform
