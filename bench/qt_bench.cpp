// CheckDesignMarker with the Qt window on the offscreen platform: 65534 positions, each
// with the window's pending messages let through (as the Linux program does it,
// QCoreApplication::processEvents) and the progress bar moved. A drive window without a
// marker makes the search run over every position, the slowest case.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "app/qt/main_window.h"
#include "flash/update_sequence.h"
#include "image/carried_firmware.h"
#include "image/compatibility_rules.h"
#include "sim/memory_registry.h"
#include "sim/scripted_boxes.h"
#include "sim/virtual_drive_hold.h"
#include "sim/virtual_host.h"
#include "sim/virtual_sleep_inhibitor.h"

namespace rendalo {
namespace {

class NoRestart : public platform::SystemRestart {
 public:
  void AcquireRestartRight() override {}
  void RequestRestart() override {}
};

void BM_CheckDesignMarkerWithTheQtView(benchmark::State& state) {
  sim::VirtualClock clock;
  clock.on_messages = [] { QCoreApplication::processEvents(); };
  sim::VirtualHost host(clock);
  host.AddLetterDrive('D', sim::DriveConfig{});
  sim::ScriptedBoxes boxes;
  sim::MemoryRegistry registry;
  NoRestart restart;
  sim::VirtualDriveHold hold(host);
  sim::VirtualSleepInhibitor awake(host);
  platform::DriveHost facilities = host.Host(boxes);
  drive::TAtapi atapi(facilities);
  app::qt::MainWindow window(
      app::FormServices{atapi, clock, boxes, registry, restart, image::CarriedFirmware(), hold, awake},
      boxes);
  window.show();
  QCoreApplication::processEvents();
  update::UpdaterContext& ctx = window.Form().Context();

  for (auto _ : state) {
    if (!flash::CheckDesignMarker(ctx)) state.SkipWithError("the marker rule refused the drive");
  }
  state.counters["positions"] = 65534;
}
BENCHMARK(BM_CheckDesignMarkerWithTheQtView)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace rendalo

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
