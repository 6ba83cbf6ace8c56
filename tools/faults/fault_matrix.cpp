/*
 * Builds the fault matrix's scenarios and faults and runs the matrix. Each scenario first runs
 * clean through UpdateRun, which records every command its virtual drive received. RunMatrix then
 * runs the scenario again once for each chosen command index and failure kind, with a single-shot
 * fault armed at that index, and collects every line CheckOutcome reports. Fixture firmwares are
 * packed once per choice into function-local statics, so the FirmwareSlots handed out keep
 * pointing into them. The stride thins the command indexes but keeps the run boundaries, and
 * power-loss faults are placed only inside the firmware transfer.
 */
#include "tools/faults/fault_matrix.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "image/carried_firmware.h"
#include "image/compatibility_rules.h"
#include "image/container.h"
#include "image/identity_scan.h"
#include "tools/vokpack/pack.h"

namespace rendalo::faults {
namespace {

// The last log line a clean run must have when its scenario has no refusal; RunMatrix compares it
// with clean.log.back().
constexpr char kVerified[] = "Firmware Verify ok!!";
constexpr std::uint8_t kBusyStatus = 0x08;         // SCSI BUSY
// Becomes the error of every kTransport fault that FaultAt builds.
constexpr std::uint32_t kGenFailure = 31;          // "a device attached to the system is not functioning"
// Used to pack every fixture container and returned as the key of its FirmwareSlots; its
// SeedOffset also overwrites byte 0 of each fixture segment.
constexpr image::ScrambleKey kFixtureKey{0x5C, 0x1D, 0xA7};

// The 'W','A' defaults equal bytes 38 and 39 of the fixture INQUIRY data; StandardScenarios passes
// other pairs, such as 'B','A' for the combo drive and 'W','M' for the FamilyWHigh drive.
sim::DriveConfig Drive(sim::DriveKind kind, std::uint8_t byte38 = 'W', std::uint8_t byte39 = 'A') {
  sim::DriveConfig config;
  config.kind = kind;
  config.inquiry_byte38 = byte38;
  config.inquiry_byte39 = byte39;
  // A drive region that differs from the firmware, so that the region sync rewrites it.
  sim::RegionDescriptor region;
  // The region runs from 0x100 to 0x22C (256 + 300 = 556), which fits inside the 0x240 bytes of
  // segment 2 in kEightSmallSegments.
  region.segment = 2;
  region.start = 0x100;
  region.length = 300;
  config.region = region;
  return config;
}

// Where a fixture firmware's segments end and where segment 0 carries the design marker.
struct FixtureLayout {
  // One entry per segment, giving its size in bytes; the count of entries sets the number of
  // segments packed.
  std::vector<std::size_t> lengths;
  // An offset into segment 0, used only when FixtureSlots is asked for the marker.
  std::size_t marker_at = 0;
};

// Two segments, the marker at an odd offset.
const FixtureLayout kTwoSegments{{0x2000, 0x1800}, 0x1001};
// Eight segments of a few hundred bytes: the INQUIRY data fits in segment 0, segment 2
// holds the whole region that Drive() names, and one length is odd.
const FixtureLayout kEightSmallSegments{{0x300, 0x1A0, 0x240, 0x2C0, 0x120, 0x200, 0x1E0, 0x281}, 0x101};

// The 40 INQUIRY bytes end at 0x228, so segment 0 of a layout needs at least that many bytes;
// 0x2000 and 0x300 both do.
constexpr std::size_t kFixtureInquiryAt = 0x200;

// A fixture firmware for one model: the INQUIRY data in segment 0 and, when asked, the
// design marker. Filler bytes never hold 05h, so no other INQUIRY template can appear.
std::vector<std::uint8_t> FixtureSlots(const char* product, bool design_marker, const FixtureLayout& layout) {
  std::vector<tools::FirmwareSegment> segments(layout.lengths.size());
  // A linear congruential generator with a fixed seed that restarts on every call, so the same
  // layout always yields the same filler; each byte is the top 8 bits of the state.
  std::uint32_t x = 0x2468ACE1u;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    segments[s].Source = "segment " + std::to_string(s);
    auto& bytes = segments[s].Bytes;
    bytes.resize(layout.lengths[s]);
    for (auto& b : bytes) {
      x = x * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(x >> 24);
      // The byte is bumped to 06h instead of being redrawn, so the generator's sequence, and with
      // it the rest of the filler, does not change.
      if (b == 0x05) b = 0x06;
    }
    // Set after the fill so the filler cannot overwrite it; each segment gets the same value.
    bytes[0] = kFixtureKey.SeedOffset;
  }
  // Value-initialized, so bytes 2 and 5 to 7 stay zero. Under the SCSI INQUIRY format, 80h in byte
  // 1 is the removable-medium bit and 1Fh in byte 4 is an additional length of 31.
  std::array<std::uint8_t, 40> inquiry{};
  inquiry[0] = 0x05;
  inquiry[1] = 0x80;
  inquiry[3] = 0x32;
  inquiry[4] = 0x1F;
  // 8 + 16 + 4 = 28 padded characters plus the terminating zero that snprintf writes; only the 28
  // characters are copied, to bytes 8 to 35.
  char identity[29];
  std::snprintf(identity, sizeof identity, "%-8s%-16s%-4s", "VELK", product, "1.10");
  std::memcpy(&inquiry[8], identity, 28);
  // These match Drive()'s default pair, so a drive built with the defaults agrees with the fixture
  // on both bytes.
  inquiry[38] = 'W';
  inquiry[39] = 'A';
  std::copy(inquiry.begin(), inquiry.end(), segments[0].Bytes.begin() + kFixtureInquiryAt);
  // Copied after the INQUIRY data, so if the two ranges overlapped, the marker bytes would win.
  if (design_marker) {
    std::copy(image::kDesignMarker.begin(), image::kDesignMarker.end(),
              segments[0].Bytes.begin() + static_cast<std::ptrdiff_t>(layout.marker_at));
  }
  tools::PackOptions options;
  options.Key = kFixtureKey;
  const std::vector<std::uint8_t> container = tools::PackContainer(segments, options);
  // The packed container fills the start of the first slot, WritePlaceholderSlot fills the second,
  // and any later slots stay zero.
  std::vector<std::uint8_t> slots(image::kSlotCount * image::kContainerSize);
  std::copy(container.begin(), container.end(), slots.begin());
  image::WritePlaceholderSlot(slots.data() + image::kContainerSize);
  return slots;
}

// Writes each byte as two lowercase hex digits and a space, for example "28 00 ..."; pop_back then
// removes the trailing space.
std::string DescribeCommand(const sim::Cdb& cdb) {
  std::string text;
  for (const std::uint8_t byte : cdb) {
    // Two digits, a space and snprintf's terminating zero.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x ", byte);
    text += hex;
  }
  text.pop_back();
  return text;
}

// What kind of command a block is: its opcode, and for the vendor frame its page and
// function.
std::uint32_t CommandKind(const sim::Cdb& cdb) {
  const bool vendor = cdb[0] == 0x5A && cdb[3] == 0x56 && cdb[4] == 0x45;
  // For example, byte 2 = 38h and byte 5 = A0h give 5A38A0h. Every other command's kind is just
  // its opcode, at most FFh, so the two cannot collide.
  return vendor ? (0x5Au << 16) | (std::uint32_t{cdb[2]} << 8) | cdb[5] : cdb[0];
}

// The first and last command of a stretch of commands of one kind (a stage's reads, a
// wait's polls), and every command that stands alone.
bool RunBoundary(const std::vector<sim::VirtualDrive::Command>& commands, std::size_t index) {
  // For kinds A A A B, indexes 0, 2 and 3 are boundaries and index 1 is not; the first and last
  // indexes of the log always are.
  const std::uint32_t kind = CommandKind(commands[index].cdb);
  const bool first = index == 0 || CommandKind(commands[index - 1].cdb) != kind;
  const bool last = index + 1 == commands.size() || CommandKind(commands[index + 1].cdb) != kind;
  return first || last;
}

bool IsWriteFirmwareBlock(const sim::Cdb& cdb) {
  // The same frame that CommandKind reports as 5A38A0h.
  return cdb[0] == 0x5A && cdb[2] == 0x38 && cdb[3] == 0x56 && cdb[4] == 0x45 && cdb[5] == 0xA0;
}

Outcome Run(const Scenario& scenario, const std::optional<sim::Fault>& fault,
            std::vector<sim::VirtualDrive::Command>* commands) {
  // Every call builds a fresh UpdateRun and drive, so nothing carries over from earlier runs. The
  // fault is added before Run, so its count starts at the drive's first command.
  UpdateRun run(scenario.path, FirmwareOf(scenario.firmware));
  sim::VirtualDrive& drive = run.AddDrive(scenario.drive);
  if (fault) drive.AddFault(*fault);
  if (scenario.auto_insert) run.SetAutoInsertValue(scenario.drive, *scenario.auto_insert);
  Outcome outcome = run.Run(scenario.listing);
  // Copied after the run ends, so the list holds every command the drive received, including those
  // after a fault.
  if (commands != nullptr) *commands = drive.Commands();
  return outcome;
}

}  // namespace

std::vector<Scenario> StandardScenarios() {
  std::vector<Scenario> scenarios;
  for (const HostPath path : {HostPath::kPassThrough, HostPath::kAspi}) {
    const std::string on = path == HostPath::kAspi ? " on ASPI" : " on pass-through";
    // Returns a pointer to the element it just pushed, which the next push_back may invalidate;
    // each caller uses it before calling add again.
    auto add = [&](std::string name, sim::DriveConfig drive) {
      Scenario s;
      s.name = std::move(name) + on;
      s.path = path;
      s.drive = std::move(drive);
      scenarios.push_back(std::move(s));
      return &scenarios.back();
    };
    add("DVD-ROM reader", Drive(sim::DriveKind::kDvdRom));
    add("CD-RW writer", Drive(sim::DriveKind::kCdRw));
    add("combo drive", Drive(sim::DriveKind::kCombo, 'B', 'A'));
    add("DVD writer", Drive(sim::DriveKind::kDvdWriter));

    // The marker-check model carries no region descriptor: its runs write nothing before
    // the marker rule (the refusal check allows a region sync's rewrite there, see
    // update_run.h, but these scenarios keep the refusal to no write at all).
    sim::DriveConfig marked;
    marked.product = "QZT-0105A";
    marked.window_marker = sim::WindowMarker::kOdd;
    add("marker-check model", marked)->firmware = FirmwareChoice::kMarkerModel;

    // The two refusals that come before the region sync: their drives name a region
    // that differs from the firmware, so a sync that ran too early would write to them.
    sim::DriveConfig unlisted = Drive(sim::DriveKind::kDvdWriter);
    unlisted.product = "QZT-0104A";
    // Byte 39 differs from the fixture's 'A'.
    unlisted.inquiry_byte39 = '0';
    Scenario* s = add("model-list refusal", unlisted);
    s->firmware = FirmwareChoice::kUnlistedModel;
    s->refusal = image::kModelListRefusal;

    sim::DriveConfig other_case = Drive(sim::DriveKind::kDvdWriter);
    // Differs from the fixture's "VELK" only in letter case.
    other_case.vendor = "velk";
    s = add("identity refusal", other_case);
    s->listing = Listing::kListedAnyway;
    s->refusal = image::kIdentityRefusal;

    // Differs from `marked` only in not setting window_marker, while it gets the same marker
    // firmware.
    sim::DriveConfig unmarked;
    unmarked.product = "QZT-0105A";
    s = add("marker refusal", unmarked);
    s->firmware = FirmwareChoice::kMarkerModel;
    s->refusal = image::kDesignMarkerRefusal;

    // Only the ASPI path gets this scenario, so pass-through has 8 scenarios and ASPI has 9.
    if (path == HostPath::kAspi) {
      Scenario* family = add("FamilyWHigh drive", Drive(sim::DriveKind::kCdRw, 'W', 'M'));
      family->auto_insert = 0;
    }
  }
  return scenarios;
}

const char* FailureName(FailureKind kind) {
  switch (kind) {
    case FailureKind::kStatusByte: return "status 08h";
    case FailureKind::kIllegalRequest: return "sense 5/24/00";
    case FailureKind::kBecomingReady: return "sense 2/04/01";
    case FailureKind::kPowerOnReset: return "sense 6/29/00";
    case FailureKind::kTransport: return "transport error";
    case FailureKind::kVanish: return "drive vanishes";
    case FailureKind::kPowerLoss: return "power loss";
  }
  // Reached only for a value that none of the named enumerators covers.
  return "?";
}

// AnyCommand matches every command, so skipping `index` matches and firing once lands the fault on
// exactly command `index`; index 3, for example, hits the fourth command.
sim::Fault FaultAt(std::size_t index, FailureKind kind) {
  sim::Fault fault;
  fault.match = sim::AnyCommand();
  fault.skip = static_cast<int>(index);
  fault.times = 1;
  switch (kind) {
    case FailureKind::kStatusByte:
      fault.kind = sim::Fault::Kind::kStatus;
      fault.status = kBusyStatus;
      break;
    case FailureKind::kIllegalRequest:
      fault.kind = sim::Fault::Kind::kSense;
      fault.sense = {0x05, 0x24, 0x00};
      break;
    case FailureKind::kBecomingReady:
      fault.kind = sim::Fault::Kind::kSense;
      fault.sense = {0x02, 0x04, 0x01};
      break;
    case FailureKind::kPowerOnReset:
      fault.kind = sim::Fault::Kind::kSense;
      fault.sense = {0x06, 0x29, 0x00};
      break;
    case FailureKind::kTransport:
      fault.kind = sim::Fault::Kind::kTransport;
      fault.error = kGenFailure;
      break;
    case FailureKind::kVanish:
      fault.kind = sim::Fault::Kind::kVanish;
      break;
    case FailureKind::kPowerLoss:
      fault.kind = sim::Fault::Kind::kPowerLoss;
      break;
  }
  return fault;
}

// Each fixture is built on first use and kept in a static for the process, so slots.data() in the
// returned slots stays valid after the call.
image::FirmwareSlots FirmwareOf(FirmwareChoice choice) {
  switch (choice) {
    case FirmwareChoice::kCarried:
      return image::CarriedFirmware();
    case FirmwareChoice::kMarkerModel: {
      static const std::vector<std::uint8_t> slots = FixtureSlots("QZT-0105A", true, kTwoSegments);
      return {slots.data(), kFixtureKey};
    }
    case FirmwareChoice::kUnlistedModel: {
      static const std::vector<std::uint8_t> slots = FixtureSlots("QZT-0104A", false, kTwoSegments);
      return {slots.data(), kFixtureKey};
    }
    case FirmwareChoice::kSmallDemoModel: {
      static const std::vector<std::uint8_t> slots = FixtureSlots("QZT-0108A", false, kEightSmallSegments);
      return {slots.data(), kFixtureKey};
    }
    case FirmwareChoice::kSmallMarkerModel: {
      static const std::vector<std::uint8_t> slots = FixtureSlots("QZT-0105A", true, kEightSmallSegments);
      return {slots.data(), kFixtureKey};
    }
  }
  // Reached only for a value that none of the named enumerators covers.
  return image::CarriedFirmware();
}

Outcome RunScenario(const Scenario& scenario, const std::optional<sim::Fault>& fault,
                    std::vector<sim::VirtualDrive::Command>* commands) {
  return Run(scenario, fault, commands);
}

std::vector<sim::VirtualDrive::Command> CleanCommands(const Scenario& scenario) {
  std::vector<sim::VirtualDrive::Command> commands;
  // The outcome is dropped; only the received commands matter here.
  Run(scenario, std::nullopt, &commands);
  return commands;
}

// Finds the first block from the front and the last from the back. With 10 commands and blocks at
// 3 to 7, last - rbegin = 2, so to = 10 - 1 - 2 = 7. A log with no block makes every index false.
bool InTransfer(const std::vector<sim::VirtualDrive::Command>& commands, std::size_t index) {
  auto is_block = [](const sim::VirtualDrive::Command& c) { return IsWriteFirmwareBlock(c.cdb); };
  const auto first = std::find_if(commands.begin(), commands.end(), is_block);
  if (first == commands.end()) return false;
  const auto last = std::find_if(commands.rbegin(), commands.rend(), is_block);
  const auto from = static_cast<std::size_t>(first - commands.begin());
  const auto to = commands.size() - 1 - static_cast<std::size_t>(last - commands.rbegin());
  return index >= from && index <= to;
}

std::string MatrixReport::Summary() const {
  return std::to_string(runs) + " runs, " + std::to_string(passed) + " passed, " +
         std::to_string(failed) + " failed";
}

MatrixReport RunMatrix(const std::vector<Scenario>& scenarios, const MatrixOptions& options) {
  MatrixReport total;
  for (const Scenario& scenario : scenarios) {
    // Counts for this scenario alone, handed to on_scenario and then added to the total.
    MatrixReport report;
    auto judge = [&](const std::string& what, const std::vector<std::string>& broken) {
      ++report.runs;
      if (broken.empty()) {
        ++report.passed;
        return;
      }
      ++report.failed;
      for (const std::string& line : broken) {
        report.failures.push_back(scenario.name + ", " + what + ": " + line);
      }
    };

    std::vector<sim::VirtualDrive::Command> commands;
    const Outcome clean = Run(scenario, std::nullopt, &commands);
    std::vector<std::string> broken = CheckOutcome(clean);
    // A refused scenario must end with its refusal line, and any other scenario with kVerified.
    const std::string expected_end = scenario.refusal.value_or(kVerified);
    // An empty log also breaks the clean run, because there is no last line to compare.
    if (clean.log.empty() || clean.log.back() != expected_end) {
      broken.push_back("the clean run did not end with \"" + expected_end + "\"");
    }
    judge("clean run", broken);

    // A stride of 0 is treated as 1, so every index runs.
    const std::size_t stride = std::max<std::size_t>(options.stride, 1);
    for (std::size_t index = 0; index < commands.size(); ++index) {
      // With stride 4, indexes 0, 4, 8 and so on always run; the others run only at run
      // boundaries.
      if (stride > 1 && index % stride != 0 && !RunBoundary(commands, index)) continue;
      for (const FailureKind kind : kAllFailures) {
        // Outside the transfer span, a power-loss fault is never tried.
        if (kind == FailureKind::kPowerLoss && !InTransfer(commands, index)) continue;
        // Each faulted run is a fresh update; its command list is not collected.
        const Outcome outcome = RunScenario(scenario, FaultAt(index, kind));
        judge("command " + std::to_string(index) + " (" + DescribeCommand(commands[index].cdb) +
                  ") " + FailureName(kind),
              CheckOutcome(outcome));
      }
    }
    if (options.on_scenario) options.on_scenario(scenario.name, report);
    total.runs += report.runs;
    total.passed += report.passed;
    total.failed += report.failed;
    total.failures.insert(total.failures.end(), report.failures.begin(), report.failures.end());
  }
  return total;
}

}  // namespace rendalo::faults
