/*
 * Runs one whole update against a simulated host and drive, then judges what it left behind.
 * UpdateRun owns the virtual clock, host, registry, message boxes, drive hold and sleep inhibitor.
 * A drive must be added before Run, which builds drive access once, opens a fresh window each
 * time, drives start-up and the Start press through the window's handlers, and collects an
 * Outcome. CheckOutcome turns that Outcome into one line per broken invariant, using ChangedBytes,
 * RegionSyncBytes and the command predicates to decide how far a refusal may have touched firmware
 * memory.
 */
#include "tools/faults/update_run.h"

#include <algorithm>
#include <cstdio>

#include "app/application.h"
#include "app/registry_auto_insert.h"
#include "flash/restart.h"
#include "image/compatibility_rules.h"
#include "update/active_container.h"

namespace rendalo::faults {
namespace {

// CheckOutcome matches these against whole log lines with std::find, so a line carrying any extra
// text does not count.
constexpr char kVerified[] = "Firmware Verify ok!!";
constexpr char kFlashComplete[] = "Flash Complete!!";
constexpr char kDriveLetter = 'D';
// Both ways of adding a drive attach it at this ASPI address or under this letter, depending on
// the host path.
constexpr int kAdapter = 0, kTarget = 1, kLun = 0;

constexpr std::uint64_t kLongestRequestMs = 60000;  // the pass-through time-out
// Ten minutes, that is 600000 ms.
constexpr std::uint64_t kPauseBudgetMs = 10 * 60 * 1000;

constexpr std::size_t kRegionSize = sim::VirtualDrive::kRegionSize;
constexpr std::size_t kRegionWritePiece = 128;  // the region sync's write size

// True only when all four of these bytes hold these values; IsRegionWrite and IsWrite then tell
// the two write kinds apart by byte 5.
bool IsFlashPage(const sim::Cdb& cdb) {
  return cdb[0] == 0x5A && cdb[3] == 0x56 && cdb[4] == 0x45 && cdb[2] == 0x38;
}
bool IsRegionWrite(const sim::Cdb& cdb) { return IsFlashPage(cdb) && cdb[5] == 0xA2; }  // WriteFirmwareChunk
bool IsWrite(const sim::Cdb& cdb) {
  return IsRegionWrite(cdb) || (IsFlashPage(cdb) && cdb[5] == 0xA0);  // or WriteFirmwareBlock
}

// The bytes a region write puts into firmware memory: region in byte 7, offset in bytes
// 8 and 9, count in byte 11.
MemorySpan RegionWriteBytes(const sim::Cdb& cdb) {
  // For example, byte 7 = 1, bytes 8-9 = 0x01 0x00 and byte 11 = 128 give the span [kRegionSize +
  // 256, kRegionSize + 384).
  const std::size_t begin = cdb[7] * kRegionSize + ((std::size_t{cdb[8]} << 8) | cdb[9]);
  return {begin, begin + cdb[11]};
}

// The smallest span holding every byte in which the two memories differ.
std::optional<MemorySpan> ChangedBytes(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after) {
  // Only the length the two memories share is compared; when every compared byte matches, the
  // result is none.
  const std::size_t size = std::min(before.size(), after.size());
  std::size_t first = 0;
  while (first < size && before[first] == after[first]) ++first;
  if (first == size) return std::nullopt;
  // This backward scan cannot pass first, because the bytes at first are known to differ.
  std::size_t last = size - 1;
  while (before[last] == after[last]) --last;
  return MemorySpan{first, last + 1};
}

// What a refusal that the marker rule made may have left on the drive: the region sync's
// rewrite and nothing else.
void CheckMarkerRefusal(const Outcome& outcome, std::vector<std::string>& broken) {
  const std::optional<MemorySpan>& allowed = outcome.region_sync_bytes;
  // An optional compared with false holds only when it is known and false, so a scripted drive
  // (unknown) is never judged here. Changed memory passes only when the whole changed span lies
  // inside the sync's bytes.
  if (outcome.memory_untouched == false &&
      !(allowed && outcome.memory_changed && allowed->Holds(*outcome.memory_changed))) {
    broken.push_back("a refusal left the drive's firmware memory changed outside the region the sync rewrites");
  }
  if (outcome.writes_sent == true) {
    // std::all_of is true for an empty list, but writes_sent is true only when at least one write
    // was recorded. With no sync span, any write fails.
    const bool only_region_writes = std::all_of(outcome.writes.begin(), outcome.writes.end(), [&](const sim::Cdb& cdb) {
      return allowed && IsRegionWrite(cdb) && allowed->Holds(RegionWriteBytes(cdb));
    });
    if (!only_region_writes) {
      broken.push_back("a refusal sent a write command to the drive other than the region sync's");
    }
  }
}

std::string Hex4(unsigned value) {
  char text[8];
  // Keeps the low 16 bits and prints four lowercase hex digits; for example, 0x1A2B becomes
  // "1a2b".
  std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
  return text;
}

}  // namespace

int RunBoxes::Show(const std::string& text, const std::string& caption, std::uint32_t style) {
  shown_.push_back({text, caption, style});
  // Each box is recorded first. Only the restart caption gets the chosen answer, and every other
  // box gets OK.
  return caption == flash::kRestartCaption ? restart_answer_ : platform::kIdOk;
}

bool IsRefusalLine(const std::string& line) {
  return line == image::kModelListRefusal || line == image::kIdentityRefusal ||
         line == image::kDesignMarkerRefusal;
}

std::optional<MemorySpan> RegionSyncBytes(const std::optional<sim::RegionDescriptor>& region) {
  // A missing descriptor, another signature, or a segment at or beyond the region count yields
  // none. CheckMarkerRefusal then accepts no change and no write at all.
  if (!region || region->signature0 != 0x55 || region->signature1 != 0xDD ||
      region->segment >= sim::VirtualDrive::kRegions) {
    return std::nullopt;
  }
  // Rounds up to whole pieces; for example, length 200 gives 2 pieces, a 256-byte span starting at
  // segment * kRegionSize + start.
  const std::size_t pieces = (region->length + kRegionWritePiece - 1) / kRegionWritePiece;
  const std::size_t begin = region->segment * kRegionSize + region->start;
  return MemorySpan{begin, begin + pieces * kRegionWritePiece};
}

std::uint64_t VirtualTimeBound(std::uint64_t commands) {
  // For example, 10 commands give 10 * 60000 + 600000 = 1200000 ms.
  return commands * kLongestRequestMs + kPauseBudgetMs;
}

std::vector<std::string> CheckOutcome(const Outcome& outcome) {
  std::vector<std::string> broken;
  const auto& log = outcome.log;

  if (outcome.virtual_ms > VirtualTimeBound(outcome.commands)) {
    broken.push_back("the run did not end in time: " + std::to_string(outcome.virtual_ms) +
                     " ms of virtual time for " + std::to_string(outcome.commands) + " commands");
  }

  // Only the first verify line is used. Everything after it is ignored when looking for the
  // flash-complete line.
  const auto verified = std::find(log.begin(), log.end(), kVerified);
  if (verified != log.end()) {
    if (outcome.memory_sum != outcome.header.Checksum) {
      broken.push_back(std::string(kVerified) + " although the drive's firmware sums to " +
                       Hex4(outcome.memory_sum) + ", not " + Hex4(outcome.header.Checksum));
    }
    if (outcome.header.SegmentCount == 0) {
      broken.push_back(std::string(kVerified) + " although the firmware has no segment to send");
    }
    if (std::find(log.begin(), verified, kFlashComplete) == verified) {
      broken.push_back(std::string(kVerified) + " without " + kFlashComplete + " before it");
    }
  }

  if (!outcome.start_enabled) broken.push_back("Start is disabled at the end");
  if (!outcome.exit_enabled) broken.push_back("Exit is disabled at the end");
  if (!outcome.list_enabled) broken.push_back("the drive list is disabled at the end");
  if (outcome.drive_held_at_end) broken.push_back("the drive is still held at the end");
  // Polling must return to its value at the press, not to any fixed value.
  if (outcome.polling_at_end != outcome.polling_at_press) {
    broken.push_back("the drive's media polling is " + std::to_string(outcome.polling_at_end) +
                     " at the end, not " + std::to_string(outcome.polling_at_press) + " as at the press");
  }
  if (outcome.machine_kept_at_end) broken.push_back("the machine is still kept awake at the end");

  if (verified == log.end()) {
    const bool reason_logged = std::any_of(log.begin(), log.end(), [](const std::string& line) {
      return line.rfind("Err:", 0) == 0 || IsRefusalLine(line);
    });
    // A run that pressed Start may explain itself with an "Err:" or refusal line, or with a box
    // shown after the press. A run that never pressed must have shown a box during start-up.
    const bool said_why = outcome.pressed
                              ? reason_logged || !outcome.boxes_after_press.empty()
                              : !outcome.boxes_at_start_up.empty();
    if (!said_why) broken.push_back("the run neither verified nor said why");
  }

  // The marker rule runs after the region sync, which may already have rewritten the
  // drive's region; the other two run before it.
  const bool marker_refusal = std::find(log.begin(), log.end(), image::kDesignMarkerRefusal) != log.end();
  // The marker check takes precedence, so a log holding both a marker refusal and another refusal
  // gets the looser marker check.
  const bool refused = std::any_of(log.begin(), log.end(), IsRefusalLine);
  if (marker_refusal) {
    CheckMarkerRefusal(outcome, broken);
  } else if (refused) {
    // Both checks are skipped for a scripted drive, whose optionals stay unknown.
    if (outcome.memory_untouched == false) broken.push_back("a refusal left the drive's firmware memory changed");
    if (outcome.writes_sent == true) broken.push_back("a refusal sent a write command to the drive");
  }
  return broken;
}

UpdateRun::UpdateRun(HostPath path, image::FirmwareSlots firmware)
    : path_(path), firmware_(firmware) {
  if (path_ == HostPath::kAspi) {
    host_.SetPlatformId(platform::kPlatformWin32Windows);
  } else {
    host_.SetDriveType('C', platform::kDriveFixed);
  }
}

UpdateRun::~UpdateRun() = default;

sim::VirtualDrive& UpdateRun::AddDrive(const sim::DriveConfig& config) {
  // Only model_ is set here. scripted_ stays null, so Run judges this drive as the stateful model.
  model_ = path_ == HostPath::kAspi ? &host_.AddAspiDrive(kAdapter, kTarget, kLun, config)
                                    : &host_.AddLetterDrive(kDriveLetter, config);
  return *model_;
}

sim::ScriptedDrive& UpdateRun::AddScriptedDrive(std::span<const std::uint8_t> script,
                                                const sim::DriveConfig& config) {
  // The scripted drive owns the model. model_ only points into it, and the host takes ownership of
  // the scripted drive.
  auto model = std::make_unique<sim::VirtualDrive>(config, clock_);
  model_ = model.get();
  auto drive = std::make_unique<sim::ScriptedDrive>(script, std::move(model));
  scripted_ = drive.get();
  if (path_ == HostPath::kAspi) {
    host_.AttachAspiDrive(kAdapter, kTarget, kLun, std::move(drive));
  } else {
    host_.AttachLetterDrive(kDriveLetter, std::move(drive));
  }
  return *scripted_;
}

void UpdateRun::SetAutoInsertValue(const sim::DriveConfig& config, std::uint8_t value) {
  drive::TDriveRecord record;
  const auto inquiry = sim::MakeInquiryData(config);
  // The INQUIRY reply's bytes 8-31 become the identity text and bytes 32-35 the revision, the same
  // fields start-up lists.
  std::copy(inquiry.begin() + 8, inquiry.begin() + 32, record.IdentityText);
  std::copy(inquiry.begin() + 32, inquiry.begin() + 36, record.RevisionText);
  const std::string instance = app::DeviceKeyPath(record) + "\\0000";
  registry_.SetString(instance, "RevisionLevel", record.RevisionText);
  registry_.SetByte(instance, "AutoInsertNotification", value);
}

sim::VirtualDrive& UpdateRun::Model() { return *model_; }

Outcome UpdateRun::Run(Listing listing) {
  // The first Run creates drive access, which discovers the drive. Later runs keep it and only
  // clear the host's calls, the clock's pauses and the recorded boxes.
  if (atapi_ == nullptr) {
    facilities_ = std::make_unique<platform::DriveHost>(host_.Host(boxes_));
    atapi_ = std::make_unique<drive::TAtapi>(*facilities_);
  } else {
    host_.ForgetCalls();
    clock_.ForgetPauses();
    boxes_.Forget();
  }
  const std::uint64_t started_ms = clock_.NowMs();
  // The scripted drive's command count is not cleared between runs, so this run's commands are
  // counted as a difference from here.
  const std::uint64_t scripted_before = scripted_ != nullptr ? scripted_->CommandCount() : 0;
  // The old window is destroyed before the form and controls it refers to are replaced.
  window_.reset();
  form_ = std::make_unique<app::MemoryForm>();
  controls_ = std::make_unique<app::FormControls>(form_->Controls());
  window_ = std::make_unique<app::TForm1>(
      *controls_, app::FormServices{*atapi_, clock_, boxes_, registry_, restart_, firmware_, hold_, awake_});
  update::UpdaterState& state = window_->State();
  app::MemoryForm& form = *form_;

  // kStartUp runs the real start-up checks. kListedAnyway loads the header and scans the identity,
  // then lists and selects drive 0 whatever its identity, or marks the window to close when no
  // drive was found.
  app::RunHandler(boxes_, [&] {
    if (listing == Listing::kStartUp) {
      window_->FormCreate();
      return;
    }
    update::UpdaterContext& ctx = window_->Context();
    update::LoadActiveHeader(ctx, 0);
    update::ScanImageIdentity(ctx);
    if (atapi_->DriveCount() == 0) {
      state.CloseOnPaint = true;
      return;
    }
    const drive::TDriveRecord& record = atapi_->DriveTable(0);
    form.SelDevice.Add(std::string(record.IdentityText) + " " + record.RevisionText);
    form.SelDevice.SetItemIndex(0);
    state.DeviceMap[0] = 0;
    atapi_->SelectDrive(0);
  });
  window_->FormPaint();

  Outcome outcome;
  // The start-up boxes are captured and then cleared, so boxes_after_press holds only what the
  // press showed.
  outcome.boxes_at_start_up = boxes_.Shown();
  boxes_.Forget();
  outcome.pressed = !state.CloseOnPaint;

  // Only the stateful model alone is judged on what it kept (see below); a scripted drive
  // is judged on what it presented.
  std::vector<std::uint8_t> memory_at_press;
  std::size_t commands_at_press = 0;
  std::optional<sim::RegionDescriptor> region_at_press;
  // The snapshot is taken before the press, so start-up's commands and memory changes are not held
  // against the press.
  if (model_ != nullptr && scripted_ == nullptr) {
    memory_at_press.assign(model_->FirmwareMemory().begin(), model_->FirmwareMemory().end());
    commands_at_press = model_->Commands().size();
    region_at_press = model_->Config().region;
  }
  outcome.polling_at_press = hold_.PollingValue();
  if (outcome.pressed) app::RunHandler(boxes_, [&] { window_->BitBtn2Click(); });
  outcome.drive_held_at_end = hold_.Held();
  outcome.polling_at_end = hold_.PollingValue();
  outcome.machine_kept_at_end = awake_.Held();

  outcome.log = form.ListBox1.Items();
  outcome.boxes_after_press = boxes_.Shown();
  outcome.start_enabled = form.BitBtn2.Enabled();
  outcome.exit_enabled = form.BitBtn3.Enabled();
  outcome.list_enabled = form.SelDevice.Enabled();
  outcome.header = state.ActiveHeader;
  outcome.virtual_ms = clock_.NowMs() - started_ms;

  // Clamped to the slot count so the span never runs past the header's SegmentLength array.
  const std::size_t segments = std::min<std::size_t>(outcome.header.SegmentCount, image::kSegmentSlots);
  const std::span<const std::uint16_t> lengths(outcome.header.SegmentLength, segments);
  if (scripted_ != nullptr) {
    outcome.commands = scripted_->CommandCount() - scripted_before;
    outcome.memory_sum = scripted_->PresentedSum(lengths);
  } else if (model_ != nullptr) {
    // For the model this counts every command it recorded, while writes below are only those sent
    // after the press.
    outcome.commands = model_->Commands().size();
    outcome.memory_sum = model_->FirmwareSum(lengths);
    outcome.memory_changed = ChangedBytes(memory_at_press, model_->FirmwareMemory());
    outcome.memory_untouched = !outcome.memory_changed.has_value();
    const auto& commands = model_->Commands();
    // Skips the commands recorded before the press.
    for (auto c = commands.begin() + static_cast<std::ptrdiff_t>(commands_at_press); c != commands.end(); ++c) {
      if (IsWrite(c->cdb)) outcome.writes.push_back(c->cdb);
    }
    outcome.writes_sent = !outcome.writes.empty();
    // Uses the region descriptor as it was at the press.
    outcome.region_sync_bytes = RegionSyncBytes(region_at_press);
  }
  return outcome;
}

}  // namespace rendalo::faults
