// Running a container tool as a process in a scratch directory, and the files it reads.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/container_builder.h"

namespace rendalo::testing {

// Starts with a space, so it can be appended straight after a tool's other arguments.
inline const std::string kKeyArgs = " --seed-offset 0x5c --position-step 0x1d --group-multiplier 0xa7";

struct ToolRun {
  int status = -1;  // exit status; -1 when the process did not exit normally (a crash)
  // The full text the tool wrote to standard output, read back from the scratch directory; err
  // holds standard error the same way.
  std::string out;
  std::string err;
};

// Reads in binary, so line endings arrive untranslated. A file that cannot be opened yields an
// empty string, because the failed stream gives an empty iterator range.
inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies ReadText's characters byte for byte into unsigned bytes.
inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  const std::string text = ReadText(path);
  return {text.begin(), text.end()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
inline int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A scratch directory per test, removed afterwards.
class ScratchDir {
 public:
  // Must be built inside a running test, since it names the directory after the current test.
  // Slashes are replaced because parameterized suite and test names contain them, and those would
  // otherwise become nested directories. Anything left by an earlier run under the same name is
  // removed first.
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = std::filesystem::path(::testing::TempDir()) / ("rendalo-" + name);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& Path() const { return path_; }
  // Gives the path of a file inside the directory as a string, ready to paste into a shell
  // command.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs `tool` (a program of the build's bin directory) with arguments, in `dir`.
inline ToolRun RunTool(const ScratchDir& dir, const std::string& tool, const std::string& args) {
  const std::string out = dir / "stdout.txt";
  const std::string err = dir / "stderr.txt";
  // The shell first changes into the scratch directory, so files the tool writes by relative name
  // land there. args is pasted unquoted, so the shell splits it into words, and kKeyArgs relies on
  // that.
  const std::string command = "cd '" + dir.Path().string() + "' && '" + RENDALO_TOOLS_DIR + "/" + tool +
                              "' " + args + " >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  ToolRun run;
  // -1 covers both std::system failing to start a shell and a tool killed by a signal. Otherwise
  // the value is the tool's own exit code.
  run.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadText(out);
  run.err = ReadText(err);
  return run;
}

// Lets EXPECT_* messages print a whole run: its status and both output streams.
inline std::ostream& operator<<(std::ostream& os, const ToolRun& run) {
  return os << "status " << run.status << "\nstdout:\n" << run.out << "stderr:\n" << run.err;
}

// A firmware segment 0 that carries the INQUIRY data of `product`.
inline std::vector<std::uint8_t> SegmentWithTemplate(std::size_t length, const std::string& product = "QZT-0108A") {
  // Filler bytes with byte 0 set to the fixture key's seed offset and the INQUIRY template for
  // product placed at offset 64.
  std::vector<std::uint8_t> bytes = ContainerBuilder::Filler(length);
  bytes[0] = kFixtureKey.SeedOffset;
  InquiryTemplate t;
  t.product = product;
  Place(bytes, 64, t.Bytes());
  return bytes;
}

// The same as SegmentWithTemplate but with no INQUIRY template. The salt makes the filler differ
// between segments of equal length.
inline std::vector<std::uint8_t> PlainSegment(std::size_t length, std::uint8_t salt = 0) {
  std::vector<std::uint8_t> bytes = ContainerBuilder::Filler(length, salt);
  bytes[0] = kFixtureKey.SeedOffset;
  return bytes;
}

}  // namespace rendalo::testing
