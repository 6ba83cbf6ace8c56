// rendalo-demo: the updater's window and logic on a virtual drive. With a display it opens
// the window; without one (or with --headless) it runs the whole update by itself and
// prints what the user would see.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tools/demo/demo_scenario.h"

#if RENDALO_DEMO_WINDOW
#include <QApplication>
#include <QTimer>

#include "app/qt/qt_message_boxes.h"
#include "app/qt/qt_view.h"
#include "image/carried_firmware.h"

namespace {

class NoGuard : public rendalo::platform::InstanceGuard {
 public:
  bool Claim(const std::string&) override { return true; }
};

int RunWindow(const rendalo::demo::Scenario& scenario, int argc, char** argv) {
  using namespace rendalo;
  QApplication application(argc, argv);
  demo::World world(scenario);
  world.clock.on_messages = [] { QCoreApplication::processEvents(); };
  app::qt::QtMessageBoxes window_boxes;
  demo::DemoBoxes scripted_boxes(scenario, &std::cout);
  platform::MessageBoxes& boxes =
      scenario.automatic ? static_cast<platform::MessageBoxes&>(scripted_boxes) : window_boxes;
  demo::DemoRestart restart(&std::cout);
  platform::DriveHost facilities = world.host.Host(boxes);
  drive::TAtapi atapi(facilities);
  app::qt::QtView view(application,
                       app::FormServices{atapi, world.clock, boxes, world.registry, restart,
                                         image::CarriedFirmware(), world.hold, world.awake},
                       boxes);
  if (scenario.automatic) {
    // Once the loop runs: press Start, then keep a picture of the window and end.
    QTimer::singleShot(300, &application, [&] {
      app::qt::MainWindow* window = view.Window();
      if (window == nullptr || !window->isVisible()) return;
      window->Form().BitBtn2Click();
      if (!scenario.screenshot.empty()) {
        QCoreApplication::processEvents();
        window->grab().save(QString::fromStdString(scenario.screenshot));
        std::cout << "Saved " << scenario.screenshot << std::endl;
        window->close();
      }
    });
  }
  NoGuard guard;
  return app::RunEntry(guard, boxes, view);
}

}  // namespace
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  bool help = false;
  const auto scenario = rendalo::demo::ParseScenario(args, std::cerr, help);
  if (help) {
    rendalo::demo::PrintUsage(std::cout);
    return 0;
  }
  if (!scenario) {
    rendalo::demo::PrintUsage(std::cerr);
    return 2;
  }
  const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
#if RENDALO_DEMO_WINDOW
  if (display && !scenario->headless) return RunWindow(*scenario, argc, argv);
#else
  if (display && !scenario->headless) {
    std::cout << "(built without Qt: running in the terminal)" << std::endl;
  }
#endif
  return rendalo::demo::RunHeadless(*scenario, std::cout);
}
