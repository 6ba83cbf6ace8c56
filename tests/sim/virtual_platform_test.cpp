// The virtual host, the virtual clock and the in-memory registry keep the platform
// contracts, and what is their own beside them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/memory_registry.h"
#include "sim/virtual_clock.h"
#include "sim/virtual_host.h"
#include "tests/platform/contracts.h"

namespace rendalo::testing {
namespace {

// Adapts one VirtualHost to the contract suites' HostUnderTest interface; device I/O, system
// errors and the drive host are all views of the same host_, so drives added through one view are
// seen through the others.
class VirtualHostUnderTest : public HostUnderTest {
 public:
  platform::DeviceIo& Devices() override { return host_; }
  platform::SystemErrors& Errors() override { return host_; }
  platform::DriveHost Host(platform::MessageBoxes& boxes) override { return host_.Host(boxes); }
  // Letter A becomes a device that opens.
  std::string OpenablePath() override {
    // The path only opens once drive A exists, so the drive is added here, before the path is
    // returned to the contract test that will open it.
    host_.AddLetterDrive('A', sim::DriveConfig{});
    return "\\\\.\\A:";
  }

 private:
  sim::VirtualClock clock_;
  // host_ is built from clock_ in its initializer, so clock_ must stay declared before host_.
  sim::VirtualHost host_{clock_};
};

class VirtualClockUnderTest : public ClockUnderTest {
 public:
  platform::Clock& Clock() override { return clock_; }
  std::uint64_t NowMs() override { return clock_.NowMs(); }
  // With zero slack the clock contract's timing checks allow no tolerance at all.
  std::uint64_t SlackMs() const override { return 0; }  // virtual time is exact

 private:
  sim::VirtualClock clock_;
};

// Each label becomes the row's name, which RowName turns into the instantiated test name.
const HostKind kVirtualHost = Kind<HostUnderTest, VirtualHostUnderTest>("VirtualHost");
const ClockKind kVirtualClock = Kind<ClockUnderTest, VirtualClockUnderTest>("VirtualClock");
const RegistryKind kMemoryRegistry =
    Kind<platform::Registry, sim::MemoryRegistry>("MemoryRegistry");

INSTANTIATE_TEST_SUITE_P(Platform, DeviceIoContract, ::testing::Values(kVirtualHost), RowName());
INSTANTIATE_TEST_SUITE_P(Platform, SystemErrorsContract, ::testing::Values(kVirtualHost),
                         RowName());
INSTANTIATE_TEST_SUITE_P(Platform, ClockContract, ::testing::Values(kVirtualClock), RowName());
INSTANTIATE_TEST_SUITE_P(Platform, RegistryContract, ::testing::Values(kMemoryRegistry), RowName());

// Pauses add up and carry their sub-second remainder over: 1500 ms gives 1 s, 3000 ms gives 3 s,
// 3999 ms still 3 s, and 4000 ms gives 4 s.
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

}  // namespace
}  // namespace rendalo::testing
