/*
 * Parses the fault syntax. ParseFault splits a text at its first colon into a command name and the
 * rest. ParseCommand maps the name to an opcode or vendor-command match, and the @SKIP suffix is
 * cut off the rest before the kind and value are checked. ParseFaultList cuts a text at commas,
 * parses each piece with ParseFault and fails as a whole on the first bad one. ParseNumber serves
 * both of them and the programs' option parsers.
 */
#include "sim/fault_text.h"

#include <cstdio>
#include <cstdlib>

namespace rendalo::sim {

bool ParseNumber(const std::string& text, long min, long max, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 0);
  // Base 0 takes decimal, 0x hexadecimal and a leading 0 as octal. end must reach the terminator,
  // so "12ms" fails, and any failed check leaves value as it was.
  if (*end != '\0' || parsed < min || parsed > max) return false;
  value = parsed;
  return true;
}

namespace {

// Names compare exactly, so "TUR" is unknown and match is left untouched.
bool ParseCommand(const std::string& name, CommandMatch& match) {
  if (name == "tur") {
    match = Opcode(0x00);
  } else if (name == "inquiry") {
    match = Opcode(0x12);
  } else if (name == "modesense") {
    match = Opcode(0x5A);
  } else if (name == "events") {
    match = Opcode(0x4A);
  } else if (name == "write") {
    match = VendorCommand(0x38, 0xA0);
  } else if (name == "read") {
    match = VendorCommand(0x38, 0x11);
  } else if (name == "readrom") {
    match = VendorCommand(0x32, 0x10);
  } else if (name == "descriptor") {
    match = VendorCommand(0x38, 0xA3);
  } else if (name == "window") {
    match = VendorCommand(0x33, 0x10);
  } else if (name == "any") {
    match = AnyCommand();
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::optional<Fault> ParseFault(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  Fault fault;
  if (!ParseCommand(text.substr(0, colon), fault.match)) return std::nullopt;
  std::string rest = text.substr(colon + 1);
  const auto at = rest.find('@');
  // The skip is cut from the end before the kind is read: "write:sense=3/0C/00@2" gives skip 2 and
  // leaves "sense=3/0C/00" to parse.
  if (at != std::string::npos) {
    long skip = 0;
    if (!ParseNumber(rest.substr(at + 1), 0, 100000, skip)) return std::nullopt;
    fault.skip = static_cast<int>(skip);
    rest.resize(at);
  }
  const auto equals = rest.find('=');
  const std::string kind = rest.substr(0, equals);
  // Without '=', the whole rest is the kind and the value is empty, as the value-less kinds
  // require. "status" alone then fails ParseNumber on the empty text, and every other branch fails
  // too, ending in nullopt.
  const std::string value = equals == std::string::npos ? "" : rest.substr(equals + 1);
  long number = 0;
  if (kind == "sense") {
    unsigned key = 0, asc = 0, ascq = 0;
    char tail = 0;
    // Exactly three conversions are wanted: a trailing character would fill tail and make four. So
    // "3/0C/00x" is rejected, while "3/0C/00" gives key 3, ASC 0x0C and ASCQ 0.
    if (std::sscanf(value.c_str(), "%x/%x/%x%c", &key, &asc, &ascq, &tail) != 3 || key > 0xFF ||
        asc > 0xFF || ascq > 0xFF) {
      return std::nullopt;
    }
    fault.kind = Fault::Kind::kSense;
    fault.sense = {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(asc),
                   static_cast<std::uint8_t>(ascq)};
  } else if (kind == "status" && ParseNumber(value, 0, 255, number)) {
    fault.kind = Fault::Kind::kStatus;
    fault.status = static_cast<std::uint8_t>(number);
  } else if (kind == "transport" && value.empty()) {
    fault.kind = Fault::Kind::kTransport;
    fault.error = 31;
  } else if (kind == "busy" && ParseNumber(value, 0, 3600000, number)) {
    fault.kind = Fault::Kind::kBusy;
    fault.busy_ms = static_cast<std::uint32_t>(number);
  } else if (kind == "vanish" && value.empty()) {
    fault.kind = Fault::Kind::kVanish;
  } else if (kind == "powerloss" && value.empty()) {
    fault.kind = Fault::Kind::kPowerLoss;
  } else if (kind == "hang" && value.empty()) {
    fault.kind = Fault::Kind::kHang;
  } else {
    return std::nullopt;
  }
  return fault;
}

std::optional<std::vector<Fault>> ParseFaultList(const std::string& text) {
  std::vector<Fault> faults;
  if (text.empty()) return faults;
  std::size_t start = 0;
  for (;;) {
    const auto comma = text.find(',', start);
    // For the last piece the length stays npos, which takes the rest of the text. An empty piece,
    // as in "a,,b" or after a trailing comma, has no colon and fails the whole list.
    const auto fault = ParseFault(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (!fault) return std::nullopt;
    faults.push_back(*fault);
    if (comma == std::string::npos) return faults;
    start = comma + 1;
  }
}

}  // namespace rendalo::sim
