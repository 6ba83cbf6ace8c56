// Short readable names for the commands a virtual drive received, so a test can state a
// whole command sequence as a list of lines.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "sim/virtual_drive.h"

namespace rendalo::testing {

// A CDB counts as a vendor command when opcode 0x5A carries fixed values in bytes 3 and 4; bytes 2
// and 5 then pick the line. Any other CDB is named by its opcode alone.
inline std::string Describe(const sim::Cdb& c) {
  char text[64];
  // Reads two CDB bytes big-endian: 0x12 then 0x34 gives 0x1234.
  auto be16 = [&](int at) { return (c[at] << 8) | c[at + 1]; };
  // A 0x5A whose bytes 3 and 4 differ falls through to the switch and prints as ModeSense.
  const bool vendor = c[0] == 0x5A && c[3] == 0x56 && c[4] == 0x45;
  if (vendor && c[2] == 0x38 && c[5] == 0xA0) {
    std::snprintf(text, sizeof text, "WriteBlock mode %d block %x length %d param %x", c[6], c[7],
                  be16(8), be16(10));
  } else if (vendor && c[2] == 0x38 && c[5] == 0x11) {
    std::snprintf(text, sizeof text, "ReadChunk region %d offset %x", c[9], be16(6));
  } else if (vendor && c[2] == 0x32 && c[5] == 0x10) {
    std::snprintf(text, sizeof text, "ReadChunkRom region %d offset %x", c[8], be16(6));
  } else if (vendor && c[2] == 0x38 && c[5] == 0xA2) {
    std::snprintf(text, sizeof text, "WriteChunk region %d offset %x length %d", c[7], be16(8), c[11]);
  } else if (vendor && c[2] == 0x38 && c[5] == 0xA3) {
    std::snprintf(text, sizeof text, "ReadAreaDescriptor");
  } else if (vendor && c[2] == 0x33 && c[5] == 0x10) {
    std::snprintf(text, sizeof text, "ReadWindow length %d", be16(8));
  } else {
    switch (c[0]) {
      case 0x00: return "TestUnitReady";
      case 0x03: return "RequestSense";
      case 0x12: return "Inquiry";
      // Byte 4 equal to 0x02 reads as EjectTray; any other value reads as StopUnit.
      case 0x1B: return c[4] == 0x02 ? "EjectTray" : "StopUnit";
      case 0x4E: return "StopPlayScan";
      case 0x4A: return "GetEventStatus";
      case 0x5A: return "ModeSense";
      default:
        // An unnamed opcode prints as two hex digits, so 0x28 gives "opcode 28"; the switch then
        // ends and text is returned below.
        std::snprintf(text, sizeof text, "opcode %02x", c[0]);
    }
  }
  // Only reached after one of the snprintf branches has filled text; the named opcodes return
  // earlier.
  return text;
}

// Keeps the order the drive received the commands in, so a test can compare the whole sequence
// against one list of lines.
inline std::vector<std::string> Describe(const std::vector<sim::VirtualDrive::Command>& commands) {
  std::vector<std::string> lines;
  for (const auto& command : commands) lines.push_back(Describe(command.cdb));
  return lines;
}

// The lines without consecutive repeats of `line` folded into one (polls).
inline std::vector<std::string> FoldRepeats(const std::vector<std::string>& lines,
                                            const std::string& line) {
  std::vector<std::string> folded;
  for (const auto& l : lines) {
    // Once a run is folded, any further repeat of it is dropped.
    if (l == line && !folded.empty() && folded.back() == line + " ...") continue;
    // The second entry of a run turns the first into "line ..."; for line T, {A, T, T, T, B}
    // becomes {A, T ..., B}, while a single T stays as it is.
    if (l == line && !folded.empty() && folded.back() == line) {
      folded.back() = line + " ...";
      continue;
    }
    folded.push_back(l);
  }
  return folded;
}

}  // namespace rendalo::testing
