// A drive that reports a unit attention (sense key 6: its medium changed, or it was
// reset) answers the next command with it instead of running it. The update's reads of
// INQUIRY and of the capabilities page send such a command once more before they use
// its reply; any other failure stays a failed read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drive/command_set.h"
#include "flash/probes.h"
#include "tests/flash/flash_fixture.h"
#include "tests/support/faults.h"

namespace rendalo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

enum class Reader { kProbeDvdRom, kProbeCombo, kProbeDvdWriter, kProbeFamily, kRunUpdate };

struct AttentionRow {
  std::string name;
  Reader reader;
  sim::DriveKind kind;
  std::uint8_t byte38, byte39;
  std::uint8_t opcode;              // the command the answers below go to
  std::vector<sim::Sense> answers;  // its answers, one per command, in order
  bool result;                      // the flag; for RunUpdate: the model list was applied
  std::vector<std::string> commands;
};

class UnitAttentionRead : public FlashTest, public ::testing::WithParamInterface<AttentionRow> {};

TEST_P(UnitAttentionRead, IsSentOnceMoreBeforeItsReplyIsUsed) {
  const AttentionRow& row = GetParam();
  sim::DriveConfig config;
  config.kind = row.kind;
  config.inquiry_byte38 = row.byte38;
  config.inquiry_byte39 = row.byte39;
  if (row.reader == Reader::kRunUpdate) config.product = "QZT-0104A";  // not in the model list
  sim::VirtualDrive& drive = AddDrive(Path::kPassThrough, config);
  Ready();
  for (const sim::Sense& answer : row.answers) drive.AddFault(SenseOn(sim::Opcode(row.opcode), answer));

  bool result = false;
  switch (row.reader) {
    case Reader::kProbeDvdRom:
      result = flash::ProbeDvdRom(ctx().Atapi);
      break;
    case Reader::kProbeCombo:
      result = flash::ProbeCombo(ctx().Atapi);
      break;
    case Reader::kProbeDvdWriter:
      result = flash::ProbeDvdWriter(ctx().Atapi);
      break;
    case Reader::kProbeFamily:
      result = flash::ProbeFamily(ctx().Atapi);
      break;
    case Reader::kRunUpdate:
      flash::RunUpdate(ctx());
      result = !Log().empty() && Log()[0] == "Err: Cannot update this device use this update file!!";
      break;
  }

  EXPECT_EQ(result, row.result);
  EXPECT_THAT(Commands(), ElementsAreArray(row.commands));
}

const sim::Sense kMediumChanged{0x06, 0x28, 0x00};
const sim::Sense kReset{0x06, 0x29, 0x00};
const sim::Sense kNoMedium{0x02, 0x3A, 0x00};
const sim::Sense kIllegalField{0x05, 0x24, 0x00};
constexpr std::uint8_t kModeSense = 0x5A;
constexpr std::uint8_t kInquiry = 0x12;
using K = sim::DriveKind;

INSTANTIATE_TEST_SUITE_P(
    Reads, UnitAttentionRead,
    ::testing::Values(
        AttentionRow{"DvdRomPageAfterAMediumChange", Reader::kProbeDvdRom, K::kDvdRom, 'W', 'A', kModeSense,
                     {kMediumChanged}, true, {"ModeSense", "ModeSense"}},
        AttentionRow{"DvdRomPageAfterAReset", Reader::kProbeDvdRom, K::kDvdRom, 'W', 'A', kModeSense, {kReset},
                     true, {"ModeSense", "ModeSense"}},
        AttentionRow{"DvdRomPageWithTwoUnitAttentionsIsSentTwiceOnly", Reader::kProbeDvdRom, K::kDvdRom, 'W', 'A',
                     kModeSense, {kMediumChanged, kMediumChanged}, false, {"ModeSense", "ModeSense"}},
        AttentionRow{"DvdRomPageNotReadyIsAFailedRead", Reader::kProbeDvdRom, K::kDvdRom, 'W', 'A', kModeSense,
                     {kNoMedium}, false, {"ModeSense"}},
        AttentionRow{"DvdRomPageNotReadyThenUnitAttentionIsAFailedRead", Reader::kProbeDvdRom, K::kDvdRom, 'W',
                     'A', kModeSense, {kNoMedium, kMediumChanged}, false, {"ModeSense"}},
        AttentionRow{"ComboInquiryAfterAReset", Reader::kProbeCombo, K::kCombo, 'B', 'A', kInquiry, {kReset}, true,
                     {"Inquiry", "Inquiry", "ModeSense"}},
        AttentionRow{"ComboPageAfterAMediumChange", Reader::kProbeCombo, K::kCombo, 'B', 'A', kModeSense,
                     {kMediumChanged}, true, {"Inquiry", "ModeSense", "ModeSense"}},
        AttentionRow{"DvdWriterPageAfterAMediumChange", Reader::kProbeDvdWriter, K::kDvdWriter, 'W', 'A',
                     kModeSense, {kMediumChanged}, true, {"Inquiry", "ModeSense", "ModeSense"}},
        AttentionRow{"FamilyInquiryAfterAMediumChange", Reader::kProbeFamily, K::kDvdWriter, 'W', 'M', kInquiry,
                     {kMediumChanged}, true, {"Inquiry", "Inquiry"}},
        AttentionRow{"FamilyInquiryIllegalRequestIsAFailedRead", Reader::kProbeFamily, K::kDvdWriter, 'W', 'M',
                     kInquiry, {kIllegalField}, false, {"Inquiry"}},
        AttentionRow{"RunUpdateInquiryAfterAResetMeetsTheModelList", Reader::kRunUpdate, K::kDvdWriter, 'W', '0',
                     kInquiry, {kReset}, true, {"Inquiry", "Inquiry"}}),
    [](const auto& tc) { return tc.param.name; });

// A read that fails hands back a zeroed reply, whatever the buffer held before: the
// update's own buffers live on the stack, and stale bytes 38-39 there could read as a
// model on the model list ("W0") or as a drive family.
struct FailedReadRow {
  std::string name;
  std::uint8_t opcode;
  std::size_t length;
  std::uint8_t (*read)(drive::TAtapi&, std::uint8_t*);
};

class FailedRead : public FlashTest, public ::testing::WithParamInterface<FailedReadRow> {};

TEST_P(FailedRead, LeavesAZeroedReplyNotWhatTheBufferHeld) {
  const FailedReadRow& row = GetParam();
  sim::VirtualDrive& drive = AddDrive(Path::kPassThrough);
  Ready();
  drive.AddFault(SenseOn(sim::Opcode(row.opcode), kIllegalField));
  std::vector<std::uint8_t> reply(row.length);
  for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = (i % 2 == 0) ? 'W' : '0';

  EXPECT_NE(row.read(ctx().Atapi, reply.data()), 1);

  EXPECT_EQ(reply, std::vector<std::uint8_t>(row.length, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Reads, FailedRead,
    ::testing::Values(FailedReadRow{"Inquiry", kInquiry, drive::kInquiryLength, &flash::ReadInquiry},
                      FailedReadRow{"CapabilitiesPage", kModeSense, drive::kCapabilitiesLength,
                                    &flash::ReadCapabilities}),
    [](const auto& tc) { return tc.param.name; });

// A DVD-ROM reader whose disc was changed just before Start: its first command answers
// the medium change, and the update still takes it for a DVD-ROM reader.
class DiscChangedBeforeStart : public FlashTest, public ::testing::WithParamInterface<Path> {};

TEST_P(DiscChangedBeforeStart, UpdateStillReadsTheDriveKindAndVerifies) {
  sim::DriveConfig config;
  config.kind = sim::DriveKind::kDvdRom;
  sim::VirtualDrive& drive = AddDrive(GetParam(), config);
  Ready();
  f_.boxes.SetDefaultAnswer(platform::kIdCancel);
  drive.ChangeMedium(sim::Tray::kClosedWithDisc);

  flash::BitBtn2Click(ctx());

  EXPECT_TRUE(f_.state.DvdRomDrive);
  EXPECT_THAT(Log(), ElementsAre("Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"));
  EXPECT_EQ(drive.Commits(), 1);
  const auto commands = Commands();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(commands.begin(), commands.begin() + 3),
              ElementsAre("ModeSense", "ModeSense", "Inquiry"));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, DiscChangedBeforeStart, ::testing::Values(Path::kPassThrough, Path::kAspi),
                         [](const auto& tc) { return std::string(PathName(tc.param)); });

}  // namespace
}  // namespace rendalo::testing
