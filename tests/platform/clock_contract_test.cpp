// Clock: a pause takes its time and wall-clock seconds follow it, on the virtual clock
// (exactly, in virtual time) and on the real one (a short real pause).
#include <gtest/gtest.h>

#include <chrono>

#include "platform/linux/linux_clock.h"
#include "sim/virtual_clock.h"

namespace rendalo {
namespace {

struct VirtualClockKind {
  static constexpr const char* kName = "VirtualClock";
  static constexpr std::uint64_t kSlackMs = 0;  // virtual time is exact
  sim::VirtualClock clock;
  std::uint64_t NowMs() { return clock.NowMs(); }
};

struct LinuxClockKind {
  static constexpr const char* kName = "LinuxClock";
  static constexpr std::uint64_t kSlackMs = 2000;  // a loaded machine may oversleep
  linux_host::LinuxClock clock;
  std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
};

struct ClockNames {
  template <typename T>
  static std::string GetName(int) {
    return T::kName;
  }
};

template <typename Kind>
class ClockContract : public ::testing::Test {
 protected:
  Kind kind;
};

using ClockKinds = ::testing::Types<VirtualClockKind, LinuxClockKind>;
TYPED_TEST_SUITE(ClockContract, ClockKinds, ClockNames);

TYPED_TEST(ClockContract, APauseLastsAtLeastItsTime) {
  for (std::uint32_t ms : {0u, 10u, 30u}) {
    SCOPED_TRACE(ms);
    const std::uint64_t before = this->kind.NowMs();
    this->kind.clock.Pause(ms);
    const std::uint64_t elapsed = this->kind.NowMs() - before;
    EXPECT_GE(elapsed, ms);
    EXPECT_LE(elapsed, ms + TypeParam::kSlackMs);
  }
}

TYPED_TEST(ClockContract, WallSecondsNeverGoBackAcrossAPause) {
  const std::uint32_t before = this->kind.clock.WallSeconds();
  this->kind.clock.Pause(20);
  const std::uint32_t after = this->kind.clock.WallSeconds();
  EXPECT_GE(after, before);
  EXPECT_LE(after - before, 1u + TypeParam::kSlackMs / 1000);
}

TEST(VirtualClock, PausesMoveWallSecondsForwardByTheirWholeSeconds) {
  sim::VirtualClock clock;
  const std::uint32_t start = clock.WallSeconds();
  clock.Pause(1500);
  EXPECT_EQ(clock.WallSeconds() - start, 1u);
  clock.Pause(1500);
  EXPECT_EQ(clock.WallSeconds() - start, 3u);
  clock.Pause(999);
  EXPECT_EQ(clock.WallSeconds() - start, 3u);
  clock.Pause(1);
  EXPECT_EQ(clock.WallSeconds() - start, 4u);
}

TEST(LinuxClock, WallSecondsAreTheSystemTime) {
  linux_host::LinuxClock clock;
  const auto now = static_cast<std::uint32_t>(std::time(nullptr));
  const std::uint32_t wall = clock.WallSeconds();
  EXPECT_GE(wall, now);
  EXPECT_LE(wall - now, 1u);
}

TEST(LinuxClock, MessageCallsRunTheToolkitHooksOncePerCall) {
  linux_host::LinuxClock clock;
  clock.ProcessMessages();  // before the toolkit installs its hooks: nothing to run
  clock.PumpOneMessage();

  int processed = 0;
  int pumped = 0;
  clock.SetProcessMessagesHook([&] { ++processed; });
  clock.SetPumpOneMessageHook([&] { ++pumped; });
  clock.ProcessMessages();
  clock.PumpOneMessage();
  clock.PumpOneMessage();
  EXPECT_EQ(processed, 1);
  EXPECT_EQ(pumped, 2);
}

}  // namespace
}  // namespace rendalo
