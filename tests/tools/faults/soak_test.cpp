// The soak: 1,000 updates in a row in one process on the virtual clock, one drive-access
// object for all of them as in the program, a new window for each, every other run with
// a failure injected somewhere in it. Every run keeps the invariants; every clean run
// verifies; the open virtual handles are back at their start after each run, and the
// heap in use after the last run is where it was after the warm-up. LeakSanitizer (the
// asan preset) checks the rest at exit.
#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <string>

#include "image/carried_firmware.h"
#include "tools/faults/fault_matrix.h"
#include "tools/faults/update_run.h"

#if defined(__SANITIZE_ADDRESS__)
#define RENDALO_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RENDALO_SOAK_ASAN 1
#endif
#endif

#if defined(RENDALO_SOAK_ASAN)
// Exported by the AddressSanitizer runtime of both GCC and clang.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace rendalo {
namespace {

// Bytes the program holds on the heap now: the sanitizer's allocator count under
// AddressSanitizer, the C library's otherwise.
std::size_t HeapInUse() {
#if defined(RENDALO_SOAK_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

constexpr int kUpdates = 1000;
constexpr int kWarmUp = 10;
// Allowance for the allocator's own bookkeeping; a leak of one buffer per run would
// pass it within a few runs.
constexpr std::size_t kHeapSlack = 64 * 1024;

// The failures of odd runs: each one a drive can recover from, so the next run is clean.
sim::Fault FailureOfRun(int run) {
  sim::Fault fault;
  fault.match = sim::AnyCommand();
  fault.skip = ((run + 1000) * 211) % 1700;  // somewhere in the run, wandering through all of it
  switch ((run / 2) % 8) {
    case 0: fault.kind = sim::Fault::Kind::kStatus; fault.status = 0x08; break;
    case 1: fault.kind = sim::Fault::Kind::kSense; fault.sense = {0x05, 0x24, 0x00}; break;
    case 2: fault.kind = sim::Fault::Kind::kSense; fault.sense = {0x02, 0x04, 0x01}; break;
    case 3: fault.kind = sim::Fault::Kind::kSense; fault.sense = {0x06, 0x29, 0x00}; break;
    case 4: fault.kind = sim::Fault::Kind::kTransport; fault.error = 31; break;
    case 5: fault.kind = sim::Fault::Kind::kHang; break;
    case 6: fault.kind = sim::Fault::Kind::kBusy; fault.busy_ms = 5000; break;
    default: fault.kind = sim::Fault::Kind::kDeliveredWithError; fault.error = 1117; break;
  }
  return fault;
}

class SoakTest : public ::testing::TestWithParam<faults::HostPath> {};

TEST_P(SoakTest, ThousandUpdatesInARowKeepHandlesAndMemoryFlat) {
  faults::UpdateRun run(GetParam(), image::CarriedFirmware());
  sim::DriveConfig config;
  sim::RegionDescriptor region;
  region.segment = 2;
  region.start = 0x100;
  region.length = 300;
  config.region = region;
  run.AddDrive(config);
  run.Host().SetRecordCalls(false);

  int clean_verified = 0;
  int failed_runs = 0;
  std::size_t heap_at_start = 0;
  int handles_at_start = 0;
  for (int i = -kWarmUp; i < kUpdates; ++i) {
    if (i == 0) {
      heap_at_start = HeapInUse();
      handles_at_start = run.Host().OpenHandles();
    }
    const bool faulted = (i & 1) != 0;
    if (faulted) run.Model().AddFault(FailureOfRun(i));
    const faults::Outcome outcome = run.Run();
    run.Model().ClearFaults();
    // The user reads the log before pressing Start again; a drive left busy by the
    // failure has recovered by then.
    run.Clock().Advance(60000);

    SCOPED_TRACE("run " + std::to_string(i));
    ASSERT_TRUE(faults::CheckOutcome(outcome).empty()) << faults::CheckOutcome(outcome)[0];
    const bool verified = !outcome.log.empty() && outcome.log.back() == "Firmware Verify ok!!";
    if (!faulted) {
      ASSERT_TRUE(verified) << (outcome.log.empty() ? "" : outcome.log.back());
      if (i >= 0) ++clean_verified;
    } else if (!verified && i >= 0) {
      ++failed_runs;
    }
    if (i >= 0) {
      ASSERT_EQ(run.Host().OpenHandles(), handles_at_start);
    }
  }
  const std::size_t heap_at_end = HeapInUse();

  std::cout << "soak on " << (GetParam() == faults::HostPath::kAspi ? "ASPI" : "pass-through") << ": "
            << kUpdates << " updates (" << clean_verified << " clean and verified, " << failed_runs
            << " of the faulted ones failed); heap in use " << heap_at_start << " bytes at start, "
            << heap_at_end << " at end; open handles " << handles_at_start << " at start, "
            << run.Host().OpenHandles() << " at end" << std::endl;
  RecordProperty("heap_at_start", static_cast<int>(heap_at_start));
  RecordProperty("heap_at_end", static_cast<int>(heap_at_end));
  EXPECT_EQ(clean_verified, kUpdates / 2);
  EXPECT_GT(failed_runs, 0);
  EXPECT_LE(heap_at_end, heap_at_start + kHeapSlack);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, SoakTest,
                         ::testing::Values(faults::HostPath::kPassThrough, faults::HostPath::kAspi),
                         [](const auto& tc) {
                           return std::string(tc.param == faults::HostPath::kAspi ? "Aspi" : "PassThrough");
                         });

}  // namespace
}  // namespace rendalo
