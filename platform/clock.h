// Clock: every pause, clock read and message pump of the program goes through here.
//
// Contract:
//  - Pause(ms) blocks the calling thread for ms milliseconds; no window message is
//    handled meanwhile.
//  - WallSeconds() is the wall-clock time in whole seconds; only differences are used.
//  - ProcessMessages() lets every pending window message run, then returns.
//  - PumpOneMessage() removes at most one pending message and dispatches it.
// All four are called on the user-interface thread only.
#pragma once

#include <cstdint>

namespace rendalo::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void Pause(std::uint32_t ms) = 0;
  virtual std::uint32_t WallSeconds() = 0;
  virtual void ProcessMessages() = 0;
  virtual void PumpOneMessage() = 0;
};

}  // namespace rendalo::platform
