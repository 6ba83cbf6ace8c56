// The system's error texts as the transport's error display reads them: into an
// 80-character buffer, with the reason kept when there is no text.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "platform/win32/win32_system_errors.h"

namespace rendalo::testing {
namespace {

TEST(SystemErrors, GivesTheSystemsTextOfAnError) {
  win32::Win32SystemErrors errors;
  char text[80] = {};
  const std::uint32_t length = errors.Format(ERROR_INVALID_HANDLE, text, sizeof text);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(length, std::strlen(text));
  EXPECT_EQ(std::string(text).substr(length - 2), "\r\n");
}

TEST(SystemErrors, TextThatDoesNotFitGivesNothingAndTheReason) {
  win32::Win32SystemErrors errors;
  char text[8] = {};
  EXPECT_EQ(errors.Format(ERROR_INVALID_HANDLE, text, sizeof text), 0u);
  ::SetLastError(0);  // the reason must survive other calls in between
  EXPECT_EQ(errors.LastError(), static_cast<std::uint32_t>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(SystemErrors, CodeWithoutTextGivesNothingAndTheReason) {
  win32::Win32SystemErrors errors;
  char text[80] = {};
  EXPECT_EQ(errors.Format(0x2FFFFFFF, text, sizeof text), 0u);
  EXPECT_EQ(errors.LastError(), static_cast<std::uint32_t>(ERROR_MR_MID_NOT_FOUND));
}

TEST(SystemErrors, InsertsOfATextAreLeftAsTheyStand) {
  win32::Win32SystemErrors errors;
  char text[80] = {};
  ASSERT_GT(errors.Format(ERROR_BAD_EXE_FORMAT, text, sizeof text), 0u);
  EXPECT_NE(std::string(text).find("%1"), std::string::npos) << text;
}

}  // namespace
}  // namespace rendalo::testing
