/*
 * Turns name/value lookups into a Scenario for the test ASPI layer. Each recognised variable is
 * read once through `take`: an empty value counts as unset, and a non-empty value that fails its
 * check leaves the field as it was and adds the variable's name to `rejected`. `text_of` and
 * `character_of` build the checks for bounded strings and single characters. The reboot time
 * starts at kDefaultRebootMs, and the report path is taken as given, unchecked.
 */
#include "sim/wnaspi32/aspi_scenario.h"

#include <cstdlib>

#include "sim/fault_text.h"

namespace rendalo::sim::aspi {
namespace {

// Accepts exactly the four lowercase names; anything else, "DVDROM" included, returns false and
// leaves kind untouched, so the caller records a rejection.
bool ParseKind(const std::string& text, DriveKind& kind) {
  if (text == "dvdrom") {
    kind = DriveKind::kDvdRom;
  } else if (text == "cdrw") {
    kind = DriveKind::kCdRw;
  } else if (text == "combo") {
    kind = DriveKind::kCombo;
  } else if (text == "dvdwriter") {
    kind = DriveKind::kDvdWriter;
  } else {
    return false;
  }
  return true;
}

}  // namespace

Scenario ReadScenario(const std::function<std::string(const char*)>& lookup) {
  Scenario scenario;
  scenario.drive.reboot_ms = kDefaultRebootMs;
  // Only a non-empty value that `accept` refuses is recorded; an unset variable is neither taken
  // nor rejected.
  auto take = [&](const char* name, auto&& accept) {
    const std::string value = lookup(name);
    if (!value.empty() && !accept(value)) scenario.rejected.push_back(name);
  };
  // The limit is inclusive: with limit 8 an eight-character vendor is taken, while a
  // nine-character one is rejected and the default stays.
  auto text_of = [](std::string& field, std::size_t limit) {
    return [&field, limit](const std::string& value) {
      if (value.size() > limit) return false;
      field = value;
      return true;
    };
  };
  // Stores the raw byte of a one-character value; "WA" is rejected because its size is not 1.
  auto character_of = [](std::uint8_t& field) {
    return [&field](const std::string& value) {
      if (value.size() != 1) return false;
      field = static_cast<std::uint8_t>(value[0]);
      return true;
    };
  };

  take("RENDALO_SIM_KIND", [&](const std::string& value) { return ParseKind(value, scenario.drive.kind); });
  take("RENDALO_SIM_VENDOR", text_of(scenario.drive.vendor, 8));
  take("RENDALO_SIM_PRODUCT", text_of(scenario.drive.product, 16));
  take("RENDALO_SIM_REVISION", text_of(scenario.drive.revision, 4));
  take("RENDALO_SIM_BYTE38", character_of(scenario.drive.inquiry_byte38));
  take("RENDALO_SIM_BYTE39", character_of(scenario.drive.inquiry_byte39));
  take("RENDALO_SIM_REBOOT_MS", [&](const std::string& value) {
    char* end = nullptr;
    const unsigned long ms = std::strtoul(value.c_str(), &end, 10);
    // The whole value must parse as base-10 digits: "1500ms" stops at 'm' and is rejected, and so
    // is anything above 600000.
    if (*end != '\0' || ms > 600000) return false;
    scenario.drive.reboot_ms = static_cast<std::uint32_t>(ms);
    return true;
  });
  take("RENDALO_SIM_FAULTS", [&](const std::string& value) {
    // The faults are replaced only when the whole list parses; one bad entry rejects the list, and
    // then no fault is taken.
    auto faults = ParseFaultList(value);
    if (!faults) return false;
    scenario.faults = std::move(*faults);
    return true;
  });
  // Never checked, so it never appears in `rejected`; an empty path means the layer writes no
  // report.
  scenario.report_path = lookup("RENDALO_SIM_REPORT");
  return scenario;
}

}  // namespace rendalo::sim::aspi
