// rendalo-probe: lists the drives the updater would see and what the updater would read
// from each, sending standard commands only (INQUIRY, MODE SENSE page 2Ah, TEST UNIT
// READY, REQUEST SENSE, GET EVENT STATUS NOTIFICATION), never a vendor command, so it is
// safe on any drive.
//
// For each drive of the drive table that discovery builds: its device, IdentityText,
// RevisionText, INQUIRY bytes 38 and 39, the capability flags of the update's probes,
// tray and medium state, and whether the carried firmware is meant for it (the same
// 24-character identity comparison as start-up).
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "image/firmware_slots.h"
#include "platform/drive_host.h"

namespace rendalo::probe {

inline constexpr int kExitListed = 0;
inline constexpr int kExitNoDrive = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnread = 3;  // a listed drive is gone, or a read of it failed

struct ProbeArgs {
  bool help = false;
  bool use_virtual = false;
  std::string error;  // non-empty: a usage error
};

ProbeArgs ParseProbeArgs(const std::vector<std::string>& args);

// What the probe runs on: the drive-access facilities, and the name of the device that a
// drive letter stands for on this host (its path).
struct ProbeHost {
  platform::DriveHost facilities;
  std::function<std::string(char letter)> device_name;
};

// The whole program minus the choice of host: parses args (the caller has already
// chosen the host that --virtual asks for), probes on `host` and reports on `out`;
// usage errors and system messages go to `err`. Returns the exit status: 0 when at least
// one drive was listed and every listed drive read, 1 when none was found, 2 on a usage
// error (--help: usage on out, 0), 3 when a listed drive is gone or a read of it failed.
int RunProbe(const std::vector<std::string>& args, ProbeHost& host,
             const image::FirmwareSlots& firmware, std::ostream& out, std::ostream& err);

// "VELK    QZT-0108A       1.10": the identity the identity scan reads from slot 0 of
// the carried firmware; empty when slot 0 carries none or no identity.
std::string CarriedIdentity(const image::FirmwareSlots& firmware);

}  // namespace rendalo::probe
