// Events: the completion events of ASPI requests.
//
// Contract:
//  - Create() makes an unnamed, manual-reset event that starts unsignalled and
//    returns its handle, or kNoHandle when none can be made.
//  - Wait(event, ms) waits until the event is signalled or ms milliseconds of the
//    host clock have passed. Waiting costs clock time, never more than ms.
//  - Close(event) releases it. The caller owns every handle Create returned.
#pragma once

#include <cstdint>

#include "platform/os_types.h"

namespace rendalo::platform {

enum class WaitResult { kSignalled, kTimeout, kFailed };

class Events {
 public:
  virtual ~Events() = default;
  virtual OsHandle Create() = 0;
  virtual WaitResult Wait(OsHandle event, std::uint32_t ms) = 0;
  virtual void Close(OsHandle event) = 0;
};

}  // namespace rendalo::platform
