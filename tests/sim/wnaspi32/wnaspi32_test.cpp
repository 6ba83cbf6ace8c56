// The test ASPI layer (WNASPI32.DLL) loaded for real under Wine: request blocks cross the
// DLL boundary in their 32-bit layout and are completed later by the layer's own thread,
// through their status byte or their event, with the virtual drive's answers.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/aspi_blocks.h"
#include "platform/win32/win32_aspi_library.h"
#include "platform/win32/win32_events.h"
#include "tests/support/table_rows.h"
#include "tests/support/wine/test_paths.h"

namespace rendalo::testing {
namespace {

using namespace rendalo::platform;

std::string TestLibraryPath() { return TestBinDir() + "\\WNASPI32.DLL"; }

// Polls a request's status the way discovery does, for at most five seconds.
std::uint8_t AwaitStatus(const volatile std::uint8_t& status) {
  const DWORD start = ::GetTickCount();
  while (status == kSsPending && ::GetTickCount() - start < 5000) ::Sleep(1);
  return status;
}

struct DeviceTypeCase {
  const char* name;
  std::uint8_t target;
  std::uint8_t status;
  std::uint8_t device_type;
};

class DeviceTypeQuery : public ::testing::TestWithParam<DeviceTypeCase> {};

TEST_P(DeviceTypeQuery, FinishesLaterWithTheDeviceAtThatAddress) {
  win32::Win32LibraryLoader loader;
  auto library = loader.LoadAspiLibrary(TestLibraryPath());
  ASSERT_NE(library, nullptr);
  SrbGdevBlock query{};
  query.SRB_Cmd = kScGetDevType;
  query.SRB_Target = GetParam().target;
  query.SRB_DeviceType = 0xEE;
  EXPECT_EQ(library->SendASPI32Command(&query), kSsPending);
  EXPECT_EQ(AwaitStatus(query.SRB_Status), GetParam().status);
  if (GetParam().status == kSsComp) {
    EXPECT_EQ(query.SRB_DeviceType, GetParam().device_type);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, DeviceTypeQuery,
    ::testing::Values(DeviceTypeCase{"HardDiskAtTarget0", 0, kSsComp, 0},
                      DeviceTypeCase{"CdRomAtTarget1", 1, kSsComp, kDtypeCdrom},
                      DeviceTypeCase{"NothingAtTarget2", 2, kSsNoDevice, 0}),
    testing::RowName());

TEST(AspiLibrary, ScsiCommandFinishesThroughItsEventWithTheDrivesData) {
  win32::Win32LibraryLoader loader;
  win32::Win32Events events;
  auto library = loader.LoadAspiLibrary(TestLibraryPath());
  ASSERT_NE(library, nullptr);
  std::uint8_t inquiry[50] = {};
  SrbExecScsiCmd srb{};
  srb.SRB_Cmd = kScExecScsiCmd;
  srb.SRB_Flags = kSrbDirIn | kSrbEventNotify;
  srb.SRB_Target = 1;
  srb.SRB_BufLen = sizeof inquiry;
  srb.SRB_BufPointer = inquiry;
  srb.SRB_SenseLen = kSenseLen;
  srb.SRB_CDBLen = 12;
  srb.CDBByte[0] = 0x12;
  srb.CDBByte[4] = sizeof inquiry;
  const OsHandle event = events.Create();
  ASSERT_NE(event, kNoHandle);
  srb.SRB_PostProc = EventToPostProc(event);

  library->SendASPI32Command(&srb);
  EXPECT_EQ(events.Wait(event, 5000), WaitResult::kSignalled);
  events.Close(event);
  EXPECT_EQ(srb.SRB_Status, kSsComp);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 24), "VELK    QZT-0108A       ");
}

}  // namespace
}  // namespace rendalo::testing
