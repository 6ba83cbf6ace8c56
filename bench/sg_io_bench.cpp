// INQUIRY commands through ExecuteCommand to a real drive over SG_IO, and the same
// INQUIRY as one bare ioctl(SG_IO) per command beside it (what any other SG_IO user of
// the drive pays at least), so the transport's commands per second can be compared on
// the same drive. Sends INQUIRY only: it changes nothing on the drive.
//
//   bench_sg_io --device=/dev/sr0 [--count=N] [benchmark options]
//
// Without --device it says so and skips: no test needs a real drive.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drive/atapi.h"
#include "platform/linux/linux_host.h"
#include "sim/scripted_boxes.h"

namespace rendalo {
namespace {

std::string g_device;
long g_count = 1000;

void BM_InquiryThroughExecuteCommand(benchmark::State& state) {
  sim::ScriptedBoxes boxes;
  linux_host::LinuxHost host(std::vector<std::string>{g_device});
  platform::DriveHost facilities = host.Host(boxes);
  drive::TAtapi atapi(facilities);
  if (atapi.DriveCount() != 1) {
    state.SkipWithError("the device is no optical drive, or it cannot be opened for reading and writing");
    return;
  }
  std::uint8_t reply[drive::kInquiryLength];
  for (auto _ : state) {
    if (atapi.Inquiry(reply) != 1) {
      state.SkipWithError("INQUIRY failed");
      return;
    }
  }
  state.counters["commands_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}

void BM_InquiryAsBareSgIo(benchmark::State& state) {
  const int fd = ::open(g_device.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) {
    state.SkipWithError("cannot open the device for reading and writing");
    return;
  }
  unsigned char cdb[6] = {0x12, 0, 0, 0, drive::kInquiryLength, 0};
  unsigned char reply[drive::kInquiryLength];
  unsigned char sense[32];
  for (auto _ : state) {
    sg_io_hdr_t hdr;
    std::memset(&hdr, 0, sizeof hdr);
    hdr.interface_id = 'S';
    hdr.cmdp = cdb;
    hdr.cmd_len = sizeof cdb;
    hdr.dxfer_direction = SG_DXFER_FROM_DEV;
    hdr.dxferp = reply;
    hdr.dxfer_len = sizeof reply;
    hdr.sbp = sense;
    hdr.mx_sb_len = sizeof sense;
    hdr.timeout = 60000;
    if (::ioctl(fd, SG_IO, &hdr) != 0 || hdr.status != 0) {
      state.SkipWithError("INQUIRY failed");
      break;
    }
  }
  ::close(fd);
  state.counters["commands_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}

}  // namespace
}  // namespace rendalo

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--device=", 0) == 0) {
      rendalo::g_device = arg.substr(9);
    } else if (arg.rfind("--count=", 0) == 0) {
      rendalo::g_count = std::strtol(arg.c_str() + 8, nullptr, 10);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (rendalo::g_device.empty()) {
    std::printf("bench_sg_io: no device named (--device=/dev/srN): skipped\n");
    return 0;
  }
  if (rendalo::g_count < 1) rendalo::g_count = 1;
  benchmark::RegisterBenchmark("BM_InquiryThroughExecuteCommand", rendalo::BM_InquiryThroughExecuteCommand)
      ->Iterations(rendalo::g_count)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_InquiryAsBareSgIo", rendalo::BM_InquiryAsBareSgIo)
      ->Iterations(rendalo::g_count)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  int rest_argc = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&rest_argc, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_argc, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
