// DeviceIo and SystemErrors: the contract every host keeps, checked on each one that can
// run here without a drive. What matters most: a request that never reached a drive is
// always an error with a text, never success and never one of the two codes drive
// access takes as "the drive answered" (121, 1117).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drive/atapi.h"
#include "platform/pass_through_block.h"
#include "sim/scripted_boxes.h"
#include "tests/platform/host_implementations.h"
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


template <typename Kind>
class DeviceIoContract : public ::testing::Test {
 protected:
  Kind kind;

  std::uint32_t ControlInquiry(OsHandle handle, platform::PassThroughBlock& block) {
    std::uint32_t returned = 0;
    return kind.Devices().Control(handle, platform::kIoctlScsiPassThroughDirect, &block,
                                  platform::kPassThroughBlockSize, &block,
                                  platform::kPassThroughBlockSize, &returned);
  }
};

using Kinds = ::testing::Types<VirtualKind, LinuxKind>;
TYPED_TEST_SUITE(DeviceIoContract, Kinds, KindNames);

TYPED_TEST(DeviceIoContract, LetterWithoutADeviceIsNoCdrom) {
  for (const char* root : {"A:\\", "D:\\", "Y:\\", "Z:\\"}) {
    SCOPED_TRACE(root);
    EXPECT_NE(this->kind.Devices().DriveType(root), platform::kDriveCdrom);
  }
}

TYPED_TEST(DeviceIoContract, OpeningAMissingDeviceFailsWithAnErrorAndAnInvalidHandle) {
  std::uint32_t error = 0;
  EXPECT_EQ(this->kind.Devices().Open("\\\\.\\A:", &error), kInvalidHandle);
  ExpectAnErrorNeverTakenAsDelivered(error);
  // A device that is not there is no drive the user could be told how to open.
  EXPECT_EQ(this->kind.Devices().OpenFailureNote("\\\\.\\A:"), "");
}

TYPED_TEST(DeviceIoContract, AnOpenedDeviceHasNoFailureNote) {
  this->kind.MakeOpenable();
  std::uint32_t error = 0;
  const OsHandle handle = this->kind.Devices().Open("\\\\.\\A:", &error);
  ASSERT_NE(handle, kInvalidHandle);
  EXPECT_EQ(this->kind.Devices().OpenFailureNote("\\\\.\\A:"), "");
  EXPECT_EQ(this->kind.Devices().OpenFailureNote("not a device path"), "");
  this->kind.Devices().Close(handle);
}

TYPED_TEST(DeviceIoContract, ControlOnAHandleNeverOpenedFailsAndWritesNoStatus) {
  // 1 is what standard input would be if handles were descriptors plus one.
  for (OsHandle handle : {platform::kNoHandle, kInvalidHandle, OsHandle{1}, OsHandle{0x1234}}) {
    SCOPED_TRACE(handle);
    std::uint8_t data[64] = {};
    platform::PassThroughBlock block = InquiryBlock(data);
    block.sptd.ScsiStatus = 0;
    const std::uint32_t code = this->ControlInquiry(handle, block);
    ExpectAnErrorNeverTakenAsDelivered(code);
    EXPECT_EQ(block.sptd.ScsiStatus, 0);
  }
}

TYPED_TEST(DeviceIoContract, ControlOnAClosedHandleFails) {
  this->kind.MakeOpenable();
  std::uint32_t error = 0;
  const OsHandle handle = this->kind.Devices().Open("\\\\.\\A:", &error);
  ASSERT_NE(handle, kInvalidHandle);
  ASSERT_NE(handle, platform::kNoHandle);
  EXPECT_EQ(error, platform::error::kSuccess);
  this->kind.Devices().Close(handle);

  std::uint8_t data[64] = {};
  platform::PassThroughBlock block = InquiryBlock(data);
  ExpectAnErrorNeverTakenAsDelivered(this->ControlInquiry(handle, block));
}

TYPED_TEST(DeviceIoContract, TheErrorOfAFailedControlHasASystemText) {
  std::uint8_t data[64] = {};
  platform::PassThroughBlock block = InquiryBlock(data);
  const std::uint32_t code = this->ControlInquiry(platform::kNoHandle, block);
  char text[80];
  const std::uint32_t length = this->kind.Errors().Format(code, text, sizeof text);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::strlen(text), length);
}

// Drive access over the whole bundle, on a host without drives: discovery finds none,
// and a command then goes nowhere. The user must see the system's text for it and the
// status must be 0 (not sent), never 1.
TYPED_TEST(DeviceIoContract, WithoutDrivesACommandIsReportedAsNotSentWithTheSystemText) {
  sim::ScriptedBoxes boxes;
  platform::DriveHost facilities = this->kind.Host(boxes);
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

template <typename Kind>
class SystemErrorsContract : public ::testing::Test {
 protected:
  Kind kind;
  // A code this host produces: the one for a control call on no device.
  std::uint32_t KnownCode() {
    std::uint8_t data[64] = {};
    platform::PassThroughBlock block = InquiryBlock(data);
    std::uint32_t returned = 0;
    return kind.Devices().Control(platform::kNoHandle, platform::kIoctlScsiPassThroughDirect,
                                  &block, sizeof block, &block, sizeof block, &returned);
  }
};

TYPED_TEST_SUITE(SystemErrorsContract, Kinds, KindNames);

TYPED_TEST(SystemErrorsContract, TextFitsExactlyWithItsTerminator) {
  const std::uint32_t code = this->KnownCode();
  char probe[256];
  const std::uint32_t length = this->kind.Errors().Format(code, probe, sizeof probe);
  ASSERT_GT(length, 0u);

  char exact[257];
  std::memset(exact, '#', sizeof exact);
  EXPECT_EQ(this->kind.Errors().Format(code, exact, length + 1), length);
  EXPECT_EQ(std::string(exact), std::string(probe));
  EXPECT_EQ(exact[length + 1], '#');
}

TYPED_TEST(SystemErrorsContract, BufferOneShortGivesZeroAndSaysWhy) {
  const std::uint32_t code = this->KnownCode();
  char probe[256];
  const std::uint32_t length = this->kind.Errors().Format(code, probe, sizeof probe);
  ASSERT_GT(length, 1u);

  char small[257];
  std::memset(small, '#', sizeof small);
  EXPECT_EQ(this->kind.Errors().Format(code, small, length), 0u);
  EXPECT_NE(this->kind.Errors().LastError(), platform::error::kSuccess);
  EXPECT_EQ(small[length], '#');  // nothing written past the given size
}

TYPED_TEST(SystemErrorsContract, CodeWithoutATextGivesZero) {
  char text[80];
  EXPECT_EQ(this->kind.Errors().Format(0x00ABCDEFu, text, sizeof text), 0u);
  EXPECT_NE(this->kind.Errors().LastError(), platform::error::kSuccess);
}

}  // namespace
}  // namespace rendalo::testing
