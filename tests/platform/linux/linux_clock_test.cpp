// The Linux clock beside its contract: its wall seconds are the system's, and the message
// calls run what the window toolkit installed.
#include "platform/linux/linux_clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace rendalo {
namespace {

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
