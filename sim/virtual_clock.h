// VirtualClock: the host clock of the virtual host. Time moves only when the program
// pauses or waits (and a little per pumped message), so a whole update with its two-minute
// completion wait runs in milliseconds of real time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.h"

namespace rendalo::sim {

class VirtualClock : public platform::Clock {
 public:
  void Pause(std::uint32_t ms) override;
  std::uint32_t WallSeconds() override;
  void ProcessMessages() override;
  void PumpOneMessage() override;

  // Moves time on; used by the host for waits that end by timing out.
  void Advance(std::uint64_t ms);
  std::uint64_t NowMs() const { return now_ms_; }

  // Sets the wall clock back (negative) or forward by `seconds` without moving time on,
  // as a user or time synchronisation does: from the n-th WallSeconds() reading after
  // this call (n = 1: the next one) on, every reading differs by that much.
  void StepWallClock(std::int64_t seconds, std::uint64_t from_reading = 1);
  // How often WallSeconds() was read.
  std::uint64_t WallReadings() const { return wall_readings_; }

  // Sum of all Pause() calls, and how often messages were let through.
  std::uint64_t PausedMs() const { return paused_ms_; }
  // Every pause in order, for tests that check the fixed waits of a run.
  const std::vector<std::uint32_t>& Pauses() const { return pauses_; }
  void ForgetPauses() { pauses_.clear(); }
  std::uint64_t ProcessCount() const { return process_count_; }
  std::uint64_t PumpCount() const { return pump_count_; }

  // Real-time mode: every pause and wait also takes that long on the real clock (the
  // demo's window). Off by default: time then costs nothing.
  void SetRealTime(bool real_time) { real_time_ = real_time; }

  // A pumped message is never free on a real host; here it costs this many ms.
  void SetPumpCostMs(std::uint32_t ms) { pump_cost_ms_ = ms; }
  // Runs whenever the program lets messages through (a user acting meanwhile).
  std::function<void()> on_messages;

 private:
  struct WallStep {
    std::uint64_t reading;
    std::int64_t seconds;
  };

  std::uint64_t now_ms_ = 0;
  std::uint64_t wall_readings_ = 0;
  std::vector<WallStep> wall_steps_;  // not yet taken
  std::int64_t wall_offset_s_ = 0;
  std::uint64_t paused_ms_ = 0;
  std::vector<std::uint32_t> pauses_;
  std::uint64_t process_count_ = 0;
  std::uint64_t pump_count_ = 0;
  std::uint32_t pump_cost_ms_ = 1;
  bool real_time_ = false;
  // An arbitrary wall-clock start, so that nothing relies on time starting at zero.
  static constexpr std::uint32_t kEpochSeconds = 1'700'000'000;
};

}  // namespace rendalo::sim
