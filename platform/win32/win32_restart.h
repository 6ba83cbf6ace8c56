// PORTING: SystemRestart on Windows.
//
//  - AcquireRestartRight() opens the process token for TOKEN_ADJUST_PRIVILEGES |
//    TOKEN_QUERY, looks up "SeShutdownPrivilege" and enables that one privilege with
//    AdjustTokenPrivileges. The results are not examined: without the right the restart
//    request below simply fails.
//  - RequestRestart() is ExitWindowsEx(EWX_REBOOT, 0): a restart without forcing
//    applications to close. It returns at once; the program ends with the shutdown.
//    When the call fails (no right, a shutdown already under way), Refusal() gives its
//    error number.
#pragma once

#include <string>

#include "platform/restart.h"

namespace rendalo::win32 {

class Win32Restart : public platform::SystemRestart {
 public:
  void AcquireRestartRight() override;
  void RequestRestart() override;
  std::string Refusal() const override { return refusal_; }

 private:
  std::string refusal_;
};

}  // namespace rendalo::win32
