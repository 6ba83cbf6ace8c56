// The drive-family rule's refusal, checked against its exact text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/compatibility_rules.h"
#include "sim/virtual_drive.h"
#include "tests/support/updater_fixture.h"
#include "tests/support/table_rows.h"

namespace rendalo {
namespace {

struct FamilyTextRow {
  std::string name;
  // Inquiry bytes 38 and 39 reported by the simulated drive; the image side is always 'W' and 'A'.
  std::uint8_t drive38, drive39;
  // Whether CheckImageFamily should log a refusal; the expected log holds the exact line or is
  // empty.
  bool report;
  std::vector<std::string> log;
};

class FamilyRefusalText : public ::testing::TestWithParam<FamilyTextRow> {};

TEST_P(FamilyRefusalText, IsLoggedWordForWordWhenAskedFor) {
  const FamilyTextRow& row = GetParam();
  testing::UpdaterFixture f;
  sim::DriveConfig config;
  config.inquiry_byte38 = row.drive38;
  config.inquiry_byte39 = row.drive39;
  f.host.AddLetterDrive('D', config);
  f.Begin();
  const std::vector<std::uint8_t> inquiry = sim::MakeInquiryData(config);

  // The drive counts as the same family only when both bytes match: 'B' in byte 38 is refused just
  // as '0' in byte 39 is, and with report false the refusal leaves the log empty.
  image::CheckImageFamily(inquiry.data(), 'W', 'A', row.report, f.report);

  EXPECT_THAT(f.Log(), ::testing::ElementsAreArray(row.log));
}

INSTANTIATE_TEST_SUITE_P(
    Drives, FamilyRefusalText,
    ::testing::Values(
        FamilyTextRow{"OtherFamilyReported", 'W', '0', true, {"Err:The firmware is not support this device!!(4)"}},
        FamilyTextRow{"OtherByte38Reported", 'B', 'A', true, {"Err:The firmware is not support this device!!(4)"}},
        FamilyTextRow{"OtherFamilySilent", 'W', '0', false, {}},
        FamilyTextRow{"SameFamilyReportsNothing", 'W', 'A', true, {}}),
    [](const auto& tc) { return tc.param.name; });

}  // namespace
}  // namespace rendalo
