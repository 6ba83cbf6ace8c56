// The press of Start as the drive and the window see it: which probes a drive kind gets,
// the order of the window's updates around the stop commands, the statuses a run
// ignores, and the reads a run never goes on without.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/flash/flash_fixture.h"
#include "tests/support/container_builder.h"
#include "tests/support/faults.h"

namespace rendalo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class StartPressTest : public FlashTest {};

// --- Probes by drive kind ---------------------------------------------------------------

struct KindRow {
  std::string name;
  sim::DriveKind kind;
  std::uint8_t byte38;
  std::vector<std::string> until_region;  // commands from the press to ReadAreaDescriptor
};

class ProbesByKind : public StartPressTest, public ::testing::WithParamInterface<KindRow> {};

TEST_P(ProbesByKind, SendOnlyTheProbesTheKindNeeds) {
  sim::DriveConfig config;
  config.kind = GetParam().kind;
  config.inquiry_byte38 = GetParam().byte38;
  AddDrive(Path::kPassThrough, config);
  Ready();
  // Every message box the run raises is answered with Cancel.
  f_.boxes.SetDefaultAnswer(platform::kIdCancel);

  flash::BitBtn2Click(ctx());

  const auto commands = Commands();
  // Compares the commands from the press up to and including the first region descriptor read.
  const auto region = std::find(commands.begin(), commands.end(), "ReadAreaDescriptor");
  ASSERT_NE(region, commands.end());
  EXPECT_THAT(std::vector<std::string>(commands.begin(), region + 1), ElementsAreArray(GetParam().until_region));
  // The run still goes through to a verified update.
  EXPECT_EQ(Log().back(), "Firmware Verify ok!!");
}

// Every probe read of a drive that is no DVD-ROM reader, in order.
const std::vector<std::string> kAllProbes6 = {"ModeSense", "Inquiry", "ModeSense",
                                              "Inquiry",   "ModeSense", "Inquiry"};
// Six probe reads, the two stop commands, one more INQUIRY and then the region descriptor read.
const std::vector<std::string> kAllProbes = {"ModeSense", "Inquiry",      "ModeSense", "Inquiry",
                                             "ModeSense", "Inquiry",      "StopPlayScan", "StopUnit",
                                             "Inquiry",   "ReadAreaDescriptor"};

// A DVD-ROM reader stops after one MODE SENSE and one INQUIRY. Every other kind gets all six
// reads, whatever byte 38 holds.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ProbesByKind,
    ::testing::Values(KindRow{"DvdRomReader", sim::DriveKind::kDvdRom, 'W',
                              {"ModeSense", "Inquiry", "StopPlayScan", "StopUnit", "Inquiry", "ReadAreaDescriptor"}},
                      KindRow{"CdRwWriter", sim::DriveKind::kCdRw, 'W', kAllProbes},
                      KindRow{"ComboDrive", sim::DriveKind::kCombo, 'B', kAllProbes},
                      KindRow{"DvdWriter", sim::DriveKind::kDvdWriter, 'W', kAllProbes}),
    [](const auto& tc) { return tc.param.name; });

// --- The window's updates around the stop commands ------------------------------------

TEST_F(StartPressTest, WindowIsUpdatedInOrderAndLockedOnlyAfterTheStopCommands) {
  sim::DriveConfig config;
  config.kind = sim::DriveKind::kDvdRom;
  sim::VirtualDrive& drive = AddDrive(Path::kPassThrough, config);
  Ready();
  f_.boxes.SetDefaultAnswer(platform::kIdCancel);
  std::vector<std::string> trace;
  // A snapshot of the device list's enabled state and repaint count, and of the Start and Exit
  // buttons, appended to each trace entry.
  auto controls = [this] {
    return std::string(" list ") + (f_.form.SelDevice.Enabled() ? "on" : "off") + " repaints " +
           std::to_string(f_.form.SelDevice.Repaints()) + " start " + (f_.form.BitBtn2.Enabled() ? "on" : "off") +
           " exit " + (f_.form.BitBtn3.Enabled() ? "on" : "off");
  };
  // A fault that never fires: its match sees every command as it reaches the drive.
  sim::Fault observer;
  // A times value of -1 keeps the observer on every command.
  observer.times = -1;
  observer.match = [&](const sim::Cdb& cdb) {
    // Keeps only the first eight events, the ones the expectation lists.
    if (trace.size() < 8) trace.push_back(Describe(cdb) + controls());
    return false;
  };
  drive.AddFault(observer);
  // Progress updates go into the same trace, so their order relative to the commands shows.
  f_.form.ProgressBar1.on_position = [&](int p) {
    if (trace.size() < 8) trace.push_back("progress " + std::to_string(p) + controls());
  };

  flash::BitBtn2Click(ctx());

  // The list is disabled and repainted once before the first progress step. Start and Exit stay
  // enabled through StopUnit and are off by the INQUIRY that follows it.
  EXPECT_THAT(trace, ElementsAre("ModeSense list on repaints 0 start on exit on",
                                 "Inquiry list on repaints 0 start on exit on",
                                 "progress 10 list off repaints 1 start on exit on",
                                 "progress 20 list off repaints 1 start on exit on",
                                 "StopPlayScan list off repaints 1 start on exit on",
                                 "StopUnit list off repaints 1 start on exit on",
                                 "Inquiry list off repaints 1 start off exit off",
                                 "ReadAreaDescriptor list off repaints 1 start off exit off"));
  // All three controls are enabled again once the run ends.
  EXPECT_TRUE(f_.form.SelDevice.Enabled() && f_.form.BitBtn2.Enabled() && f_.form.BitBtn3.Enabled());
}

// --- Statuses the run ignores -----------------------------------------------------------

struct IgnoredRow {
  std::string name;
  sim::CommandMatch match;
  std::string command;  // the failing command's lines begin with this
  long sent;            // how many of them the run sends all the same
};

class IgnoredStatus : public StartPressTest, public ::testing::WithParamInterface<IgnoredRow> {};

TEST_P(IgnoredStatus, DoesNotStopTheRun) {
  sim::DriveConfig config;
  sim::RegionDescriptor region;  // region 2 differs from the carried firmware: rewritten
  region.segment = 2;
  region.start = 0x100;
  region.length = 300;
  config.region = region;
  // Every command the row matches fails with 5/24/0, from the first to the last.
  AddDrive(Path::kPassThrough, config).AddFault(SenseOn(GetParam().match, {0x05, 0x24, 0x00}, 0, -1));
  Ready();
  f_.boxes.SetDefaultAnswer(platform::kIdCancel);

  flash::BitBtn2Click(ctx());

  // The log matches a complete run, so the failure ends nothing.
  EXPECT_THAT(Log(), ElementsAre("Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"));
  const auto commands = Commands();
  // rfind with position 0 matches only lines that begin with the row's command.
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                          [](const std::string& c) { return c.rfind(GetParam().command, 0) == 0; }),
            GetParam().sent);
}

// Each stop command is sent once and not again. All three region chunk writes go out even though
// every one fails, since 300 bytes need three 128-byte pieces.
INSTANTIATE_TEST_SUITE_P(
    Commands, IgnoredStatus,
    ::testing::Values(IgnoredRow{"StopPlayScanFails", sim::Opcode(0x4E), "StopPlayScan", 1},
                      IgnoredRow{"StopUnitFails", sim::Opcode(0x1B), "StopUnit", 1},
                      IgnoredRow{"EveryRegionChunkWriteFails", sim::VendorCommand(0x38, 0xA2),
                                 "WriteChunk region 2", 3}),
    [](const auto& tc) { return tc.param.name; });

// --- A read the flash protocol is chosen from never fails silently -------------------------

struct FailedProbeRow {
  std::string name;
  Path path;
  sim::DriveKind kind;
  std::uint8_t byte38;
  std::uint8_t opcode;       // the read that fails
  int skip;                  // after this many of them succeed
  int times;                 // and fails this often
  sim::Sense sense;
  std::string line;          // the one line the press logs
  std::vector<std::string> commands;  // everything the drive receives
};

class FailedProbeRead : public StartPressTest, public ::testing::WithParamInterface<FailedProbeRow> {};

TEST_P(FailedProbeRead, EndsThePressBeforeAnyVendorCommandAndStartWorksAgain) {
  const FailedProbeRow& row = GetParam();
  sim::DriveConfig config;
  config.kind = row.kind;
  config.inquiry_byte38 = row.byte38;
  sim::VirtualDrive& drive = AddDrive(row.path, config);
  Ready();
  f_.boxes.SetDefaultAnswer(platform::kIdCancel);
  // Added after Ready, so the reads made while starting are not affected and the row's skip counts
  // from the press.
  drive.AddFault(SenseOn(sim::Opcode(row.opcode), row.sense, row.skip, row.times));

  flash::BitBtn2Click(ctx());

  EXPECT_THAT(Log(), ElementsAre(row.line));
  EXPECT_THAT(Commands(), ElementsAreArray(row.commands));
  // No commit: the press ended before anything was written.
  EXPECT_EQ(drive.Commits(), 0);
  EXPECT_TRUE(f_.form.BitBtn2.Enabled());
  EXPECT_TRUE(f_.form.BitBtn3.Enabled());
  EXPECT_TRUE(f_.form.SelDevice.Enabled());

  // The drive answers now: the next press updates it.
  flash::BitBtn2Click(ctx());
  // The first press uses up the fault's finite count, so the second press runs to a verified
  // update and commits once.
  EXPECT_EQ(Log().back(), "Firmware Verify ok!!");
  EXPECT_EQ(drive.Commits(), 1);
}

constexpr std::uint8_t kInquiryOp = 0x12;
constexpr std::uint8_t kModeSenseOp = 0x5A;
const sim::Sense kBecomingReady{0x02, 0x04, 0x01};
const sim::Sense kMediumChanged{0x06, 0x28, 0x00};
const sim::Sense kInvalidField{0x05, 0x24, 0x00};
// The sense bytes are printed in hex without padding, so 0x24 shows as 24.
const std::string kPageLine =
    "Err:The drive did not answer its capabilities page (sense 2 : 4 : 1), nothing was written;"
    " press Start to try again !!";
const std::string kInquiryLine =
    "Err:The drive did not answer its INQUIRY (sense 5 : 24 : 0), nothing was written;"
    " press Start to try again !!";

// A becoming-ready sense ends the press at the read that failed. A unit-attention sense gets the
// read sent once more, and when that also fails the press ends after two MODE SENSEs. The skip
// places the failure: skip 1 is the combo probe's MODE SENSE, skip 2 the writer's, and an INQUIRY
// at skip 3 is the one after the stop commands.
INSTANTIATE_TEST_SUITE_P(
    Reads, FailedProbeRead,
    ::testing::Values(
        FailedProbeRow{"DvdRomPage", Path::kPassThrough, sim::DriveKind::kDvdRom, 'W', kModeSenseOp, 0, 1,
                       kBecomingReady, kPageLine, {"ModeSense"}},
        FailedProbeRow{"ComboPageReadAsAWriterBefore", Path::kPassThrough, sim::DriveKind::kCombo, 'B',
                       kModeSenseOp, 1, 1, kBecomingReady, kPageLine, {"ModeSense", "Inquiry", "ModeSense"}},
        FailedProbeRow{"ComboPageOnAspi", Path::kAspi, sim::DriveKind::kCombo, 'B', kModeSenseOp, 1, 1,
                       kBecomingReady, kPageLine, {"ModeSense", "Inquiry", "ModeSense"}},
        FailedProbeRow{"WriterPage", Path::kPassThrough, sim::DriveKind::kDvdWriter, 'W', kModeSenseOp, 2, 1,
                       kBecomingReady, kPageLine,
                       {"ModeSense", "Inquiry", "ModeSense", "Inquiry", "ModeSense"}},
        FailedProbeRow{"PageWithTwoUnitAttentions", Path::kPassThrough, sim::DriveKind::kDvdRom, 'W',
                       kModeSenseOp, 0, 2, kMediumChanged,
                       "Err:The drive did not answer its capabilities page (sense 6 : 28 : 0), nothing was"
                       " written; press Start to try again !!",
                       {"ModeSense", "ModeSense"}},
        FailedProbeRow{"ComboInquiry", Path::kPassThrough, sim::DriveKind::kCombo, 'B', kInquiryOp, 0, 1,
                       kInvalidField, kInquiryLine, {"ModeSense", "Inquiry", "ModeSense"}},
        FailedProbeRow{"FamilyInquiry", Path::kAspi, sim::DriveKind::kDvdWriter, 'W', kInquiryOp, 2, 1,
                       kInvalidField, kInquiryLine, kAllProbes6},
        FailedProbeRow{"RunUpdateInquiry", Path::kPassThrough, sim::DriveKind::kDvdWriter, 'W', kInquiryOp, 3, 1,
                       kInvalidField, kInquiryLine,
                       {"ModeSense", "Inquiry", "ModeSense", "Inquiry", "ModeSense", "Inquiry", "StopPlayScan",
                        "StopUnit", "Inquiry"}}),
    [](const auto& tc) { return tc.param.name; });

// --- RunUpdate's own INQUIRY decides whether the model list applies -------------------

struct ModelListRow {
  std::string name;
  bool inquiry_fails;
  std::vector<std::string> log;
};

class RunUpdateInquiry : public StartPressTest, public ::testing::WithParamInterface<ModelListRow> {};

TEST_P(RunUpdateInquiry, AnsweredReadMeetsTheModelListAndAFailedOneWritesNothing) {
  // A firmware for a restricted-family model that is not in the model list.
  ContainerBuilder builder;
  // Segment 0 carries an INQUIRY image at 0x100 with the same product and bytes 38 and 39 that the
  // drive reports.
  std::vector<std::uint8_t> segment0 = ContainerBuilder::Filler(0x3000);
  InquiryTemplate inquiry;
  inquiry.product = "QZT-0104A";
  inquiry.byte38 = 'W';
  inquiry.byte39 = '0';
  Place(segment0, 0x100, inquiry.Bytes());
  builder.segments = {segment0, ContainerBuilder::Filler(0x2000, 3)};
  f_.CarrySlots(TwoSlots(builder.Build()), kFixtureKey);
  sim::DriveConfig config;
  config.product = "QZT-0104A";
  config.inquiry_byte38 = 'W';
  config.inquiry_byte39 = '0';
  sim::VirtualDrive& drive = AddDrive(Path::kPassThrough, config);
  Ready();
  f_.boxes.SetDefaultAnswer(platform::kIdCancel);
  // The probes send three INQUIRYs before RunUpdate's own.
  if (GetParam().inquiry_fails) drive.AddFault(SenseOn(sim::Opcode(0x12), {0x05, 0x24, 0x00}, 3));

  flash::BitBtn2Click(ctx());

  // When the INQUIRY is answered, the run ends with the model-list refusal. When it fails, the run
  // ends with the INQUIRY error alone.
  EXPECT_THAT(Log(), ElementsAreArray(GetParam().log));
}

INSTANTIATE_TEST_SUITE_P(
    Inquiry, RunUpdateInquiry,
    ::testing::Values(ModelListRow{"AnsweredInquiryMeetsTheModelList", false,
                                   {"Err: Cannot update this device use this update file!!"}},
                      ModelListRow{"FailedInquiryEndsTheRun", true, {kInquiryLine}}),
    [](const auto& tc) { return tc.param.name; });

}  // namespace
}  // namespace rendalo::testing
