// PORTING: InstanceGuard on Linux.
//
// The name is a unix socket in the abstract namespace (no file on disk), one per user:
// "@" + name + "." + the real user id. Claim binds it, listens on it and keeps the
// socket open until the process ends; the kernel drops the name the moment the process
// is gone, however it ends, so a crash never leaves a stale lock behind.
// The abstract namespace has no owners: any local user may bind any name, also the one
// meant for another user. So a bind that fails with EADDRINUSE is checked: Claim
// connects to the holder and asks the kernel who listens there (SO_PEERCRED). Only a
// holder with this process's user id is an instance of this user: Claim returns false.
// A holder of another user, or one that cannot be asked (it does not listen, its queue
// is full), took the name to keep this user out; Claim then returns true and the
// program runs unguarded, rather than end without a word. Any other failure (no socket,
// a name too long) returns true as well.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/instance_guard.h"

namespace rendalo::linux_host {

// The abstract socket name, without its leading NUL, that guards `name` for `user`.
std::string GuardSocketName(const std::string& name, uid_t user);

class LinuxInstanceGuard : public platform::InstanceGuard {
 public:
  // The socket is deliberately not closed here: the name belongs to the process, not to
  // this object (the program's entry holds the guard for its whole run anyway).
  bool Claim(const std::string& name) override;

 private:
  int socket_ = -1;
};

}  // namespace rendalo::linux_host
