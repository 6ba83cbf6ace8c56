/*
 * Turns rendalo-demo's arguments into a Scenario and builds the simulated world the updater runs
 * against. ParseScenario checks each option and its value and stops at the first bad one. World
 * sets up the host, the drive with its faults, the hold refusals and the optional registry values
 * from that Scenario. DemoBoxes answers message boxes with the scenario's answers and echoes each
 * box as one line, and RunHeadless drives the in-memory form through start-up and Start. World
 * dereferences each ParseFault result, so it relies on ParseScenario having already accepted every
 * fault text.
 */
#include "tools/demo/demo_scenario.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/form.h"
#include "app/registry_auto_insert.h"
#include "flash/restart.h"
#include "image/carried_firmware.h"
#include "sim/fault_text.h"

namespace rendalo::demo {
namespace {

// Only the exact lowercase words are accepted; anything else leaves `answer` untouched and returns
// false, so the option is rejected.
bool ParseAnswer(const std::string& text, int& answer) {
  if (text == "ok") {
    answer = platform::kIdOk;
  } else if (text == "cancel") {
    answer = platform::kIdCancel;
  } else {
    return false;
  }
  return true;
}

// Matching is case-sensitive; an unknown name leaves `kind` as it was and returns false.
bool ParseKind(const std::string& text, sim::DriveKind& kind) {
  if (text == "dvdrom") {
    kind = sim::DriveKind::kDvdRom;
  } else if (text == "cdrw") {
    kind = sim::DriveKind::kCdRw;
  } else if (text == "combo") {
    kind = sim::DriveKind::kCombo;
  } else if (text == "dvdwriter") {
    kind = sim::DriveKind::kDvdWriter;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void PrintUsage(std::ostream& out) {
  // Each option listed here has its own branch in ParseScenario; an option added to one must be
  // added to the other.
  out << "Usage: rendalo-demo [options]\n"
         "A whole firmware update of a virtual drive, in a window where there is a display,\n"
         "in the terminal otherwise.\n\n"
         "  --headless            run in the terminal even with a display\n"
         "  --fast                virtual time: no real waiting\n"
         "  --auto                in the window: answer boxes as below and press Start\n"
         "  --screenshot FILE     with --auto: save a PNG of the window after the run\n"
         "  --path PATH           passthrough (default) or aspi\n"
         "  --kind KIND           dvdrom, cdrw, combo or dvdwriter (default)\n"
         "  --vendor TEXT         drive vendor (default VELK)\n"
         "  --product TEXT        drive product (default QZT-0108A)\n"
         "  --revision TEXT       drive revision (default 1.00)\n"
         "  --byte38 C --byte39 C INQUIRY bytes 38 and 39, as characters (default W A)\n"
         "  --disc FILE           a disc in the tray whose data is FILE (2048-byte blocks)\n"
         "  --reboot-ms N         how long the drive takes to come back (default 8000)\n"
         "  --registry-value N    AutoInsertNotification of the drive's registry key (ASPI)\n"
         "  --fault FAULT         COMMAND:KIND[=VALUE][@SKIP], repeatable. COMMAND: tur,\n"
         "                        inquiry, modesense, events, write, read, readrom,\n"
         "                        descriptor, window, any. KIND: sense=K/ASC/ASCQ (hex),\n"
         "                        status=N, transport, busy=MS, vanish, powerloss, hang.\n"
         "                        SKIP: matching commands let through first.\n"
         "  --notice ok|cancel    answer to the model notice (default ok)\n"
         "  --restart ok|cancel   answer to the restart offer (default cancel)\n"
         "  --setting ok|cancel   answer to the restart needed by the registry switch\n"
         "  --mounted DIR         a disc in the drive is mounted at DIR\n"
         "  --in-use              another program holds the drive\n"
         "  --polling-fixed       the kernel's media polling may not be paused (not root)\n"
         "  --help                this text\n";
}

namespace {

// The data of a disc image: at least one whole block, at most what a DVD holds.
bool ReadDisc(const std::string& path, std::vector<std::uint8_t>& disc) {
  constexpr std::uintmax_t kLargest = 4700372992;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  file.seekg(0, std::ios::end);
  // tellg after seeking to the end gives the file's size in bytes. A failed tellg returns -1,
  // which is below one block and so rejected.
  const std::streamoff size = file.tellg();
  // Only a minimum of one whole block is required; the size need not be a multiple of
  // kDiscBlockSize.
  if (size < static_cast<std::streamoff>(sim::kDiscBlockSize) ||
      static_cast<std::uintmax_t>(size) > kLargest) {
    return false;
  }
  file.seekg(0);
  // Reads the whole image into memory, and fails if fewer bytes arrive than the size measured
  // above.
  disc.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return disc.size() == static_cast<std::size_t>(size);
}

}  // namespace

std::optional<Scenario> ParseScenario(const std::vector<std::string>& args, std::ostream& errors,
                                      bool& help) {
  Scenario scenario;
  // help is cleared first, so a caller sees true only when --help or -h was actually given.
  help = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Consumes the following argument by advancing i, so the loop does not read it again as an
    // option; at the end of the arguments it returns false.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    long number = 0;
    bool ok = true;
    if (arg == "--help" || arg == "-h") {
      help = true;
      // Returns at once, so options after --help are not checked. main then prints the usage and
      // exits 0.
      return scenario;
    } else if (arg == "--headless") {
      scenario.headless = true;
    } else if (arg == "--fast") {
      scenario.fast = true;
    } else if (arg == "--auto") {
      scenario.automatic = true;
    } else if (arg == "--screenshot") {
      // --screenshot implies --auto, since the picture is taken by the automatic run.
      ok = value(scenario.screenshot);
      scenario.automatic = true;
    } else if (arg == "--path") {
      ok = value(v) && (v == "aspi" || v == "passthrough");
      // Evaluated even after a bad value, which is harmless because ok is false and parsing ends
      // below.
      scenario.aspi = v == "aspi";
    } else if (arg == "--kind") {
      ok = value(v) && ParseKind(v, scenario.drive.kind);
    } else if (arg == "--vendor") {
      ok = value(scenario.drive.vendor) && scenario.drive.vendor.size() <= 8;
    } else if (arg == "--product") {
      ok = value(scenario.drive.product) && scenario.drive.product.size() <= 16;
    } else if (arg == "--revision") {
      ok = value(scenario.drive.revision) && scenario.drive.revision.size() <= 4;
    } else if (arg == "--byte38" || arg == "--byte39") {
      ok = value(v) && v.size() == 1;
      if (ok) (arg == "--byte38" ? scenario.drive.inquiry_byte38 : scenario.drive.inquiry_byte39) =
                  static_cast<std::uint8_t>(v[0]);
    } else if (arg == "--disc") {
      ok = value(v) && ReadDisc(v, scenario.drive.disc);
      if (ok) scenario.drive.tray = sim::Tray::kClosedWithDisc;
    } else if (arg == "--reboot-ms") {
      ok = value(v) && sim::ParseNumber(v, 0, 3600000, number);
      scenario.drive.reboot_ms = static_cast<std::uint32_t>(number);
    } else if (arg == "--registry-value") {
      ok = value(v) && sim::ParseNumber(v, 0, 255, number);
      scenario.registry_value = static_cast<int>(number);
    } else if (arg == "--fault") {
      // The text is stored unparsed and parsed again in World, which dereferences the result on
      // the strength of this check.
      ok = value(v) && sim::ParseFault(v).has_value();
      scenario.faults.push_back(v);
    } else if (arg == "--notice") {
      ok = value(v) && ParseAnswer(v, scenario.notice_answer);
    } else if (arg == "--restart") {
      ok = value(v) && ParseAnswer(v, scenario.restart_answer);
    } else if (arg == "--setting") {
      ok = value(v) && ParseAnswer(v, scenario.setting_answer);
    } else if (arg == "--mounted") {
      // An empty directory is rejected, because World treats an empty mounted_at as not mounted.
      ok = value(scenario.mounted_at) && !scenario.mounted_at.empty();
    } else if (arg == "--in-use") {
      scenario.in_use = true;
    } else if (arg == "--polling-fixed") {
      scenario.polling_fixed = true;
    } else {
      ok = false;
    }
    if (!ok) {
      // Names the option and any value read for it; for example, "--kind tape" prints "invalid
      // option or value: --kind tape".
      errors << "rendalo-demo: invalid option or value: " << arg << (v.empty() ? "" : " " + v) << "\n";
      return std::nullopt;
    }
  }
  return scenario;
}

// The style flags are ignored, and the answer is chosen by the caption or by exact text. A
// "WARNING" caption gets the notice answer, and the two restart texts get their own answers. Every
// other box is answered OK.
int DemoBoxes::Show(const std::string& text, const std::string& caption, std::uint32_t) {
  int answer = platform::kIdOk;
  if (caption == "WARNING") {
    answer = scenario_.notice_answer;
  } else if (text == flash::kOfferRestartText) {
    answer = scenario_.restart_answer;
  } else if (text == flash::kRestartForSettingText) {
    answer = scenario_.setting_answer;
  }
  // A null out_ silences the echo. Newlines are flattened so each box prints as one line, and an
  // empty caption is shown as "Error".
  if (out_) {
    std::string flat = text;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    *out_ << "[" << (caption.empty() ? "Error" : caption) << "] " << flat << " -> "
          << (answer == platform::kIdOk ? "OK" : "Cancel") << std::endl;
  }
  return answer;
}

World::World(const Scenario& scenario) {
  // --fast switches the clock to virtual time, so waits do not take real time.
  clock.SetRealTime(!scenario.fast);
  sim::VirtualDrive* drive = nullptr;
  // The ASPI path reports the Win32 Windows platform and adds the drive through ASPI; the
  // passthrough path marks C: as fixed and puts the drive at letter D.
  if (scenario.aspi) {
    host.SetPlatformId(platform::kPlatformWin32Windows);
    drive = &host.AddAspiDrive(0, 1, 0, scenario.drive);
  } else {
    host.SetDriveType('C', platform::kDriveFixed);
    drive = &host.AddLetterDrive('D', scenario.drive);
  }
  // Faults are added in the order they were given on the command line.
  for (const std::string& text : scenario.faults) drive->AddFault(*sim::ParseFault(text));
  if (!scenario.mounted_at.empty()) hold.RefuseAsMounted(scenario.mounted_at);
  if (scenario.in_use) hold.RefuseAsInUse();
  hold.SetPollingWritable(!scenario.polling_fixed);
  // This tests whether the optional holds a value, so --registry-value 0 still writes the key.
  if (scenario.registry_value) {
    drive::TDriveRecord record;
    const auto inquiry = sim::MakeInquiryData(scenario.drive);
    // Standard INQUIRY layout: bytes 8 to 31 hold vendor and product, 32 to 35 the revision,
    // copied from the same data the virtual drive will report.
    std::copy(inquiry.begin() + 8, inquiry.begin() + 32, record.IdentityText);
    std::copy(inquiry.begin() + 32, inquiry.begin() + 36, record.RevisionText);
    // The key path is derived from the same record the updater builds, so it finds these values
    // under the instance "0000".
    const std::string instance = app::DeviceKeyPath(record) + "\\0000";
    registry.SetString(instance, "RevisionLevel", record.RevisionText);
    registry.SetByte(instance, "AutoInsertNotification", static_cast<std::uint8_t>(*scenario.registry_value));
  }
}

// Wires the same services as the window build. It returns 1 when the form asks to close at
// start-up or when the log lacks the verify line, and 0 otherwise.
int RunHeadless(const Scenario& scenario, std::ostream& out) {
  World world(scenario);
  DemoBoxes boxes(scenario, &out);
  DemoRestart restart(&out);
  platform::DriveHost facilities = world.host.Host(boxes);
  drive::TAtapi atapi(facilities);

  app::MemoryForm form;
  // Every log line is echoed the moment it is added, so the terminal shows the update as it runs.
  form.ListBox1.on_add = [&out](const std::string& line) { out << line << std::endl; };
  app::FormControls controls = form.Controls();
  app::TForm1 window(controls, app::FormServices{atapi, world.clock, boxes, world.registry, restart,
                                                 image::CarriedFirmware(), world.hold, world.awake});
  // FormCreate must run before the device list and firmware field are read and before Start is
  // pressed.
  window.FormCreate();
  if (window.State().CloseOnPaint) {
    out << "The updater closed at start-up." << std::endl;
    return 1;
  }
  out << "Drive: " << form.SelDevice.ItemText(form.SelDevice.ItemIndex()) << std::endl;
  out << "Firmware: " << form.Edit1.Text() << std::endl;
  out << "Pressing Start" << std::endl;
  window.BitBtn2Click();
  const auto& log = form.ListBox1.Items();
  // Success is an exact match on one log entry; a changed wording in the form would make every
  // headless run exit 1.
  const bool verified = std::find(log.begin(), log.end(), "Firmware Verify ok!!") != log.end();
  return verified ? 0 : 1;
}

}  // namespace rendalo::demo
