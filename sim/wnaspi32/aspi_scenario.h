// The scenario of the test WNASPI32.DLL: which drive sits behind the ASPI layer and
// where the layer reports what the drive went through. Read from the environment when
// the layer is first used, so a test sets it for the program it starts:
//
//   RENDALO_SIM_KIND      dvdrom, cdrw, combo or dvdwriter (default dvdwriter)
//   RENDALO_SIM_VENDOR    INQUIRY vendor, at most 8 characters (default VELK)
//   RENDALO_SIM_PRODUCT   INQUIRY product, at most 16 characters (default QZT-0108A)
//   RENDALO_SIM_REVISION  INQUIRY revision, at most 4 characters (default 1.00)
//   RENDALO_SIM_BYTE38    INQUIRY byte 38, one character (default W)
//   RENDALO_SIM_BYTE39    INQUIRY byte 39, one character (default A)
//   RENDALO_SIM_REBOOT_MS how long the drive is busy after a committed firmware (2000)
//   RENDALO_SIM_FAULTS    faults of the drive, comma-separated, in the syntax of
//                         sim/fault_text.h (the demo's --fault), e.g. write:sense=5/24/0@2
//   RENDALO_SIM_REPORT    file that receives one line per firmware commit
//
// A value that does not fit is ignored and its default kept (for the faults: none of
// them is taken); each such value is named in the report, so a test sees a typo instead
// of a silently different drive.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/virtual_drive.h"

namespace rendalo::sim::aspi {

inline constexpr std::uint32_t kDefaultRebootMs = 2000;

struct Scenario {
  DriveConfig drive;
  std::vector<Fault> faults;  // in the order they are given
  std::string report_path;
  std::vector<std::string> rejected;  // variables whose value was not taken
};

// Builds the scenario from `lookup` (name -> value, empty when unset).
Scenario ReadScenario(const std::function<std::string(const char*)>& lookup);

}  // namespace rendalo::sim::aspi
