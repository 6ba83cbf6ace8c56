// PORTING: Clock on Windows.
//
//  - Pause(ms) is Sleep(ms): no window message is handled meanwhile.
//  - WallSeconds() is the system time (GetSystemTimeAsFileTime) in whole seconds.
//  - ProcessMessages() removes and dispatches every pending message of the thread with
//    PeekMessageA, TranslateMessage and DispatchMessageA, each first offered to the
//    window's message filter (keyboard shortcuts and dialog navigation) when one is set.
//  - PumpOneMessage() removes at most one pending message with PeekMessageA and passes it
//    to TranslateMessage and DispatchMessageA.
// A WM_QUIT met by either is posted again and ends the pumping, so that the message loop
// that is waiting underneath still sees it.
#pragma once

#include <windows.h>

#include <functional>

#include "platform/clock.h"

namespace rendalo::win32 {

class Win32Clock : public platform::Clock {
 public:
  // Returns true when it has handled the message itself (it must then not be dispatched).
  using MessageFilter = std::function<bool(MSG&)>;

  void Pause(std::uint32_t ms) override;
  std::uint32_t WallSeconds() override;
  void ProcessMessages() override;
  void PumpOneMessage() override;

  void SetMessageFilter(MessageFilter filter) { filter_ = std::move(filter); }

 private:
  MessageFilter filter_;
};

}  // namespace rendalo::win32
