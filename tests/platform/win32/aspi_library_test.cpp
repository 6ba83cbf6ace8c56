// The ASPI layer loaded for real: LoadLibraryA and GetProcAddress on the build's test
// WNASPI32.DLL and on libraries that are none, then drive access over the real Windows
// facilities on the ASPI path. (The test layer's own behaviour: tests/sim/wnaspi32.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "drive/atapi.h"
#include "platform/aspi_blocks.h"
#include "platform/win32/win32_host.h"
#include "sim/scripted_boxes.h"
#include "tests/support/wine/test_paths.h"

namespace rendalo::testing {
namespace {

using namespace rendalo::platform;

// The test layer sits in the build's test binary directory.
std::string TestLibraryPath() { return TestBinDir() + "\\WNASPI32.DLL"; }

// The support word holds the host adapter count in its low byte and the status in the next byte.
// The test layer reports one adapter and kSsComp.
TEST(AspiLibrary, LoadsTheLayerWithBothEntryPointsAndOneHostAdapter) {
  win32::Win32LibraryLoader loader;
  auto library = loader.LoadAspiLibrary(TestLibraryPath());
  ASSERT_NE(library, nullptr);
  EXPECT_TRUE(library->HasEntryPoint("GetASPI32SupportInfo"));
  EXPECT_TRUE(library->HasEntryPoint("SendASPI32Command"));
  const std::uint32_t support = library->GetASPI32SupportInfo();
  EXPECT_EQ(support & 0xFF, 1u) << "host adapters";
  EXPECT_EQ((support >> 8) & 0xFF, kSsComp) << "status";
}

// A path with no file gives a null library rather than one without entry points.
TEST(AspiLibrary, GivesNothingForAPathWithoutALibrary) {
  win32::Win32LibraryLoader loader;
  EXPECT_EQ(loader.LoadAspiLibrary("C:\\nowhere\\WNASPI32.DLL"), nullptr);
}

// A library that loads but lacks both exports still gives a library object, and each entry point
// reports as missing.
TEST(AspiLibrary, ReportsBothEntryPointsMissingFromAnotherLibrary) {
  win32::Win32LibraryLoader loader;
  auto library = loader.LoadAspiLibrary(SystemDirectory() + "\\kernel32.dll");
  ASSERT_NE(library, nullptr);
  EXPECT_FALSE(library->HasEntryPoint("GetASPI32SupportInfo"));
  EXPECT_FALSE(library->HasEntryPoint("SendASPI32Command"));
}

// The real facilities, with the system directory pointed at a chosen one and the
// platform id of Windows 98, so drive access takes the ASPI path.
class AspiSystem : public SystemInfo {
 public:
  explicit AspiSystem(std::string dir) : dir_(std::move(dir)) {}
  // Reporting the Windows 9x platform id makes TAtapi take the ASPI path rather than pass-through.
  std::uint32_t PlatformId() override { return kPlatformWin32Windows; }
  // Follows the GetSystemDirectory convention. If the buffer is too small, it returns the size
  // needed including the terminator and copies nothing. Otherwise it copies the terminator too and
  // returns the length without it. For example, "C:\nowhere" needs a size of 11 and returns 10.
  std::uint32_t SystemDirectory(char* buf, std::uint32_t size) override {
    if (dir_.size() + 1 > size) return static_cast<std::uint32_t>(dir_.size() + 1);
    std::memcpy(buf, dir_.c_str(), dir_.size() + 1);
    return static_cast<std::uint32_t>(dir_.size());
  }

 private:
  std::string dir_;
};

// The real Win32 facilities, except the message boxes: those are scripted so the tests can read
// what a user would have seen.
struct RealAspiHost {
  explicit RealAspiHost(const std::string& system_dir) : system(system_dir) {}
  AspiSystem system;
  win32::Win32LibraryLoader libraries;
  win32::Win32DeviceIo devices;
  win32::Win32Events events;
  win32::Win32SystemErrors errors;
  win32::Win32Clock clock;
  sim::ScriptedBoxes boxes;
  DriveHost Host() { return DriveHost{system, libraries, devices, events, errors, clock, boxes}; }
};

// The layer is found through the chosen system directory. Its one drive is listed at target 1 and
// becomes the current target.
TEST(AspiDriveAccess, FindsTheDriveBehindTheLayerAndTalksToIt) {
  RealAspiHost host(TestBinDir());
  DriveHost facilities = host.Host();
  drive::TAtapi atapi(facilities);
  ASSERT_FALSE(atapi.UsePassThrough());
  ASSERT_TRUE(atapi.AspiLoaded());
  ASSERT_EQ(atapi.DriveCount(), 1);
  EXPECT_STREQ(atapi.DriveTable(0).IdentityText, "VELK    QZT-0108A       ");
  EXPECT_STREQ(atapi.DriveTable(0).RevisionText, "1.00");
  EXPECT_EQ(atapi.DriveTable(0).TargetNo, 1);
  EXPECT_EQ(atapi.CurrentTarget(), 1);
  // Bytes 32 to 35 of the INQUIRY data hold the product revision.
  std::uint8_t inquiry[drive::kInquiryLength] = {};
  EXPECT_EQ(atapi.Inquiry(inquiry), kSsComp);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 32), 4), "1.00");
  // A successful load and inquiry show no message.
  EXPECT_TRUE(host.boxes.Shown().empty());
}

// Opcode 0xFF is unknown to the drive. It answers with CHECK CONDITION (0x02) and sense key 5, ASC
// 0x20, which ExecuteCommand passes on as kSsErr.
TEST(AspiDriveAccess, RefusedCommandReturnsErrorStatusWithTheDrivesSense) {
  RealAspiHost host(TestBinDir());
  DriveHost facilities = host.Host();
  drive::TAtapi atapi(facilities);
  ASSERT_EQ(atapi.DriveCount(), 1);
  drive::CommandBlock unknown{};
  unknown[0] = 0xFF;
  EXPECT_EQ(atapi.ExecuteCommand(unknown, nullptr, 0, drive::DirNone), kSsErr);
  const drive::SenseTriple sense = atapi.LastSense();
  EXPECT_EQ(sense.key, 0x05);
  EXPECT_EQ(sense.asc, 0x20);
  EXPECT_EQ(sense.ascq, 0x00);
  EXPECT_EQ(atapi.LastTargetStatus(), 0x02);
}

// With no layer in the directory, a single box names the missing library and the drive list stays
// empty.
TEST(AspiDriveAccess, MissingLibraryIsReportedOnceAndNoDriveIsListed) {
  RealAspiHost host("C:\\nowhere");
  DriveHost facilities = host.Host();
  drive::TAtapi atapi(facilities);
  EXPECT_FALSE(atapi.AspiLoaded());
  EXPECT_EQ(atapi.DriveCount(), 0);
  ASSERT_EQ(host.boxes.Shown().size(), 1u);
  EXPECT_EQ(host.boxes.Shown()[0].text, "WNASPI32.DLL not found");
}

}  // namespace
}  // namespace rendalo::testing
