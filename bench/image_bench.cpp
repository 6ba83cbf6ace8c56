// The firmware image's hot paths: descrambling one segment copy, and the identity scan
// that start-up and every design-marker check run on the carried container.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "app/form_report.h"
#include "app/memory_controls.h"
#include "image/carried_firmware.h"
#include "image/container.h"
#include "image/descramble.h"
#include "image/identity_scan.h"
#include "sim/scripted_boxes.h"
#include "sim/virtual_clock.h"
#include "sim/virtual_drive_hold.h"
#include "sim/virtual_host.h"
#include "sim/virtual_sleep_inhibitor.h"
#include "update/active_container.h"

namespace rendalo {
namespace {

void BM_Descramble(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> buffer(length);
  for (std::size_t i = 0; i < length; ++i) buffer[i] = static_cast<std::uint8_t>(i * 31);
  const image::ScrambleKey key = image::CarriedFirmware().Key;
  for (auto _ : state) {
    image::Descramble(buffer.data(), buffer.size(), true, key);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Descramble)->Arg(65344)->Arg(65536);

class NoAutoInsert : public update::AutoInsertSwitch {
 public:
  std::uint8_t SetAutoInsertNotification(std::uint8_t, std::uint8_t) override { return 0; }
};
class NoRestart : public platform::SystemRestart {
 public:
  void AcquireRestartRight() override {}
  void RequestRestart() override {}
};

// ScanImageIdentity as start-up runs it, on the container this build carries.
void BM_ScanImageIdentity(benchmark::State& state) {
  sim::VirtualClock clock;
  sim::VirtualHost host(clock);
  sim::ScriptedBoxes boxes;
  platform::DriveHost facilities = host.Host(boxes);
  drive::TAtapi atapi(facilities);
  app::MemoryForm form;
  app::FormControls controls = form.Controls();
  app::FormReport report(controls, clock);
  update::UpdaterState updater;
  NoAutoInsert auto_insert;
  NoRestart restart;
  sim::VirtualDriveHold hold(host);
  sim::VirtualSleepInhibitor awake(host);
  update::UpdaterContext ctx{atapi,       clock,   boxes, report, report, updater, image::CarriedFirmware(),
                             auto_insert, restart, hold,  awake};
  update::LoadActiveHeader(ctx, 0);

  for (auto _ : state) {
    update::ScanImageIdentity(ctx);
    benchmark::DoNotOptimize(form.Edit1.Text().size());
  }
  state.SetLabel(form.Edit1.Text());
}
BENCHMARK(BM_ScanImageIdentity)->Unit(benchmark::kMicrosecond);

// The scan of a marker-check firmware without the marker: the design-marker search runs
// over the whole window, the slowest case of the scan.
void BM_ScanWithFullMarkerSearch(benchmark::State& state) {
  std::vector<std::uint8_t> window(image::kIdentityWindowSize, 0x44);  // 'D' everywhere
  const std::uint8_t identity[] = "VELK    QZT-0105A       1.10";
  const std::uint8_t head[] = {0x05, 0x80, 0x00, 0x02, 0x1F, 0, 0, 0};
  std::copy(std::begin(head), std::end(head), window.begin() + 100);
  std::copy(identity, identity + 28, window.begin() + 108);
  for (auto _ : state) {
    const image::IdentityScan scan = image::ScanIdentityWindow(window.data());
    benchmark::DoNotOptimize(scan.DesignMarker);
  }
}
BENCHMARK(BM_ScanWithFullMarkerSearch)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rendalo
