// rendalo-probe on a drive whose reads fail: a read answered with a unit attention is
// sent once more, a read that still fails is printed as failed (which command, which
// sense) and never as a fact, a drive that vanished is named as gone, and the probe then
// exits non-zero.
#include "tools/probe/probe.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "image/carried_firmware.h"
#include "sim/scripted_boxes.h"
#include "sim/virtual_host.h"
#include "tests/support/faults.h"
#include "tests/support/table_rows.h"

namespace rendalo {
namespace {

// The two matches pick commands by SCSI opcode: 0x5A is MODE SENSE(10), which reads the
// capabilities page 2Ah, and 0x12 is INQUIRY.
const sim::CommandMatch kModeSense = sim::Opcode(0x5A);
const sim::CommandMatch kInquiry = sim::Opcode(0x12);
// Each sense is key, ASC and ASCQ, printed by the probe as "06/28/00". Key 06 is a unit attention,
// which is read again once; key 02 (no medium) is not read again.
const sim::Sense kMediumChanged{0x06, 0x28, 0x00};
const sim::Sense kReset{0x06, 0x29, 0x00};
const sim::Sense kNoMedium{0x02, 0x3A, 0x00};

// One case: the faults armed on drive D, the substrings that must and must not appear in the
// probe's standard output, and the exit status it must return.
struct UnreadableRow {
  std::string name;
  std::vector<sim::Fault> faults;  // discovery's INQUIRY is the drive's first command
  std::vector<std::string> present;
  std::vector<std::string> absent;
  // 0 when every read was answered, otherwise 3 in every row below.
  int status;
};

class ProbeReadFailures : public ::testing::TestWithParam<UnreadableRow> {};

// Each case builds a fresh virtual host with one closed DVD-ROM drive holding a disc at letter D.
// It arms the row's faults in row order and runs the probe with no arguments.
TEST_P(ProbeReadFailures, PrintsWhatWasReadAndWhatFailed) {
  const UnreadableRow& row = GetParam();
  sim::VirtualClock clock;
  sim::VirtualHost host{clock};
  sim::ScriptedBoxes boxes;
  const image::FirmwareSlots firmware = image::CarriedFirmware();
  sim::DriveConfig config;
  config.kind = sim::DriveKind::kDvdRom;
  config.tray = sim::Tray::kClosedWithDisc;
  sim::VirtualDrive& drive = host.AddLetterDrive('D', config);
  // Order matters when two faults hit one command. In the not-ready row, the first answer,
  // 02/3A/00, is not a unit attention, so the failed read names that sense and not the second one.
  for (const sim::Fault& fault : row.faults) drive.AddFault(fault);
  // The naming function describes letter 'D' as "virtual D:", the text the vanished-drive row
  // finds in "[0] D: virtual D:".
  probe::ProbeHost probe_host{host.Host(boxes), [](char letter) { return std::string("virtual ") + letter + ":"; }};
  std::ostringstream out;
  std::ostringstream err;

  const int status = probe::RunProbe({}, probe_host, firmware, out, err);

  const std::string listing = out.str();
  // Each failure message carries the whole listing, so a mismatch shows what the probe printed.
  // Standard error is captured but not checked.
  EXPECT_EQ(status, row.status) << listing;
  // Entries are matched as substrings anywhere in the listing, not as whole lines.
  for (const std::string& line : row.present) EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
  for (const std::string& line : row.absent) EXPECT_EQ(listing.find(line), std::string::npos) << line << "\n" << listing;
}

using testing::SenseOn;
using testing::FaultOn;
using testing::TransportOn;

// The line printed when MODE SENSE page 2Ah was read. Rows where that read succeeds, or where only
// TEST UNIT READY fails, expect it.
const std::string kFacts = "capabilities: dvd-rom yes, combo no, dvd-writer no, family-w-high no";

// A single unit attention leaves the listing as in the clean case. A failed INQUIRY also turns the
// capabilities into "not read" and cites INQUIRY. A vanished drive prints none of the read lines.
// A transport error on TEST UNIT READY (opcode 0x00) is reported as unanswered, not as unsent.
INSTANTIATE_TEST_SUITE_P(
    Faults, ProbeReadFailures,
    ::testing::Values(
        UnreadableRow{"EveryReadAnswered", {}, {"inquiry bytes 38-39: 57 41", kFacts, "; ready"}, {"not read"}, 0},
        UnreadableRow{"PageAfterAMediumChangeIsReadAgain", {SenseOn(kModeSense, kMediumChanged)}, {kFacts},
                      {"not read"}, 0},
        UnreadableRow{"PageNotReadyThenMediumChangedIsAFailedRead",
                      {SenseOn(kModeSense, kNoMedium), SenseOn(kModeSense, kMediumChanged)},
                      {"capabilities: not read (MODE SENSE page 2Ah failed, sense 02/3A/00 (no medium))",
                       "inquiry bytes 38-39: 57 41"},
                      {"capabilities: dvd-rom"}, 3},
        UnreadableRow{"PageWithTwoUnitAttentionsIsAFailedRead",
                      {SenseOn(kModeSense, kMediumChanged), SenseOn(kModeSense, kMediumChanged)},
                      {"capabilities: not read (MODE SENSE page 2Ah failed, sense 06/28/00 (medium may have changed))"},
                      {"capabilities: dvd-rom"}, 3},
        UnreadableRow{"InquiryAfterAResetIsReadAgain", {SenseOn(kInquiry, kReset, 1)},
                      {"inquiry bytes 38-39: 57 41", kFacts}, {"not read"}, 0},
        UnreadableRow{"InquiryWithTwoUnitAttentionsIsAFailedRead",
                      {SenseOn(kInquiry, kReset, 1), SenseOn(kInquiry, kReset, 1)},
                      {"inquiry bytes 38-39: not read (INQUIRY failed, sense 06/29/00 (reset))",
                       "capabilities: not read (INQUIRY failed, sense 06/29/00 (reset))"},
                      {"inquiry bytes 38-39: 00 00", "capabilities: dvd-rom"}, 3},
        UnreadableRow{"DriveThatVanishesAfterDiscoveryIsGone",
                      {FaultOn(sim::AnyCommand(), sim::Fault::Kind::kVanish, 1)},
                      {"[0] D: virtual D:", "gone: INQUIRY got no answer", "its device can no longer be opened"},
                      {"inquiry bytes 38-39", "capabilities:", "carried firmware: matches", "was not sent"}, 3},
        UnreadableRow{"TestUnitReadyWithoutAnswerIsNotCalledUnsent",
                      {TransportOn(sim::Opcode(0x00), platform::error::kGenFailure)},
                      {kFacts, "TEST UNIT READY got no answer (the system reported an error"},
                      {"was not sent", "gone"}, 3}),
    [](const auto& tc) { return tc.param.name; });

}  // namespace
}  // namespace rendalo
