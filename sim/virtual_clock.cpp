/*
 * Keeps a virtual millisecond counter that moves only through Pause, PumpOneMessage and Advance,
 * sleeping for real only in real-time mode; WallSeconds adds a fixed epoch and any due wall-clock
 * steps to it.
 */
#include "sim/virtual_clock.h"

#include <chrono>
#include <thread>

namespace rendalo::sim {

void VirtualClock::Pause(std::uint32_t ms) {
  paused_ms_ += ms;
  pauses_.push_back(ms);
  Advance(ms);
}

std::uint32_t VirtualClock::WallSeconds() {
  ++wall_readings_;
  // Steps whose reading number has come are folded into the lasting offset and dropped, so each
  // applies once; e.g. queued at reading 3 with from_reading 2, a step first shows on reading 5.
  std::erase_if(wall_steps_, [this](const WallStep& step) {
    if (step.reading > wall_readings_) return false;
    wall_offset_s_ += step.seconds;
    return true;
  });
  const std::int64_t seconds =
      std::int64_t{kEpochSeconds} + static_cast<std::int64_t>(now_ms_ / 1000) + wall_offset_s_;
  return static_cast<std::uint32_t>(seconds);
}

void VirtualClock::StepWallClock(std::int64_t seconds, std::uint64_t from_reading) {
  wall_steps_.push_back({wall_readings_ + from_reading, seconds});
}

void VirtualClock::ProcessMessages() {
  ++process_count_;
  if (on_messages) on_messages();
}

void VirtualClock::PumpOneMessage() {
  ++pump_count_;
  Advance(pump_cost_ms_);
  if (on_messages) on_messages();
}

void VirtualClock::Advance(std::uint64_t ms) {
  if (real_time_ && ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  now_ms_ += ms;
}

}  // namespace rendalo::sim
