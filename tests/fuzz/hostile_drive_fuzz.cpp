// A hostile drive: every answer, status byte and sense triple of the drive may come from
// the input (see ScriptedDrive), through discovery, the start-up checks and a whole press
// of Start to its end, on either host path. The run is held to the invariants of
// update_run.h; "Firmware Verify ok!!" is held to the firmware memory the drive presented.
//
// Byte 0: bit 0 the ASPI path; bits 1-2 the drive kind; bit 3 INQUIRY bytes 38 and 39
// read 'B' 'A' (a combo drive's code); bit 4 'W' 'M' (FamilyWHigh, its registry value
// switched off already); bit 5 the drive names a region that differs from the firmware;
// bit 6 the restart offer is cancelled; bit 7 the firmware and the drive are the
// marker-check model's. The rest is the drive's script. The firmware is a fixture of
// eight segments of a few hundred bytes (see FirmwareChoice), not the carried one.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tests/fuzz/fuzz_check.h"
#include "tools/faults/fault_matrix.h"
#include "tools/faults/update_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rendalo;
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::span<const std::uint8_t> script(data + 1, size - 1);

  sim::DriveConfig config;
  config.kind = static_cast<sim::DriveKind>((flags >> 1) & 3);
  if (flags & 0x08) config.inquiry_byte38 = 'B';
  if (flags & 0x10) {
    config.inquiry_byte38 = 'W';
    config.inquiry_byte39 = 'M';
  }
  if (flags & 0x20) {
    sim::RegionDescriptor region;
    region.segment = 2;
    region.start = 0x100;
    region.length = 300;
    config.region = region;
  }
  const bool marker_model = (flags & 0x80) != 0;
  if (marker_model) {
    config.product = "QZT-0105A";
    config.window_marker = sim::WindowMarker::kOdd;
  }
  config.reboot_ms = 2000;

  const faults::HostPath path = (flags & 0x01) ? faults::HostPath::kAspi : faults::HostPath::kPassThrough;
  // Firmware of eight small segments: every stage runs as with a full one, but the
  // transfer and the read-back take tens of commands, not thousands.
  faults::UpdateRun run(path, faults::FirmwareOf(marker_model ? faults::FirmwareChoice::kSmallMarkerModel
                                                              : faults::FirmwareChoice::kSmallDemoModel));
  run.AddScriptedDrive(script, config);
  // Nothing here reads the host's record of calls or the model's record of commands (the
  // scripted drive counts them): a whole update would fill both anew for every input.
  run.Host().SetRecordCalls(false);
  run.Model().SetRecordCommands(false);
  if (flags & 0x10) run.SetAutoInsertValue(config, 0);
  run.Boxes().SetRestartAnswer((flags & 0x40) ? platform::kIdCancel : platform::kIdOk);
  const faults::Outcome outcome = run.Run();
  fuzz::Trace(outcome);

  fuzz::Require(faults::CheckOutcome(outcome));
  return 0;
}
