// DeviceIo and SystemErrors: the contract every host keeps, checked on each one without
// a drive (instantiated per host, see contracts.h). What matters most: a request that never reached a drive is
// always an error with a text, never success and never one of the two codes drive
// access takes as "the drive answered" (121, 1117).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drive/atapi.h"
#include "platform/pass_through_block.h"
#include "sim/scripted_boxes.h"
#include "tests/platform/contracts.h"
#include "tests/platform/inquiry_block.h"

namespace rendalo::testing {
namespace {

using platform::kInvalidHandle;
using platform::OsHandle;

void ExpectAnErrorNeverTakenAsDelivered(std::uint32_t code) {
  EXPECT_NE(code, platform::error::kSuccess);
  EXPECT_NE(code, platform::error::kSemTimeout);
  EXPECT_NE(code, platform::error::kIoDevice);
}

TEST_P(DeviceIoContract, LetterWithoutADeviceIsNoCdrom) {
  for (const char* root : {"A:\\", "D:\\", "Y:\\", "Z:\\"}) {
    SCOPED_TRACE(root);
    EXPECT_NE(host->Devices().DriveType(root), platform::kDriveCdrom);
  }
}

TEST_P(DeviceIoContract, OpeningAMissingDeviceFailsWithAnErrorAndAnInvalidHandle) {
  std::uint32_t error = 0;
  EXPECT_EQ(host->Devices().Open("\\\\.\\A:", &error), kInvalidHandle);
  ExpectAnErrorNeverTakenAsDelivered(error);
  // A device that is not there is no drive the user could be told how to open.
  EXPECT_EQ(host->Devices().OpenFailureNote("\\\\.\\A:"), "");
}

TEST_P(DeviceIoContract, AnOpenedDeviceHasNoFailureNote) {
  const std::string path = host->OpenablePath();
  std::uint32_t error = 0;
  const OsHandle handle = host->Devices().Open(path.c_str(), &error);
  ASSERT_NE(handle, kInvalidHandle);
  EXPECT_EQ(host->Devices().OpenFailureNote(path.c_str()), "");
  EXPECT_EQ(host->Devices().OpenFailureNote("not a device path"), "");
  host->Devices().Close(handle);
}

TEST_P(DeviceIoContract, ControlOnAHandleNeverOpenedFailsAndWritesNoStatus) {
  // 1 is what standard input would be if handles were descriptors plus one.
  for (OsHandle handle : {platform::kNoHandle, kInvalidHandle, OsHandle{1}, OsHandle{0x1234}}) {
    SCOPED_TRACE(handle);
    std::uint8_t data[64] = {};
    platform::PassThroughBlock block = InquiryBlock(data);
    block.sptd.ScsiStatus = 0;
    const std::uint32_t code = ControlInquiry(handle, block);
    ExpectAnErrorNeverTakenAsDelivered(code);
    EXPECT_EQ(block.sptd.ScsiStatus, 0);
  }
}

TEST_P(DeviceIoContract, ControlOnAClosedHandleFails) {
  std::uint32_t error = 0;
  const OsHandle handle = host->Devices().Open(host->OpenablePath().c_str(), &error);
  ASSERT_NE(handle, kInvalidHandle);
  ASSERT_NE(handle, platform::kNoHandle);
  EXPECT_EQ(error, platform::error::kSuccess);
  host->Devices().Close(handle);

  std::uint8_t data[64] = {};
  platform::PassThroughBlock block = InquiryBlock(data);
  ExpectAnErrorNeverTakenAsDelivered(ControlInquiry(handle, block));
}

TEST_P(DeviceIoContract, TheErrorOfAFailedControlHasASystemText) {
  std::uint8_t data[64] = {};
  platform::PassThroughBlock block = InquiryBlock(data);
  const std::uint32_t code = ControlInquiry(platform::kNoHandle, block);
  char text[80];
  const std::uint32_t length = host->Errors().Format(code, text, sizeof text);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::strlen(text), length);
}

// Drive access over the whole bundle, on a host without drives: discovery finds none,
// and a command then goes nowhere. The user must see the system's text for it and the
// status must be 0 (not sent), never 1.
TEST_P(DeviceIoContract, WithoutDrivesACommandIsReportedAsNotSentWithTheSystemText) {
  sim::ScriptedBoxes boxes;
  platform::DriveHost facilities = host->Host(boxes);
  drive::TAtapi atapi(facilities);
  EXPECT_TRUE(atapi.UsePassThrough());
  EXPECT_EQ(atapi.DriveCount(), 0);
  ASSERT_TRUE(boxes.Shown().empty());

  EXPECT_EQ(atapi.TestUnitReady(), 0);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  const std::string& text = boxes.Shown()[0].text;
  EXPECT_EQ(text.find("Format message failed"), std::string::npos) << text;
  EXPECT_GT(text.size(), 1u);
  EXPECT_EQ(text.back(), '\n');
}

// --- SystemErrors --------------------------------------------------------------------

// A code the host produces: the one for a control call on no device.
std::uint32_t KnownCode(HostUnderTest& host) {
  std::uint8_t data[64] = {};
  platform::PassThroughBlock block = InquiryBlock(data);
  std::uint32_t returned = 0;
  return host.Devices().Control(platform::kNoHandle, platform::kIoctlScsiPassThroughDirect,
                                &block, sizeof block, &block, sizeof block, &returned);
}

TEST_P(SystemErrorsContract, TextFitsExactlyWithItsTerminator) {
  const std::uint32_t code = KnownCode(*host);
  char probe[256];
  const std::uint32_t length = host->Errors().Format(code, probe, sizeof probe);
  ASSERT_GT(length, 0u);

  char exact[257];
  std::memset(exact, '#', sizeof exact);
  EXPECT_EQ(host->Errors().Format(code, exact, length + 1), length);
  EXPECT_EQ(std::string(exact), std::string(probe));
  EXPECT_EQ(exact[length + 1], '#');
}

TEST_P(SystemErrorsContract, BufferOneShortGivesZeroAndSaysWhy) {
  const std::uint32_t code = KnownCode(*host);
  char probe[256];
  const std::uint32_t length = host->Errors().Format(code, probe, sizeof probe);
  ASSERT_GT(length, 1u);

  char small[257];
  std::memset(small, '#', sizeof small);
  EXPECT_EQ(host->Errors().Format(code, small, length), 0u);
  EXPECT_NE(host->Errors().LastError(), platform::error::kSuccess);
  EXPECT_EQ(small[length], '#');  // nothing written past the given size
}

TEST_P(SystemErrorsContract, CodeWithoutATextGivesZero) {
  char text[80];
  EXPECT_EQ(host->Errors().Format(0x00ABCDEFu, text, sizeof text), 0u);
  EXPECT_NE(host->Errors().LastError(), platform::error::kSuccess);
}

}  // namespace
}  // namespace rendalo::testing
