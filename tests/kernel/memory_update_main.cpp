// The window's logic on in-memory controls over the real Linux host facilities: the
// update a user runs in the window (model notice OK, Start, restart offer Cancel), with
// every log line and message box printed as it comes, in rendalo-demo's words. Run in the
// guest, its drive is the kernel's /dev/srN, so the whole log can be held to the transcript
// of the same update on the virtual host. Exit 0 only when the firmware was verified.
#include <algorithm>
#include <iostream>

#include "app/application.h"
#include "app/form.h"
#include "app/memory_controls.h"
#include "drive/atapi.h"
#include "image/carried_firmware.h"
#include "platform/linux/linux_host.h"
#include "platform/sleep_inhibitor.h"
#include "tools/demo/demo_scenario.h"

namespace {

// The guest has no logind; the update goes on without a lock, as it does on such a machine.
class NoInhibitor : public rendalo::platform::SleepInhibitor {
 public:
  void Inhibit(const std::string&) override {}
  void Release() override {}
};

}  // namespace

int main() {
  using namespace rendalo;
  std::ostream& out = std::cout;
  demo::Scenario scenario;  // notice OK, restart Cancel
  demo::DemoBoxes boxes(scenario, &out);
  demo::DemoRestart restart(&out);
  linux_host::LinuxHost host;
  platform::DriveHost facilities = host.Host(boxes);
  drive::TAtapi atapi(facilities);

  app::MemoryForm form;
  form.ListBox1.on_add = [&out](const std::string& line) { out << line << std::endl; };
  app::FormControls controls = form.Controls();
  NoInhibitor awake;
  app::TForm1 window(controls, app::FormServices{atapi, host.Clock(), boxes, host.Registry(), restart,
                                                 image::CarriedFirmware(), host.DriveHold(), awake});
  app::RunHandler(boxes, [&] { window.FormCreate(); });
  if (window.State().CloseOnPaint) {
    out << "The updater closed at start-up." << std::endl;
    return 1;
  }
  out << "Drive: " << form.SelDevice.ItemText(form.SelDevice.ItemIndex()) << std::endl;
  out << "Firmware: " << form.Edit1.Text() << std::endl;
  out << "Pressing Start" << std::endl;
  app::RunHandler(boxes, [&] { window.BitBtn2Click(); });
  const auto& log = form.ListBox1.Items();
  return std::find(log.begin(), log.end(), "Firmware Verify ok!!") != log.end() ? 0 : 1;
}
