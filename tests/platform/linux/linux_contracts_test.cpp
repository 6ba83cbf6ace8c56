// The Linux host, its clock and its registry keep the platform contracts. The drive
// letters point at a scratch directory, so the host has no drive whatever /dev holds.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "platform/linux/linux_clock.h"
#include "platform/linux/linux_host.h"
#include "platform/linux/linux_registry.h"
#include "tests/platform/contracts.h"
#include "tests/platform/linux/scratch_devices.h"

namespace rendalo::testing {
namespace {

class LinuxHostUnderTest : public HostUnderTest {
 public:
  platform::DeviceIo& Devices() override { return host_.Devices(); }
  platform::SystemErrors& Errors() override { return host_.Errors(); }
  platform::DriveHost Host(platform::MessageBoxes& boxes) override { return host_.Host(boxes); }
  // Letter A's device becomes a regular file: it opens, but it is no drive.
  std::string OpenablePath() override {
    devices_.MakeFile(0);
    return "\\\\.\\A:";
  }

 private:
  ScratchDevices devices_;
  std::ostringstream notes_;
  linux_host::LinuxHost host_{devices_.Paths(), &notes_};
};

class LinuxClockUnderTest : public ClockUnderTest {
 public:
  platform::Clock& Clock() override { return clock_; }
  std::uint64_t NowMs() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  std::uint64_t SlackMs() const override { return 2000; }  // a loaded machine may oversleep

 private:
  linux_host::LinuxClock clock_;
};

const HostKind kLinuxHost = Kind<HostUnderTest, LinuxHostUnderTest>("LinuxHost");
const ClockKind kLinuxClock = Kind<ClockUnderTest, LinuxClockUnderTest>("LinuxClock");
const RegistryKind kLinuxRegistry =
    Kind<platform::Registry, linux_host::LinuxRegistry>("LinuxRegistry");

INSTANTIATE_TEST_SUITE_P(Platform, DeviceIoContract, ::testing::Values(kLinuxHost), RowName());
INSTANTIATE_TEST_SUITE_P(Platform, SystemErrorsContract, ::testing::Values(kLinuxHost), RowName());
INSTANTIATE_TEST_SUITE_P(Platform, ClockContract, ::testing::Values(kLinuxClock), RowName());
INSTANTIATE_TEST_SUITE_P(Platform, RegistryContract, ::testing::Values(kLinuxRegistry), RowName());

}  // namespace
}  // namespace rendalo::testing
