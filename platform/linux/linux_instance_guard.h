// PORTING: InstanceGuard on Linux.
//
// The system-wide name is a unix socket in the abstract namespace ("@" + name, no file
// on disk). Claim binds it and keeps the socket open until the process ends; the kernel
// drops the name the moment the process is gone, however it ends, so a crash never
// leaves a stale lock behind. A bind that fails with EADDRINUSE means another process
// holds the name: Claim returns false. Any other failure (no socket, a name too long)
// returns true and the program runs unguarded.
#pragma once

#include <string>

#include "platform/instance_guard.h"

namespace rendalo::linux_host {

class LinuxInstanceGuard : public platform::InstanceGuard {
 public:
  // The socket is deliberately not closed here: the name belongs to the process, not to
  // this object (the program's entry holds the guard for its whole run anyway).
  bool Claim(const std::string& name) override;

 private:
  int socket_ = -1;
};

}  // namespace rendalo::linux_host
