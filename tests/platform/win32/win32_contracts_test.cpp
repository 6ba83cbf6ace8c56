// The Windows host facilities keep the platform contracts on the real system (Wine's).
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "platform/drive_host.h"
#include "platform/win32/win32_aspi_library.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_device_io.h"
#include "platform/win32/win32_events.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_system_errors.h"
#include "platform/win32/win32_system_info.h"
#include "tests/platform/contracts.h"

namespace rendalo::testing {
namespace {

class Win32HostUnderTest : public HostUnderTest {
 public:
  ~Win32HostUnderTest() override {
    if (!file_.empty()) ::DeleteFileA(file_.c_str());
  }
  platform::DeviceIo& Devices() override { return devices_; }
  platform::SystemErrors& Errors() override { return errors_; }
  // The system's own facilities, except that no letter is a CD-ROM drive, whatever the
  // machine has.
  platform::DriveHost Host(platform::MessageBoxes& boxes) override {
    return platform::DriveHost{system_, libraries_, no_cdrom_, events_, errors_, clock_, boxes};
  }
  // A scratch file: it opens, but it is no drive.
  std::string OpenablePath() override {
    char dir[MAX_PATH] = {};
    char path[MAX_PATH] = {};
    ::GetTempPathA(sizeof dir, dir);
    if (::GetTempFileNameA(dir, "rdl", 0, path) == 0) return {};
    file_ = path;
    return file_;
  }

 private:
  struct NoCdromDevices : win32::Win32DeviceIo {
    std::uint32_t DriveType(const char*) override { return platform::kDriveFixed; }
  };
  win32::Win32SystemInfo system_;
  win32::Win32LibraryLoader libraries_;
  win32::Win32DeviceIo devices_;
  NoCdromDevices no_cdrom_;
  win32::Win32Events events_;
  win32::Win32SystemErrors errors_;
  win32::Win32Clock clock_;
  std::string file_;
};

// Milliseconds from the high-resolution counter (the tick count moves in coarse steps).
class Win32ClockUnderTest : public ClockUnderTest {
 public:
  platform::Clock& Clock() override { return clock_; }
  std::uint64_t NowMs() override {
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&now);
    return static_cast<std::uint64_t>(now.QuadPart * 1000 / frequency.QuadPart);
  }
  std::uint64_t SlackMs() const override { return 2000; }  // a loaded machine may oversleep

 private:
  win32::Win32Clock clock_;
};

const HostKind kWin32Host = Kind<HostUnderTest, Win32HostUnderTest>("Win32Host");
const ClockKind kWin32Clock = Kind<ClockUnderTest, Win32ClockUnderTest>("Win32Clock");
const RegistryKind kWin32Registry = Kind<platform::Registry, win32::Win32Registry>("Win32Registry");

INSTANTIATE_TEST_SUITE_P(Platform, DeviceIoContract, ::testing::Values(kWin32Host), RowName());
INSTANTIATE_TEST_SUITE_P(Platform, SystemErrorsContract, ::testing::Values(kWin32Host), RowName());
INSTANTIATE_TEST_SUITE_P(Platform, ClockContract, ::testing::Values(kWin32Clock), RowName());
INSTANTIATE_TEST_SUITE_P(Platform, RegistryContract, ::testing::Values(kWin32Registry), RowName());

}  // namespace
}  // namespace rendalo::testing
