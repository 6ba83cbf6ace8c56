// PORTING: InstanceGuard on Windows, a named mutex.
//
// Claim(name) is CreateMutexA without security attributes, asking for initial ownership.
// When GetLastError then says ERROR_ALREADY_EXISTS, another instance holds the name: the
// mutex is released, its handle closed, and the result is false. Otherwise ownership is
// released at once and the handle is kept open until the process ends, so the name
// exists exactly as long as this instance runs. A mutex that cannot be created at all
// leaves the program unguarded (true).
#pragma once

#include "platform/instance_guard.h"
#include "platform/os_types.h"

namespace rendalo::win32 {

class Win32InstanceGuard : public platform::InstanceGuard {
 public:
  bool Claim(const std::string& name) override;

 private:
  platform::OsHandle mutex_ = platform::kNoHandle;  // never closed: it ends with the process
};

}  // namespace rendalo::win32
