// PORTING: Events on Windows, the completion events of ASPI requests.
//
//  - Create() is CreateEventA without security attributes, manual reset, initially not
//    signalled, unnamed; kNoHandle when it fails.
//  - Wait(event, ms) is WaitForSingleObject: WAIT_OBJECT_0 is kSignalled, WAIT_TIMEOUT
//    kTimeout, anything else (WAIT_FAILED, an abandoned wait) kFailed.
//  - Close(event) is CloseHandle.
#pragma once

#include "platform/events.h"

namespace rendalo::win32 {

class Win32Events : public platform::Events {
 public:
  platform::OsHandle Create() override;
  platform::WaitResult Wait(platform::OsHandle event, std::uint32_t ms) override;
  void Close(platform::OsHandle event) override;
};

}  // namespace rendalo::win32
