// What the platform contract leaves open on the real system: the type of each drive
// letter, that a closed handle is gone for good, and the exact text a user sees when a
// command finds no drive on the pass-through path.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "drive/atapi.h"
#include "platform/pass_through_block.h"
#include "platform/win32/win32_host.h"
#include "sim/scripted_boxes.h"

namespace rendalo::testing {
namespace {

using namespace rendalo::platform;

TEST(DeviceIo, ReportsTheTypeOfEachDriveLetter) {
  win32::Win32DeviceIo devices;
  EXPECT_EQ(devices.DriveType("C:\\"), kDriveFixed);
  EXPECT_EQ(devices.DriveType("Q:\\"), kDriveNoRootDir);
}

TEST(DeviceIo, AnOpenedHandleIsClosedForGood) {
  win32::Win32DeviceIo devices;
  char dir[MAX_PATH] = {};
  char path[MAX_PATH] = {};
  ::GetTempPathA(sizeof dir, dir);
  ASSERT_NE(::GetTempFileNameA(dir, "rdl", 0, path), 0u);
  std::uint32_t error = 1;
  const OsHandle handle = devices.Open(path, &error);
  ASSERT_NE(handle, kInvalidHandle);
  EXPECT_EQ(error, error::kSuccess);
  devices.Close(handle);
  DWORD flags = 0;
  EXPECT_FALSE(::GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags));
  ::DeleteFileA(path);
}

// The pass-through path with no drive found: the current handle is empty, so a command
// fails at the control call; the user sees the system's text with a line feed, and the
// status is 0.
TEST(PassThroughDriveAccess, CommandWithoutADriveShowsTheInvalidHandleTextAndReturnsZero) {
  struct NtSystem : SystemInfo {
    std::uint32_t PlatformId() override { return kPlatformWin32Nt; }
    std::uint32_t SystemDirectory(char*, std::uint32_t) override { return 0; }
  };
  struct NoCdromDevices : win32::Win32DeviceIo {
    std::uint32_t DriveType(const char*) override { return kDriveFixed; }
  };
  NtSystem system;
  win32::Win32LibraryLoader libraries;
  NoCdromDevices devices;
  win32::Win32Events events;
  win32::Win32SystemErrors errors;
  win32::Win32Clock clock;
  sim::ScriptedBoxes boxes;
  DriveHost host{system, libraries, devices, events, errors, clock, boxes};
  drive::TAtapi atapi(host);
  ASSERT_TRUE(atapi.UsePassThrough());
  ASSERT_EQ(atapi.DriveCount(), 0);

  EXPECT_EQ(atapi.TestUnitReady(), 0);
  char text[80] = {};
  ASSERT_GT(::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             ERROR_INVALID_HANDLE, 0, text, sizeof text, nullptr),
            0u);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, std::string(text) + "\n");
  EXPECT_EQ(boxes.Shown()[0].style, kMbOk);
}

}  // namespace
}  // namespace rendalo::testing
