// PORTING: Clock on Linux.
//
// Pause(ms) sleeps on the monotonic clock until ms milliseconds have passed (a signal
// does not cut it short, a change of the wall clock does not stretch it). WallSeconds()
// is time(). The program's window toolkit installs the two message hooks: until it does,
// ProcessMessages and PumpOneMessage do nothing, as a program without a window needs.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/clock.h"

namespace rendalo::linux_host {

class LinuxClock : public platform::Clock {
 public:
  void Pause(std::uint32_t ms) override;
  std::uint32_t WallSeconds() override;
  void ProcessMessages() override;
  void PumpOneMessage() override;

  // Runs every pending window message (toolkit's "process events").
  void SetProcessMessagesHook(std::function<void()> hook) { process_messages_ = std::move(hook); }
  // Runs at most one pending window message.
  void SetPumpOneMessageHook(std::function<void()> hook) { pump_one_message_ = std::move(hook); }

 private:
  std::function<void()> process_messages_;
  std::function<void()> pump_one_message_;
};

}  // namespace rendalo::linux_host
