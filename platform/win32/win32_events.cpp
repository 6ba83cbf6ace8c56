/*
 * Creates, waits on and closes the manual-reset events that ASPI requests signal when they finish.
 */
#include "platform/win32/win32_events.h"

#include <windows.h>

#include "platform/win32/win32_handles.h"

namespace rendalo::win32 {

platform::OsHandle Win32Events::Create() {
  // Manual reset keeps the event signalled once it is set, so a wait that starts after completion
  // still returns at once.
  HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return event == nullptr ? platform::kNoHandle : ToOsHandle(event);
}

platform::WaitResult Win32Events::Wait(platform::OsHandle event, std::uint32_t ms) {
  switch (::WaitForSingleObject(ToHandle(event), ms)) {
    case WAIT_OBJECT_0:
      return platform::WaitResult::kSignalled;
    case WAIT_TIMEOUT:
      return platform::WaitResult::kTimeout;
    default:
      return platform::WaitResult::kFailed;
  }
}

void Win32Events::Close(platform::OsHandle event) { ::CloseHandle(ToHandle(event)); }

}  // namespace rendalo::win32
