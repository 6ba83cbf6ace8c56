// A virtual drive whose medium changed answers the next command that is not INQUIRY or
// REQUEST SENSE with the unit attention 6/28/00, once, and then runs commands again in
// its new tray state; REQUEST SENSE reports the attention and clears it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/virtual_drive.h"
#include "tests/support/table_rows.h"

namespace rendalo {
namespace {

constexpr sim::Cdb kTestUnitReady{0x00};
constexpr sim::Cdb kRequestSense{0x03, 0, 0, 0, 18};
constexpr sim::Cdb kInquiry{0x12, 0, 0, 0, 50};
constexpr sim::Cdb kModeSense2A{0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x00};

struct Answer {
  std::uint8_t status;
  sim::Sense sense;  // of a CHECK CONDITION, or the data of REQUEST SENSE
};

struct ChangeRow {
  std::string name;
  sim::Tray tray;
  std::vector<sim::Cdb> commands;
  std::vector<Answer> answers;
};

class MediumChange : public ::testing::TestWithParam<ChangeRow> {};

TEST_P(MediumChange, AnswersTheNextCommandWithOneUnitAttention) {
  sim::VirtualClock clock;
  sim::VirtualDrive drive(sim::DriveConfig{}, clock);
  drive.ChangeMedium(GetParam().tray);
  EXPECT_EQ(drive.TrayState(), GetParam().tray);

  ASSERT_EQ(GetParam().commands.size(), GetParam().answers.size());
  for (std::size_t i = 0; i < GetParam().commands.size(); ++i) {
    SCOPED_TRACE(i);
    const sim::Cdb& cdb = GetParam().commands[i];
    std::vector<std::uint8_t> data(256, 0);
    const auto result = drive.Execute(cdb, data.data(), static_cast<std::uint32_t>(data.size()), 8);
    EXPECT_EQ(result.status, GetParam().answers[i].status);
    const sim::Sense sense = cdb[0] == 0x03 ? sim::Sense{data[2], data[12], data[13]}
                                            : sim::Sense{result.sense[2], result.sense[12], result.sense[13]};
    EXPECT_EQ(sense, GetParam().answers[i].sense);
  }
}

const sim::Sense kChanged{0x06, 0x28, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Commands, MediumChange,
    ::testing::Values(
        ChangeRow{"TestUnitReadyThenReadyWithTheDisc", sim::Tray::kClosedWithDisc, {kTestUnitReady, kTestUnitReady},
                  {{2, kChanged}, {0, {}}}},
        ChangeRow{"ModeSenseThenThePage", sim::Tray::kClosedWithDisc, {kModeSense2A, kModeSense2A},
                  {{2, kChanged}, {0, {}}}},
        ChangeRow{"InquiryIsAnsweredAndLeavesTheAttention", sim::Tray::kClosedWithDisc,
                  {kInquiry, kTestUnitReady, kTestUnitReady}, {{0, {}}, {2, kChanged}, {0, {}}}},
        ChangeRow{"RequestSenseReportsAndClearsIt", sim::Tray::kClosedWithDisc, {kRequestSense, kTestUnitReady},
                  {{0, kChanged}, {0, {}}}},
        ChangeRow{"TakenOutTheTrayIsOpenAfterwards", sim::Tray::kOpen, {kTestUnitReady, kTestUnitReady},
                  {{2, kChanged}, {2, {0x02, 0x3A, 0x02}}}}),
    [](const auto& tc) { return tc.param.name; });

}  // namespace
}  // namespace rendalo
