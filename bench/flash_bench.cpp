// A whole update against the virtual drive on the virtual clock: probes, region sync,
// transfer of the carried firmware, trigger, completion wait and the read-back of every
// segment. Only the updater's own work and the virtual drive's answers cost time here.
#include <benchmark/benchmark.h>

#include <memory>

#include "flash/update_sequence.h"
#include "tests/support/updater_fixture.h"

namespace {

using rendalo::testing::UpdaterFixture;

void BM_FullUpdateOnTheVirtualClock(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto fixture = std::make_unique<UpdaterFixture>();
    rendalo::sim::DriveConfig config;
    rendalo::sim::RegionDescriptor region;
    region.segment = 2;
    region.start = 0x100;
    region.length = 300;
    config.region = region;
    fixture->host.AddLetterDrive('D', config);
    rendalo::update::UpdaterContext& ctx = fixture->StartAtIdleWindow();
    fixture->boxes.SetDefaultAnswer(rendalo::platform::kIdCancel);
    state.ResumeTiming();

    rendalo::flash::BitBtn2Click(ctx);

    state.PauseTiming();
    if (fixture->Log().empty() || fixture->Log().back() != "Firmware Verify ok!!") {
      state.SkipWithError("the update did not verify");
    }
    fixture.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FullUpdateOnTheVirtualClock)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
