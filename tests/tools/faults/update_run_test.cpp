// The harness of the fault matrix, the soak and the fuzz targets: the invariant check
// names every broken invariant, every scenario's clean run ends as the scenario says, and
// a fault lands on exactly the command it names, failing it the way its kind says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "image/carried_firmware.h"
#include "image/compatibility_rules.h"
#include "image/container.h"
#include "tests/support/command_log.h"
#include "tests/support/table_rows.h"
#include "tools/faults/fault_matrix.h"
#include "tools/faults/update_run.h"

namespace rendalo {
namespace faults {
// Google Test calls this overload when it prints a Scenario parameter in a failure message or a
// test listing. It prints only the scenario's name, so the message does not fall back to a dump of
// the struct's bytes.
void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }
}  // namespace faults

namespace {

using faults::FailureKind;
using faults::Outcome;
using faults::Scenario;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Named walks StandardScenarios() in order and returns a copy of the first scenario whose name
// matches exactly. With no match it records a non-fatal failure and returns a default Scenario, so
// the calling test goes on and fails on its own later checks rather than stopping here.
Scenario Named(const std::string& name) {
  for (Scenario& s : faults::StandardScenarios()) {
    if (s.name == name) return s;
  }
  ADD_FAILURE() << "no scenario " << name;
  return {};
}

// The clean run happens once, on the first call, because the outcome is a function-local static.
// Every later test reads this same Outcome. The nullopt asks RunScenario for a run with no fault
// injected.
const Outcome& CleanOutcome() {
  static const Outcome outcome = faults::RunScenario(Named("DVD writer on pass-through"), std::nullopt);
  return outcome;
}

// --- The invariant check ---------------------------------------------------------------

TEST(CheckOutcome, FindsNothingWrongWithAVerifiedUpdate) {
  EXPECT_EQ(CleanOutcome().log.back(), "Firmware Verify ok!!");
  // This clean outcome is the baseline that every BrokenCase and the marker refusal start from. It
  // has to pass with no complaint, or each row's count of exactly one complaint would be off.
  EXPECT_THAT(faults::CheckOutcome(CleanOutcome()), IsEmpty());
}

// BrokenCase is one table row. It holds a test name, a mutation applied to a copy of the clean
// outcome, and a substring that the single complaint must contain.
struct BrokenCase {
  const char* name;
  std::function<void(Outcome&)> spoil;
  const char* complaint;
};

class CheckOutcomeTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(CheckOutcomeTest, NamesTheBrokenInvariant) {
  // A copy is taken so that the spoil never changes the shared static outcome that later rows
  // start from.
  Outcome outcome = CleanOutcome();
  GetParam().spoil(outcome);
  const std::vector<std::string> broken = faults::CheckOutcome(outcome);
  // Exactly one complaint is required, so each row proves two things: its invariant is checked,
  // and breaking it does not also trip a neighbouring check.
  ASSERT_EQ(broken.size(), 1u) << ::testing::PrintToString(broken);
  EXPECT_THAT(broken[0], HasSubstr(GetParam().complaint));
}

// DropLine uses erase-remove to delete every log line equal to `line`. If no line matches, the log
// is unchanged, and a row built on it would then get no complaint and fail.
void DropLine(Outcome& o, const std::string& line) {
  o.log.erase(std::remove(o.log.begin(), o.log.end(), line), o.log.end());
}

INSTANTIATE_TEST_SUITE_P(
    EveryInvariant, CheckOutcomeTest,
    ::testing::Values(
        BrokenCase{"VerifiedThoughTheFirmwareSumsToSomethingElse",
                   [](Outcome& o) { o.memory_sum = static_cast<std::uint16_t>(o.header.Checksum + 1); },
                   "although the drive's firmware sums to"},
        BrokenCase{"VerifiedAFirmwareWithoutSegments",
                   [](Outcome& o) {
                     // All three fields are zeroed together so that the memory sum still equals
                     // the header checksum. Only the empty-segment invariant is broken, not the
                     // sum one.
                     o.header.SegmentCount = 0;
                     o.header.Checksum = 0;
                     o.memory_sum = 0;
                   },
                   "has no segment to send"},
        BrokenCase{"VerifiedWithoutFlashComplete", [](Outcome& o) { DropLine(o, "Flash Complete!!"); },
                   "without Flash Complete!! before it"},
        BrokenCase{"StartLeftDisabled", [](Outcome& o) { o.start_enabled = false; }, "Start is disabled"},
        BrokenCase{"ExitLeftDisabled", [](Outcome& o) { o.exit_enabled = false; }, "Exit is disabled"},
        BrokenCase{"DriveListLeftDisabled", [](Outcome& o) { o.list_enabled = false; },
                   "drive list is disabled"},
        BrokenCase{"FailedWithoutAReasonOrABox",
                   [](Outcome& o) {
                     // Both ways of explaining a failure are removed: the log has no verify line
                     // and no reason line, and no box appears after the press.
                     o.log = {"Flashing .."};
                     o.boxes_after_press.clear();
                   },
                   "neither verified nor said why"},
        BrokenCase{"ClosedAtStartUpWithoutABox",
                   [](Outcome& o) {
                     // This is the start-up form of an unexplained end: Start was never pressed,
                     // nothing was logged and no box was shown. It draws the same complaint as a
                     // pressed run that says nothing.
                     o.pressed = false;
                     o.log.clear();
                     o.boxes_at_start_up.clear();
                   },
                   "neither verified nor said why"},
        BrokenCase{"RefusalThatChangedTheFirmware",
                   [](Outcome& o) {
                     // An identity refusal with changed memory but no writes, so only the memory
                     // complaint can fire.
                     o.log = {image::kIdentityRefusal};
                     o.memory_untouched = false;
                     o.writes_sent = false;
                   },
                   "left the drive's firmware memory changed"},
        BrokenCase{"RefusalThatSentAWrite",
                   [](Outcome& o) {
                     // A model-list refusal with untouched memory but a write sent, so only the
                     // write complaint can fire.
                     o.log = {image::kModelListRefusal};
                     o.memory_untouched = true;
                     o.writes_sent = true;
                   },
                   "sent a write command"},
        BrokenCase{"DriveStillHeld", [](Outcome& o) { o.drive_held_at_end = true; }, "drive is still held"},
        BrokenCase{"PollingLeftPaused",
                   [](Outcome& o) {
                     // The complaint quotes both values: the polling state at the end (0) and the
                     // state at the press (-1) that it should have returned to.
                     o.polling_at_press = -1;
                     o.polling_at_end = 0;
                   },
                   "media polling is 0 at the end, not -1"},
        BrokenCase{"MachineStillKeptAwake", [](Outcome& o) { o.machine_kept_at_end = true; },
                   "still kept awake"},
        BrokenCase{"RunPastItsTimeBound",
                   [](Outcome& o) { o.virtual_ms = faults::VirtualTimeBound(o.commands) + 1; },
                   "did not end in time"}),
    testing::RowName());

// The marker rule refuses after the region sync, which may already have rewritten the
// drive's region: such a refusal may leave that rewrite and nothing else. The clean
// outcome is turned into one of a marker refusal on a drive naming region 2 from 100h for
// 300 bytes (three 128-byte pieces: 20100h to 20280h).
constexpr std::size_t kRegionBegin = 0x20100;
// kRegionEnd is one past the last byte of the third piece. The ChangeOneByteAfterItsLastPiece row
// relies on this: a span ending at kRegionEnd + 1 reaches exactly one byte beyond the pieces.
constexpr std::size_t kRegionEnd = 0x20280;

// RegionWrite builds the 12-byte command the region sync sends for one piece. It puts the region
// number in byte 7 and the offset high byte first in bytes 8 and 9. Writes are compared as whole
// CDBs, so every other byte must match what the updater sends.
sim::Cdb RegionWrite(std::uint8_t region, std::uint16_t offset) {
  return {0x5A, 0x00, 0x38, 0x56, 0x45, 0xA2, 0x00, region, static_cast<std::uint8_t>(offset >> 8),
          static_cast<std::uint8_t>(offset), 0x00, 0x80};
}
// kBlockWrite is an extra write that a marker refusal must not send. Its bytes 5 and 6 match the
// segment-write filter in SmallFirmwareTest, and its byte 5 differs from the one RegionWrite sets.
const sim::Cdb kBlockWrite{0x5A, 0x00, 0x38, 0x56, 0x45, 0xA0, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00};

// The function builds, from the clean outcome, a refusal that comes after a region sync for region
// 2 at 0x100. It sets the region's sync bytes, a changed span, and exactly three piece writes at
// offsets 0x100, 0x180 and 0x200, which are 128 apart. The refusal line can be chosen so that
// refusals from earlier rules can be held to the stricter rule.
Outcome MarkerRefusalAfterRegionSync(const std::string& refusal = image::kDesignMarkerRefusal) {
  Outcome o = CleanOutcome();
  o.log = {"Flashing ..", refusal};
  sim::RegionDescriptor region;
  region.segment = 2;
  region.start = 0x100;
  region.length = 300;
  o.region_sync_bytes = faults::RegionSyncBytes(region);
  o.memory_untouched = false;
  // The changed span sits strictly inside the sync's bytes, 5 bytes in from the start and 20 from
  // the end. Only a span widened past either edge breaks the rule.
  o.memory_changed = faults::MemorySpan{kRegionBegin + 5, kRegionEnd - 20};
  o.writes_sent = true;
  o.writes = {RegionWrite(2, 0x100), RegionWrite(2, 0x180), RegionWrite(2, 0x200)};
  return o;
}

TEST(CheckOutcome, RegionSyncBytesAreTheNamedRegionInWholePieces) {
  sim::RegionDescriptor region;
  region.segment = 2;
  region.start = 0x100;
  region.length = 300;
  // The span rounds up to whole pieces. The raw end would be 0x20100 + 300 (0x12C) = 0x2022C, but
  // the expected end is 0x20280, the end of the third 128-byte piece.
  EXPECT_EQ(faults::RegionSyncBytes(region), (faults::MemorySpan{kRegionBegin, kRegionEnd}));
  // The next cases all expect no span: segment 8, segment 0 with a nonzero signature1, and no
  // descriptor at all.
  region.segment = 8;
  EXPECT_EQ(faults::RegionSyncBytes(region), std::nullopt);
  region.segment = 0;
  region.signature1 = 0xDC;
  EXPECT_EQ(faults::RegionSyncBytes(region), std::nullopt);
  EXPECT_EQ(faults::RegionSyncBytes(std::nullopt), std::nullopt);
}

TEST(CheckOutcome, AllowsAMarkerRefusalAfterTheRegionSyncsRewrite) {
  // A refusal whose writes and memory change all lie within the region sync's bytes draws no
  // complaint.
  EXPECT_THAT(faults::CheckOutcome(MarkerRefusalAfterRegionSync()), IsEmpty());
}

class MarkerRefusalTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(MarkerRefusalTest, NamesWhatTheRefusalLeftBeyondTheRegionSync) {
  Outcome outcome = MarkerRefusalAfterRegionSync();
  GetParam().spoil(outcome);
  const std::vector<std::string> broken = faults::CheckOutcome(outcome);
  // As in CheckOutcomeTest, each row must break one rule and raise exactly one complaint.
  ASSERT_EQ(broken.size(), 1u) << ::testing::PrintToString(broken);
  EXPECT_THAT(broken[0], HasSubstr(GetParam().complaint));
}

INSTANTIATE_TEST_SUITE_P(
    BeyondTheRegion, MarkerRefusalTest,
    ::testing::Values(
        BrokenCase{"ChangeOneByteBeforeTheRegion",
                   [](Outcome& o) { o.memory_changed = faults::MemorySpan{kRegionBegin - 1, kRegionEnd}; },
                   "changed outside the region the sync rewrites"},
        BrokenCase{"ChangeOneByteAfterItsLastPiece",
                   [](Outcome& o) { o.memory_changed = faults::MemorySpan{kRegionBegin, kRegionEnd + 1}; },
                   "changed outside the region the sync rewrites"},
        BrokenCase{"ChangeOnADriveThatNamesNoRegion", [](Outcome& o) {
                     // With no region named there are no sync bytes to excuse anything. The writes
                     // are cleared as well, so the leftover memory change is the only broken rule.
                     o.region_sync_bytes.reset();
                     o.writes_sent = false;
                     o.writes.clear();
                   },
                   "changed outside the region the sync rewrites"},
        BrokenCase{"SegmentWrite", [](Outcome& o) { o.writes.push_back(kBlockWrite); },
                   "other than the region sync's"},
        BrokenCase{"RegionWriteIntoAnotherRegion", [](Outcome& o) { o.writes.push_back(RegionWrite(1, 0x100)); },
                   "other than the region sync's"},
        BrokenCase{"RegionWritePastTheLastPiece", [](Outcome& o) { o.writes.push_back(RegionWrite(2, 0x280)); },
                   "other than the region sync's"}),
    testing::RowName());

// The two refusals before the region sync are held to nothing written, whatever the drive
// names.
TEST(CheckOutcome, ModelListAndIdentityRefusalsAreNotAllowedTheRegionSyncsRewrite) {
  // This is the same outcome the marker refusal is allowed, but under the two earlier refusals.
  // ElementsAre is ordered, so the memory complaint must come before the write complaint.
  for (const char* refusal : {image::kModelListRefusal, image::kIdentityRefusal}) {
    SCOPED_TRACE(refusal);
    const std::vector<std::string> broken = faults::CheckOutcome(MarkerRefusalAfterRegionSync(refusal));
    EXPECT_THAT(broken, ::testing::ElementsAre(HasSubstr("left the drive's firmware memory changed"),
                                               HasSubstr("sent a write command")));
  }
}

// A whole run: the marker-check model whose drive lacks the marker and names a region that
// differs from the firmware. The sync rewrites the region, the marker rule refuses, and the
// run keeps every invariant.
TEST(CheckOutcome, HoldsARealMarkerRefusalToTheRegionSyncsBytes) {
  faults::UpdateRun run(faults::HostPath::kPassThrough, faults::FirmwareOf(faults::FirmwareChoice::kMarkerModel));
  sim::DriveConfig drive;
  drive.product = "QZT-0105A";
  sim::RegionDescriptor region;
  region.segment = 1;
  region.start = 0x100;
  region.length = 300;
  drive.region = region;
  run.AddDrive(drive);
  // Run goes through the whole update against the virtual drive, so the changed span and the
  // writes come from the updater itself rather than being set by hand.
  const Outcome outcome = run.Run();

  ASSERT_FALSE(outcome.log.empty());
  EXPECT_EQ(outcome.log.back(), image::kDesignMarkerRefusal);
  EXPECT_EQ(outcome.memory_untouched, false);
  ASSERT_TRUE(outcome.memory_changed);
  // Holds checks that the changed span lies within the sync's span for segment 1.
  EXPECT_TRUE(faults::RegionSyncBytes(region)->Holds(*outcome.memory_changed));
  // The expected writes are exactly the three region-1 pieces in order, with nothing else sent
  // before the refusal.
  EXPECT_EQ(outcome.writes, (std::vector<sim::Cdb>{RegionWrite(1, 0x100), RegionWrite(1, 0x180), RegionWrite(1, 0x200)}));
  EXPECT_THAT(faults::CheckOutcome(outcome), IsEmpty());
}

// The small fixture firmware that the hostile-drive fuzz target carries still takes a run
// through every stage: start-up finds its model, the region sync rewrites the region the
// drive names, all eight segments go out, and the read-back verifies them.
struct SmallFirmwareCase {
  const char* name;
  faults::FirmwareChoice firmware;
  const char* product;
  sim::WindowMarker marker;
};

class SmallFirmwareTest : public ::testing::TestWithParam<SmallFirmwareCase> {};

TEST_P(SmallFirmwareTest, RunsEveryStageToAVerifiedUpdate) {
  faults::UpdateRun run(faults::HostPath::kPassThrough, faults::FirmwareOf(GetParam().firmware));
  sim::DriveConfig drive;
  drive.product = GetParam().product;
  drive.window_marker = GetParam().marker;
  sim::RegionDescriptor region;
  region.segment = 2;
  region.start = 0x100;
  region.length = 300;
  drive.region = region;
  run.AddDrive(drive);
  const Outcome outcome = run.Run();

  ASSERT_TRUE(outcome.pressed);
  EXPECT_EQ(outcome.log.back(), "Firmware Verify ok!!");
  EXPECT_THAT(faults::CheckOutcome(outcome), IsEmpty());
  // The header is required to fill every slot, and each length is held below 0x400, which keeps
  // the command count small.
  ASSERT_EQ(outcome.header.SegmentCount, image::kSegmentSlots);
  for (const std::uint16_t length : outcome.header.SegmentLength) EXPECT_LT(length, 0x400);
  // This counts writes whose bytes 5 and 6 match kBlockWrite and whose byte 7 is a slot index
  // below kSegmentSlots. Region writes carry a different byte 5, so they are not counted.
  const auto segments_sent = std::count_if(outcome.writes.begin(), outcome.writes.end(), [](const sim::Cdb& c) {
    return c[5] == 0xA0 && c[6] == 0x05 && c[7] < image::kSegmentSlots;
  });
  EXPECT_EQ(segments_sent, 8);
  // The first region piece must be written exactly once, so a repeated region sync would fail
  // here.
  EXPECT_EQ(std::count(outcome.writes.begin(), outcome.writes.end(), RegionWrite(2, 0x100)), 1);
  // Tens of commands, where a firmware of full segments takes about 1,650.
  EXPECT_LT(outcome.commands, 100u);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SmallFirmwareTest,
    ::testing::Values(SmallFirmwareCase{"DemoModel", faults::FirmwareChoice::kSmallDemoModel, "QZT-0108A",
                                        sim::WindowMarker::kNone},
                      SmallFirmwareCase{"MarkerModel", faults::FirmwareChoice::kSmallMarkerModel, "QZT-0105A",
                                        sim::WindowMarker::kOdd}),
    testing::RowName());

// --- The scenarios ------------------------------------------------------------------------

class ScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(ScenarioTest, CleanRunEndsAsTheScenarioSaysAndKeepsEveryInvariant) {
  const Scenario& scenario = GetParam();
  // The clean run must end on the scenario's refusal line if it has one, and otherwise on the
  // verify line. A scenario refusal is held to the strict rule: memory untouched and no write
  // sent.
  const Outcome outcome = faults::RunScenario(scenario, std::nullopt);
  ASSERT_TRUE(outcome.pressed);
  EXPECT_EQ(outcome.log.back(), scenario.refusal.value_or("Firmware Verify ok!!"));
  EXPECT_THAT(faults::CheckOutcome(outcome), IsEmpty());
  if (scenario.refusal) {
    EXPECT_EQ(outcome.memory_untouched, true);
    EXPECT_EQ(outcome.writes_sent, false);
  }
}

// ValuesIn makes one test per standard scenario. Test names may hold only letters, digits and
// underscores, so the generator keeps alphanumerics only. For example, "DVD writer on
// pass-through" becomes "DVDwriteronpassthrough".
INSTANTIATE_TEST_SUITE_P(Standard, ScenarioTest, ::testing::ValuesIn(faults::StandardScenarios()),
                         [](const auto& tc) {
                           std::string name;
                           for (const char c : tc.param.name) {
                             // The cast to unsigned char keeps std::isalnum defined for bytes
                             // above 7Fh, which are negative in a signed char.
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// --- Where a fault lands ---------------------------------------------------------------

struct LandingCase {
  const char* name;
  FailureKind kind;
  sim::DriveModel::Delivery delivery;
  std::uint8_t status;  // SCSI status the drive answered, when delivered
};

class FaultLandingTest : public ::testing::TestWithParam<LandingCase> {};

TEST_P(FaultLandingTest, FailsExactlyTheCommandAtItsIndex) {
  const Scenario scenario = Named("CD-RW writer on pass-through");
  const auto clean = faults::CleanCommands(scenario);
  // rfind(prefix, 0) == 0 is a starts-with test on the command's description.
  const auto first_write =
      std::find_if(clean.begin(), clean.end(), [](const auto& c) { return testing::Describe(c.cdb).rfind("WriteBlock", 0) == 0; });
  ASSERT_NE(first_write, clean.end());
  // The fault index is two past the first WriteBlock of the clean run.
  const std::size_t index = static_cast<std::size_t>(first_write - clean.begin()) + 2;

  std::vector<sim::VirtualDrive::Command> commands;
  // RunScenario fills `commands` with every command the drive saw during the faulted run.
  faults::RunScenario(scenario, faults::FaultAt(index, GetParam().kind), &commands);

  ASSERT_GT(commands.size(), index);
  // Every CDB up to and including the fault index must equal the clean run's, so the fault neither
  // lands early nor shifts the command stream. Statuses are compared only before the index,
  // because the fault changes the status at it.
  for (std::size_t i = 0; i <= index; ++i) {
    ASSERT_EQ(commands[i].cdb, clean[i].cdb) << "command " << i;
    if (i < index) {
      ASSERT_EQ(commands[i].status, clean[i].status) << "command " << i;
    }
  }
  EXPECT_EQ(commands[index].delivery, GetParam().delivery);
  // A command that was not delivered has no status to compare, so only delivered rows check the
  // status byte.
  if (GetParam().delivery == sim::DriveModel::Delivery::kDelivered) {
    EXPECT_EQ(commands[index].status, GetParam().status);
  }
}

using Delivery = sim::DriveModel::Delivery;
// The three sense-based kinds share status 0x02 in this table, so this test tells them apart only
// by kind, not by their sense data.
INSTANTIATE_TEST_SUITE_P(
    EveryFailure, FaultLandingTest,
    ::testing::Values(LandingCase{"StatusByte", FailureKind::kStatusByte, Delivery::kDelivered, 0x08},
                      LandingCase{"IllegalRequest", FailureKind::kIllegalRequest, Delivery::kDelivered, 0x02},
                      LandingCase{"BecomingReady", FailureKind::kBecomingReady, Delivery::kDelivered, 0x02},
                      LandingCase{"PowerOnReset", FailureKind::kPowerOnReset, Delivery::kDelivered, 0x02},
                      LandingCase{"Transport", FailureKind::kTransport, Delivery::kNotDelivered, 0},
                      LandingCase{"Vanish", FailureKind::kVanish, Delivery::kNotDelivered, 0},
                      LandingCase{"PowerLoss", FailureKind::kPowerLoss, Delivery::kNotDelivered, 0}),
    testing::RowName());

TEST(FaultMatrix, PowerLossRangeRunsFromTheFirstSegmentToTheLastTrigger) {
  const auto clean = faults::CleanCommands(Named("DVD-ROM reader on ASPI"));
  std::vector<std::size_t> in;
  // InTransfer is asked about each index of the clean run in increasing order, so `in` ends up
  // sorted.
  for (std::size_t i = 0; i < clean.size(); ++i) {
    if (faults::InTransfer(clean, i)) in.push_back(i);
  }
  ASSERT_FALSE(in.empty());
  // In a sorted list of distinct indices, last minus first plus one equals the count only when
  // there is no gap. For example, indices 40 to 45 give 6, which matches 6 entries.
  EXPECT_EQ(in.back() - in.front() + 1, in.size()) << "one unbroken range";
  EXPECT_EQ(testing::Describe(clean[in.front()].cdb), "WriteBlock mode 5 block 0 length 55856 param 0");
  EXPECT_THAT(testing::Describe(clean[in.back()].cdb), HasSubstr("block e8 length 128"));
  // in.back() + 1 must be a real command, so the range ends before the run does, on a
  // TestUnitReady.
  EXPECT_THAT(testing::Describe(clean[in.back() + 1].cdb), "TestUnitReady");
}

// A failure in each stage of the run ends it the way the user is told.
struct StageCase {
  const char* name;
  const char* scenario;
  const char* command;  // the first command of the clean run that describes so
  FailureKind kind;
  const char* last_line;  // "" when start-up closes the window
};

class FailureStageTest : public ::testing::TestWithParam<StageCase> {};

// The test finds the first clean command whose description equals the row's, faults that index
// with the row's kind, and requires every invariant to hold. It then expects either start-up
// closing with the device-not-found box or a log ending on the row's line.
TEST_P(FailureStageTest, EndsTheRunWithItsReason) {
  const Scenario scenario = Named(GetParam().scenario);
  const auto clean = faults::CleanCommands(scenario);
  const std::string wanted = GetParam().command;
  const auto at = std::find_if(clean.begin(), clean.end(),
                               [&](const auto& c) { return testing::Describe(c.cdb) == wanted; });
  ASSERT_NE(at, clean.end()) << GetParam().command;

  // A fault can be placed by its clean-run index because the faulted run sends the same commands
  // up to that index, as FaultLandingTest checks.
  const Outcome outcome =
      faults::RunScenario(scenario, faults::FaultAt(static_cast<std::size_t>(at - clean.begin()), GetParam().kind));

  EXPECT_THAT(faults::CheckOutcome(outcome), IsEmpty());
  if (std::string(GetParam().last_line).empty()) {
    EXPECT_FALSE(outcome.pressed);
    ASSERT_FALSE(outcome.boxes_at_start_up.empty());
    EXPECT_EQ(outcome.boxes_at_start_up.back().text, "Can't find the device to upgrade !!");
  } else {
    ASSERT_FALSE(outcome.log.empty());
    EXPECT_EQ(outcome.log.back(), GetParam().last_line);
  }
}

// One row per stage. The fault lands on discovery's Inquiry, a segment write, a ROM read, a
// mid-transfer write, or a read-back. A read-back fault must end "Err:Verify NG !!", and the
// others that reach the log end "Err:Flash Fail!!".
INSTANTIATE_TEST_SUITE_P(
    Stages, FailureStageTest,
    ::testing::Values(
        StageCase{"DiscoveryInquiryLostClosesAtStartUp", "DVD writer on pass-through", "Inquiry",
                  FailureKind::kTransport, ""},
        StageCase{"SegmentRefusedFailsTheFlash", "combo drive on ASPI", "WriteBlock mode 5 block 3 length 65534 param 0",
                  FailureKind::kIllegalRequest, "Err:Flash Fail!!"},
        StageCase{"ProbeReadLostRefusesWithEleven", "DVD-ROM reader on pass-through",
                  "ReadChunkRom region 1 offset e000", FailureKind::kStatusByte, "Err:Flash Fail!!"},
        StageCase{"PowerLossMidTransferFailsTheFlash", "CD-RW writer on ASPI",
                  "WriteBlock mode 5 block 4 length 59376 param 0", FailureKind::kPowerLoss, "Err:Flash Fail!!"},
        StageCase{"ReadBackRefusedFailsVerification", "DVD writer on pass-through", "ReadChunk region 5 offset 100",
                  FailureKind::kIllegalRequest, "Err:Verify NG !!"},
        StageCase{"DriveGoneBeforeReadBackFailsVerification", "FamilyWHigh drive on ASPI",
                  "ReadChunk region 0 offset 0", FailureKind::kVanish, "Err:Verify NG !!"}),
    testing::RowName());

// A firmware whose header names no segment would send nothing, read nothing back and
// still end "Firmware Verify ok!!"; start-up treats its slot as empty instead.
TEST(UpdateRun, FirmwareWithoutSegmentsIsNeitherOfferedNorReportedVerified) {
  const image::FirmwareSlots carried = image::CarriedFirmware();
  // Both slots are copied so that the first container's header can be edited without touching the
  // carried image.
  std::vector<std::uint8_t> slots(carried.Data, carried.Data + image::kSlotCount * image::kContainerSize);
  // Zeroing both the checksum and the segment count keeps the header's sum consistent, so only the
  // missing segments set this firmware apart.
  image::put_le16(slots.data() + image::kChecksumOffset, 0);
  image::put_le16(slots.data() + image::kSegmentCountOffset, 0);
  faults::UpdateRun run(faults::HostPath::kPassThrough, image::FirmwareSlots{slots.data(), carried.Key});
  // A default DriveConfig drive.
  run.AddDrive(sim::DriveConfig{});

  const Outcome outcome = run.Run();

  // Start-up offers no drive, so Start is never pressed. CheckOutcome accepts the not-found box as
  // the stated reason.
  EXPECT_FALSE(outcome.pressed);
  ASSERT_FALSE(outcome.boxes_at_start_up.empty());
  EXPECT_EQ(outcome.boxes_at_start_up.back().text, "Can't find the device to upgrade !!");
  EXPECT_THAT(faults::CheckOutcome(outcome), IsEmpty());
}

}  // namespace
}  // namespace rendalo
