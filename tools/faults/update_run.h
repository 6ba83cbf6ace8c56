// One whole update in a virtual world, as a user would run it: drive access discovers
// the drive, the window's start-up checks run (FormCreate), the user presses Start, and
// the run goes to its end. Afterwards the run's outcome is held to the invariants that
// every update must keep, whatever the drive, the host or the data did:
//  - it ends: its virtual time is bounded by its commands and the fixed pauses;
//  - "Firmware Verify ok!!" appears only when the drive's firmware memory sums to
//    Checksum over the segment lengths, the firmware has at least one segment, and only
//    after "Flash Complete!!";
//  - Start, Exit and the drive list are enabled at the end;
//  - the drive is no longer held, its media polling is back at the value it had at the
//    press, and the machine is no longer kept awake;
//  - a run that did not verify says why: a log line that reports an error or a refusal,
//    or a message box (start-up closing, the restart the registry switch needs, the
//    standard error display);
//  - a refusal by the model list or the identity rule writes nothing to the drive; a
//    refusal by the marker rule, which runs after the region sync, may follow the sync's
//    rewrite of the region the drive names and nothing else: every byte it changed lies
//    in that region's 128-byte pieces, and every write it sent is a region write into
//    them.
// The fault matrix, the soak and the fuzz targets share this.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/form.h"
#include "app/memory_controls.h"
#include "drive/atapi.h"
#include "image/firmware_slots.h"
#include "platform/restart.h"
#include "sim/memory_registry.h"
#include "sim/scripted_boxes.h"
#include "sim/virtual_drive_hold.h"
#include "sim/virtual_sleep_inhibitor.h"
#include "sim/scripted_drive.h"
#include "sim/virtual_clock.h"
#include "sim/virtual_host.h"

namespace rendalo::faults {

enum class HostPath { kPassThrough, kAspi };

// How the drive comes to be listed in the window.
enum class Listing {
  kStartUp,       // by the start-up checks, as the program does
  kListedAnyway,  // listed and selected whatever its identity: the state the identity
                  // rule guards against, which start-up alone never produces
};

// Boxes answered as a user who goes on: OK to the model notice and every other notice;
// the restart prompts (after a verified update, and the one the registry switch needs)
// get the chosen answer. Every box is recorded.
class RunBoxes : public platform::MessageBoxes {
 public:
  int Show(const std::string& text, const std::string& caption, std::uint32_t style) override;
  void SetRestartAnswer(int answer) { restart_answer_ = answer; }
  const std::vector<sim::ShownBox>& Shown() const { return shown_; }
  void Forget() { shown_.clear(); }

 private:
  int restart_answer_ = platform::kIdOk;
  std::vector<sim::ShownBox> shown_;
};

class NoRestart : public platform::SystemRestart {
 public:
  void AcquireRestartRight() override {}
  void RequestRestart() override { ++requests; }
  int requests = 0;
};

// Bytes [begin, end) of a drive's firmware memory, counted from the start of region 0.
struct MemorySpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool Holds(const MemorySpan& inner) const { return inner.begin >= begin && inner.end <= end; }
  friend bool operator==(const MemorySpan&, const MemorySpan&) = default;
};

// The bytes the region sync rewrites on a drive that names this region: the region from
// its start in whole 128-byte pieces. None for a descriptor the sync ignores.
std::optional<MemorySpan> RegionSyncBytes(const std::optional<sim::RegionDescriptor>& region);

// What a finished run leaves to be judged.
struct Outcome {
  std::vector<std::string> log;
  std::vector<sim::ShownBox> boxes_at_start_up;
  std::vector<sim::ShownBox> boxes_after_press;
  bool pressed = false;  // start-up listed a drive and Start was pressed
  bool start_enabled = false;
  bool exit_enabled = false;
  bool list_enabled = false;
  image::TActiveHeader header;
  std::uint64_t virtual_ms = 0;
  std::uint64_t commands = 0;
  // The drive's firmware memory (as the drive presents it) summed over the header's
  // segment lengths.
  std::uint16_t memory_sum = 0;
  // Known only where the drive is the stateful model: whether its firmware memory is as
  // it was at the press, and whether any write command reached it after the press.
  std::optional<bool> memory_untouched;
  std::optional<bool> writes_sent;
  // Known with the two above: the smallest span holding every byte of firmware memory that
  // changed after the press (none when nothing changed), the write commands sent after it,
  // and the bytes the region sync may rewrite on this drive.
  std::optional<MemorySpan> memory_changed;
  std::vector<sim::Cdb> writes;
  std::optional<MemorySpan> region_sync_bytes;
  // The drive hold and the sleep inhibitor after the run, and the polling at the press.
  bool drive_held_at_end = false;
  int polling_at_press = 0;
  int polling_at_end = 0;
  bool machine_kept_at_end = false;
};

// The log lines of the three refusals that must leave the drive untouched (the marker
// rule's: but for the region sync before it).
bool IsRefusalLine(const std::string& line);

// Every invariant the outcome breaks, one line each; empty when it keeps them all.
std::vector<std::string> CheckOutcome(const Outcome& outcome);

// The upper bound of a run's virtual time: every command may cost the longest wait a host
// path allows for one request (60 s), and the fixed pauses of an update add no more than
// ten minutes.
std::uint64_t VirtualTimeBound(std::uint64_t commands);

class UpdateRun {
 public:
  UpdateRun(HostPath path, image::FirmwareSlots firmware);
  ~UpdateRun();
  UpdateRun(const UpdateRun&) = delete;
  UpdateRun& operator=(const UpdateRun&) = delete;

  // The drive: a stateful model from a configuration, or a scripted drive over such a
  // model. One of them, before Run.
  sim::VirtualDrive& AddDrive(const sim::DriveConfig& config);
  sim::ScriptedDrive& AddScriptedDrive(std::span<const std::uint8_t> script,
                                       const sim::DriveConfig& config);
  // Gives the drive's registry key an AutoInsertNotification value (ASPI path).
  void SetAutoInsertValue(const sim::DriveConfig& config, std::uint8_t value);

  sim::VirtualClock& Clock() { return clock_; }
  RunBoxes& Boxes() { return boxes_; }
  sim::VirtualHost& Host() { return host_; }
  sim::VirtualDrive& Model();
  app::MemoryForm& Form() { return *form_; }

  // Discovery, start-up, and the press of Start when start-up listed a drive; every
  // handler runs as the window runs it, an escaping error ending in the standard error
  // display. Returns what the run left.
  //
  // Drive access lives as long as this object, as it lives for the whole process in the
  // program: discovery runs at the first Run only. Every Run opens a new window; the
  // record of the drive's commands, the host's calls and the clock's pauses is cleared at
  // its start, so an outcome speaks of its own run.
  Outcome Run(Listing listing = Listing::kStartUp);

 private:
  HostPath path_;
  image::FirmwareSlots firmware_;
  sim::VirtualClock clock_;
  sim::VirtualHost host_{clock_};
  sim::MemoryRegistry registry_;
  RunBoxes boxes_;
  NoRestart restart_;
  sim::VirtualDriveHold hold_{host_};
  sim::VirtualSleepInhibitor awake_{host_};
  sim::VirtualDrive* model_ = nullptr;
  sim::ScriptedDrive* scripted_ = nullptr;
  std::unique_ptr<platform::DriveHost> facilities_;
  std::unique_ptr<drive::TAtapi> atapi_;
  std::unique_ptr<app::MemoryForm> form_;
  std::unique_ptr<app::FormControls> controls_;
  std::unique_ptr<app::TForm1> window_;
};

}  // namespace rendalo::faults
