// Faults of the virtual drive written as text, one syntax for every program that takes
// them (the demo's --fault option, the test WNASPI32.DLL's environment):
//
//   COMMAND:KIND[=VALUE][@SKIP]
//
//   COMMAND  tur, inquiry, modesense, events, write (firmware block, trigger included),
//            read (firmware chunk), readrom, descriptor, window, any
//   KIND     sense=K/ASC/ASCQ (hexadecimal), status=N, transport, busy=MS, vanish,
//            powerloss, hang
//   SKIP     matching commands let through before the fault fires (default 0)
//
// A list holds such texts separated by commas.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/virtual_drive.h"

namespace rendalo::sim {

// A whole number, decimal or 0x-prefixed, within [min, max] and with nothing after it;
// false (value untouched) otherwise. The option parsers of the programs use it too.
bool ParseNumber(const std::string& text, long min, long max, long& value);

// One fault; nothing when the text is not one.
std::optional<Fault> ParseFault(const std::string& text);

// A comma-separated list of faults, in order; nothing when any of them is not valid (an
// empty text is the empty list).
std::optional<std::vector<Fault>> ParseFaultList(const std::string& text);

}  // namespace rendalo::sim
