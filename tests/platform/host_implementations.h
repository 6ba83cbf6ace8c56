// The implementations the platform contract suites run against: the virtual host and
// the Linux host. Each "kind" builds its facilities fresh per test; the Linux one points
// its drive letters at a scratch directory, so what the machine has in /dev never
// changes an outcome.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/linux_host.h"
#include "sim/virtual_host.h"

namespace rendalo::testing {

// A scratch directory whose files stand in for /dev/sr0 .. /dev/sr24.
class ScratchDevices {
 public:
  ScratchDevices() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("rendalo-dev-") + std::to_string(::getpid()) + "-" +
                       (info ? std::string(info->test_suite_name()) + "." + info->name() : "x");
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::path(::testing::TempDir()) / name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~ScratchDevices() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ScratchDevices(const ScratchDevices&) = delete;
  ScratchDevices& operator=(const ScratchDevices&) = delete;

  // dir/sr0 .. dir/sr24; none exists until MakeFile.
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (int i = 0; i < 25; ++i) paths.push_back((dir_ / ("sr" + std::to_string(i))).string());
    return paths;
  }
  // Makes the device of letter 'A' + index a regular file: it opens, but it is no drive.
  std::string MakeFile(int index) const {
    const std::string path = Paths()[static_cast<std::size_t>(index)];
    std::ofstream(path) << "not a drive";
    return path;
  }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

struct VirtualKind {
  static constexpr const char* kName = "VirtualHost";
  sim::VirtualClock clock;
  sim::VirtualHost host{clock};

  platform::DeviceIo& Devices() { return host; }
  platform::SystemErrors& Errors() { return host; }
  platform::DriveHost Host(platform::MessageBoxes& boxes) { return host.Host(boxes); }
  // Letter A becomes a device that opens.
  void MakeOpenable() { host.AddLetterDrive('A', sim::DriveConfig{}); }
};

struct LinuxKind {
  static constexpr const char* kName = "LinuxHost";
  ScratchDevices devices;
  std::ostringstream notes;
  linux_host::LinuxHost host{devices.Paths(), &notes};

  platform::DeviceIo& Devices() { return host.Devices(); }
  platform::SystemErrors& Errors() { return host.Errors(); }
  platform::DriveHost Host(platform::MessageBoxes& boxes) { return host.Host(boxes); }
  void MakeOpenable() { devices.MakeFile(0); }
};

struct KindNames {
  template <typename T>
  static std::string GetName(int) {
    return T::kName;
  }
};

}  // namespace rendalo::testing
