// Scratch files standing in for /dev/sr0 .. /dev/sr24, so that what the machine has in
// /dev never changes an outcome.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

  // "major:minor" of the device number a path stands for, as /sys/dev/block names its
  // entries; a regular file stands for 0:0.
  static std::string NumberOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return "none";
    return std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev));
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace rendalo::testing
