// The platform contract suites, written once against the small interfaces below and run
// against every implementation: each host instantiates them with a factory of its own,
//
//   const HostKind kLinuxHost = Kind<HostUnderTest, LinuxHostUnderTest>("LinuxHost");
//   INSTANTIATE_TEST_SUITE_P(Platform, DeviceIoContract, ::testing::Values(kLinuxHost), RowName());
//
// (tests/sim for the virtual host, tests/platform/linux and tests/platform/win32 for the
// real ones). A factory builds its facilities fresh for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "platform/clock.h"
#include "platform/device_io.h"
#include "platform/drive_host.h"
#include "platform/message_boxes.h"
#include "platform/pass_through_block.h"
#include "platform/registry.h"
#include "platform/system_errors.h"
#include "tests/support/table_rows.h"

namespace rendalo::testing {

// The drive facilities of one host, on a machine that has no drive for them.
class HostUnderTest {
 public:
  virtual ~HostUnderTest() = default;
  virtual platform::DeviceIo& Devices() = 0;
  virtual platform::SystemErrors& Errors() = 0;
  // The whole bundle for drive access, with no CD-ROM drive on any letter.
  virtual platform::DriveHost Host(platform::MessageBoxes& boxes) = 0;
  // A path that Devices().Open takes (it need not be a drive).
  virtual std::string OpenablePath() = 0;
};

// A clock, and a monotonic millisecond count read beside it to time its pauses.
class ClockUnderTest {
 public:
  virtual ~ClockUnderTest() = default;
  virtual platform::Clock& Clock() = 0;
  virtual std::uint64_t NowMs() = 0;
  // How far a pause may overrun its time (a loaded machine oversleeps; virtual time does not).
  virtual std::uint64_t SlackMs() const = 0;
};

// One implementation: its name (the tests' names end with it) and its factory.
template <typename Made>
struct Implementation {
  const char* name;
  std::unique_ptr<Made> (*make)();
};
template <typename Made>
void PrintTo(const Implementation<Made>& implementation, std::ostream* os) {
  *os << implementation.name;
}
// The implementation T of Made, built with its default constructor.
template <typename Made, typename T>
Implementation<Made> Kind(const char* name) {
  return {name, []() -> std::unique_ptr<Made> { return std::make_unique<T>(); }};
}

using HostKind = Implementation<HostUnderTest>;
using ClockKind = Implementation<ClockUnderTest>;
using RegistryKind = Implementation<platform::Registry>;  // keys below Enum\SCSI are missing

class DeviceIoContract : public ::testing::TestWithParam<HostKind> {
 protected:
  std::unique_ptr<HostUnderTest> host = GetParam().make();

  std::uint32_t ControlInquiry(platform::OsHandle handle, platform::PassThroughBlock& block) {
    std::uint32_t returned = 0;
    return host->Devices().Control(handle, platform::kIoctlScsiPassThroughDirect, &block,
                                   platform::kPassThroughBlockSize, &block,
                                   platform::kPassThroughBlockSize, &returned);
  }
};

class SystemErrorsContract : public DeviceIoContract {};

class ClockContract : public ::testing::TestWithParam<ClockKind> {
 protected:
  std::unique_ptr<ClockUnderTest> kind = GetParam().make();
};

class RegistryContract : public ::testing::TestWithParam<RegistryKind> {
 protected:
  std::unique_ptr<platform::Registry> registry = GetParam().make();
};

}  // namespace rendalo::testing
