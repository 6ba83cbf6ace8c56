// The fault matrix: for each scenario (host path, drive kind, firmware), a whole update
// runs once clean, and its drive's command log lists every command the update sends.
// Then, for every command of that log and every way a drive can fail, a fresh update runs
// with exactly that command failing that way, and its outcome is held to the invariants
// of update_run.h. A run is one scenario, one command index and one failure.
//
// The clean run itself must end as its scenario says: verified, or with its refusal line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/virtual_drive.h"
#include "tools/faults/update_run.h"

namespace rendalo::faults {

enum class FirmwareChoice {
  kCarried,       // the firmware this build carries
  kMarkerModel,   // a firmware for QZT-0105A that carries the design marker
  kUnlistedModel,  // a firmware for QZT-0104A, a model outside the restricted family's list
  // Eight segments of a few hundred bytes each, for QZT-0108A (the model of the demo
  // firmware and of a drive configured by default) and for the marker-check model with
  // the marker: a whole run (transfer, trigger, read-back of every segment) at a small
  // part of the commands a firmware of full segments takes.
  kSmallDemoModel,
  kSmallMarkerModel,
};

struct Scenario {
  std::string name;
  HostPath path = HostPath::kPassThrough;
  sim::DriveConfig drive;
  FirmwareChoice firmware = FirmwareChoice::kCarried;
  Listing listing = Listing::kStartUp;
  std::optional<std::uint8_t> auto_insert;  // the drive's AutoInsertNotification value
  std::optional<std::string> refusal;       // the line the clean run ends with, if refused
};

// Every drive kind on both host paths, the FamilyWHigh family on ASPI, the marker-check
// model, and the three refusals.
std::vector<Scenario> StandardScenarios();

enum class FailureKind {
  kStatusByte,      // a status byte other than GOOD, without sense data
  kIllegalRequest,  // CHECK CONDITION 5/24/00
  kBecomingReady,   // CHECK CONDITION 2/04/01
  kPowerOnReset,    // CHECK CONDITION 6/29/00
  kTransport,       // the request never reaches the drive
  kVanish,          // the drive is gone from this command on
  kPowerLoss,       // power fails during this command (commands of the transfer only)
};
inline constexpr FailureKind kAllFailures[] = {
    FailureKind::kStatusByte,   FailureKind::kIllegalRequest, FailureKind::kBecomingReady,
    FailureKind::kPowerOnReset, FailureKind::kTransport,      FailureKind::kVanish,
    FailureKind::kPowerLoss};
const char* FailureName(FailureKind kind);

// The drive fault that makes command `index` (counted from the drive's first command)
// fail in the given way.
sim::Fault FaultAt(std::size_t index, FailureKind kind);

// The carried slots, or a fixture firmware built once and kept for the process.
image::FirmwareSlots FirmwareOf(FirmwareChoice choice);

// One run of a scenario, with an optional fault; returns its outcome and, when asked,
// the commands the drive received.
Outcome RunScenario(const Scenario& scenario, const std::optional<sim::Fault>& fault,
                    std::vector<sim::VirtualDrive::Command>* commands = nullptr);

// The commands of a scenario's clean run, as the drive received them.
std::vector<sim::VirtualDrive::Command> CleanCommands(const Scenario& scenario);

// The command indexes at which the transfer runs: from the first WriteFirmwareBlock to
// the last (the trigger and its retries included).
bool InTransfer(const std::vector<sim::VirtualDrive::Command>& commands, std::size_t index);

struct MatrixReport {
  std::uint64_t runs = 0;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::vector<std::string> failures;  // one line per broken invariant of a failed run
  std::string Summary() const;        // "N runs, N passed, N failed"
};

struct MatrixOptions {
  // 1: every command index of each scenario. N > 1: every N-th index, and the first and
  // last command of every stretch of commands of one kind, so every stage and every
  // change from one command to another is still hit.
  std::size_t stride = 1;
  // Called after each scenario with its name and its share of the report.
  std::function<void(const std::string&, const MatrixReport&)> on_scenario;
};

MatrixReport RunMatrix(const std::vector<Scenario>& scenarios, const MatrixOptions& options = {});

}  // namespace rendalo::faults
