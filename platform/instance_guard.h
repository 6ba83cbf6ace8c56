// InstanceGuard: a system-wide name that exists exactly while the first instance of the
// program runs.
//
// Contract:
//  - Claim(name) creates the name and keeps it until the process ends; it returns false,
//    holding nothing, when another process holds the name already. A failure to create
//    the name for any other reason returns true: the program then runs unguarded.
#pragma once

#include <string>

namespace rendalo::platform {

class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
  virtual bool Claim(const std::string& name) = 0;
};

}  // namespace rendalo::platform
