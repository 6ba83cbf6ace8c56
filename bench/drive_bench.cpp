// The cost of one drive command in the updater's own code: ExecuteCommand and a command
// wrapper on the pass-through path, to a drive that does nothing, so that what is left
// is the request block, the host call and the status. The virtual host's share of it
// (its checks and the call into the drive) is measured alone beside it; the updater's own
// time per command is the difference.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "drive/atapi.h"
#include "drive/command_set.h"
#include "platform/pass_through_block.h"
#include "sim/drive_model.h"
#include "sim/scripted_boxes.h"
#include "sim/virtual_host.h"

namespace rendalo {
namespace {

// Answers every command with GOOD and no data.
class IdleDrive : public sim::DriveModel {
 public:
  Result Execute(const sim::Cdb&, std::uint8_t*, std::uint32_t, std::uint8_t) override { return {}; }
  bool Gone() const override { return false; }
};

struct PassThroughWorld {
  PassThroughWorld() {
    host.SetRecordCalls(false);
    host.AttachLetterDrive('D', std::make_unique<IdleDrive>());
    atapi = std::make_unique<drive::TAtapi>(facilities);
  }
  sim::VirtualClock clock;
  sim::VirtualHost host{clock};
  sim::ScriptedBoxes boxes;
  platform::DriveHost facilities = host.Host(boxes);
  std::unique_ptr<drive::TAtapi> atapi;
};

void BM_ExecuteCommandPassThrough(benchmark::State& state) {
  PassThroughWorld world;
  const drive::CommandBlock cdb = drive::cdb::TestUnitReady();
  for (auto _ : state) {
    benchmark::DoNotOptimize(world.atapi->ExecuteCommand(cdb, nullptr, 0, drive::DirNone));
  }
  if (world.atapi->ExecuteCommand(cdb, nullptr, 0, drive::DirNone) != 1) state.SkipWithError("no success");
}
BENCHMARK(BM_ExecuteCommandPassThrough);

void BM_TestUnitReadyWrapperPassThrough(benchmark::State& state) {
  PassThroughWorld world;
  for (auto _ : state) {
    benchmark::DoNotOptimize(world.atapi->TestUnitReady());
  }
}
BENCHMARK(BM_TestUnitReadyWrapperPassThrough);

// The virtual host's part of one command: the control call with a block already filled.
void BM_VirtualHostShareOfACommand(benchmark::State& state) {
  PassThroughWorld world;
  platform::PassThroughBlock block{};
  block.sptd.Length = platform::kPassThroughLength;
  block.sptd.CdbLength = 12;
  block.sptd.SenseInfoLength = 24;
  block.sptd.DataIn = platform::kScsiIoctlDataUnspecified;
  block.sptd.SenseInfoOffset = platform::kPassThroughSenseOffset;
  const platform::OsHandle handle = world.atapi->CurrentHandle();
  std::uint32_t returned = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(world.host.Control(handle, platform::kIoctlScsiPassThroughDirect, &block,
                                                platform::kPassThroughBlockSize, &block,
                                                platform::kPassThroughBlockSize, &returned));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_VirtualHostShareOfACommand);

}  // namespace
}  // namespace rendalo
