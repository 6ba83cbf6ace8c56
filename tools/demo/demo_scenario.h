// The demo's scenario: which virtual drive on which host path, which fault, how each
// message box is answered, and how time passes. Parsed from the command line of
// rendalo-demo (the product itself takes no options).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/memory_controls.h"
#include "drive/atapi.h"
#include "platform/message_boxes.h"
#include "platform/restart.h"
#include "sim/memory_registry.h"
#include "sim/virtual_drive_hold.h"
#include "sim/virtual_host.h"
#include "sim/virtual_sleep_inhibitor.h"

namespace rendalo::demo {

struct Scenario {
  bool headless = false;
  bool fast = false;
  bool automatic = false;   // window: answer boxes by the scenario and press Start alone
  std::string screenshot;   // window: save a picture of it after the run, then quit
  bool aspi = false;
  sim::DriveConfig drive;
  std::optional<int> registry_value;  // AutoInsertNotification on the ASPI path
  std::vector<std::string> faults;    // COMMAND:KIND[=VALUE][@SKIP] (sim/fault_text.h)
  int notice_answer = platform::kIdOk;
  int restart_answer = platform::kIdCancel;
  int setting_answer = platform::kIdCancel;
  std::string mounted_at;        // a disc in the drive is mounted there: the hold is refused
  bool in_use = false;           // another program holds the drive: the hold is refused
  bool polling_fixed = false;    // the media polling may not be changed (not root)
};

// Parses the options; on a usage error returns nothing and writes the reason to `errors`.
// `help` is set for --help.
std::optional<Scenario> ParseScenario(const std::vector<std::string>& args, std::ostream& errors,
                                      bool& help);
void PrintUsage(std::ostream& out);

// Answers boxes by what they ask, as the scenario says, and prints each one.
class DemoBoxes : public platform::MessageBoxes {
 public:
  DemoBoxes(const Scenario& scenario, std::ostream* out) : scenario_(scenario), out_(out) {}
  int Show(const std::string& text, const std::string& caption, std::uint32_t style) override;

 private:
  const Scenario& scenario_;
  std::ostream* out_;
};

// The demo never restarts the machine: it says that it would.
class DemoRestart : public platform::SystemRestart {
 public:
  explicit DemoRestart(std::ostream* out) : out_(out) {}
  void AcquireRestartRight() override {}
  void RequestRestart() override {
    requested = true;
    if (out_) *out_ << "(the machine would restart now)" << std::endl;
  }
  bool requested = false;

 private:
  std::ostream* out_;
};

// The virtual world of a scenario: clock, host with its drive, registry, drive hold and
// sleep inhibitor.
struct World {
  explicit World(const Scenario& scenario);
  sim::VirtualClock clock;
  sim::VirtualHost host{clock};
  sim::MemoryRegistry registry;
  sim::VirtualDriveHold hold{host};
  sim::VirtualSleepInhibitor awake{host};
};

// Runs the whole update without a window: notice, Start, restart prompt. Prints every
// log line as it is added. Returns 0 only when the firmware was verified.
int RunHeadless(const Scenario& scenario, std::ostream& out);

}  // namespace rendalo::demo
