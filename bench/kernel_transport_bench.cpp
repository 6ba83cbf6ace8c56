// The transport on the kernel path: commands per second of ExecuteCommand against
// sg3_utils' own pass-through (one sg_pt object, cleared and sent again) on the same
// device, in alternating rounds so that both see the same machine. Two commands: INQUIRY,
// and a 65534-byte vendor write that stages firmware segment 0 (a staged segment changes
// nothing until a checksummed trigger, which this never sends).
//
//   bench_kernel_transport --device=/dev/srN [--count=N] [--rounds=R]
//
// Prints one line per command: both rates and their ratio (ExecuteCommand / sg_pt).
// bench/run runs it in the kernel-in-the-loop guest against the USB-attached drive.
#include <fcntl.h>
#include <scsi/sg_pt.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drive/atapi.h"
#include "drive/command_set.h"
#include "platform/linux/linux_host.h"
#include "sim/scripted_boxes.h"

namespace {

using namespace rendalo;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kDirIn = 8, kDirOut = 16;
constexpr std::uint32_t kWriteLength = 65534;
constexpr std::uint32_t kStageMode = 5;

struct Command {
  const char* name;
  drive::CommandBlock cdb;
  std::uint32_t length;
  std::uint8_t direction;
};

// Seconds for `count` commands through ExecuteCommand; negative when one failed.
double ThroughExecuteCommand(drive::TAtapi& atapi, const Command& c, std::vector<std::uint8_t>& buffer, long count) {
  const auto start = Clock::now();
  for (long i = 0; i < count; ++i) {
    if (atapi.ExecuteCommand(c.cdb, buffer.data(), c.length, c.direction) != 1) return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double ThroughSgPt(int fd, sg_pt_base* pt, const Command& c, std::vector<std::uint8_t>& buffer, long count) {
  std::uint8_t sense[32];
  const auto start = Clock::now();
  for (long i = 0; i < count; ++i) {
    clear_scsi_pt_obj(pt);
    set_scsi_pt_cdb(pt, c.cdb.data(), static_cast<int>(c.cdb.size()));
    set_scsi_pt_sense(pt, sense, sizeof sense);
    if (c.direction == kDirIn) {
      set_scsi_pt_data_in(pt, buffer.data(), static_cast<int>(c.length));
    } else {
      set_scsi_pt_data_out(pt, buffer.data(), static_cast<int>(c.length));
    }
    if (do_scsi_pt(pt, fd, 60, 0) != 0 || get_scsi_pt_result_category(pt) != SCSI_PT_RESULT_GOOD) return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string device;
  long count = 200, rounds = 6;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--device=", 0) == 0) device = arg.substr(9);
    else if (arg.rfind("--count=", 0) == 0) count = std::strtol(arg.c_str() + 8, nullptr, 10);
    else if (arg.rfind("--rounds=", 0) == 0) rounds = std::strtol(arg.c_str() + 9, nullptr, 10);
  }
  if (device.empty() || count < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: bench_kernel_transport --device=/dev/srN [--count=N] [--rounds=R]\n");
    return 2;
  }
  sim::ScriptedBoxes boxes;
  linux_host::LinuxHost host(std::vector<std::string>{device});
  platform::DriveHost facilities = host.Host(boxes);
  drive::TAtapi atapi(facilities);
  if (atapi.DriveCount() != 1) {
    std::fprintf(stderr, "bench_kernel_transport: %s is no optical drive the updater can open\n", device.c_str());
    return 1;
  }
  const int fd = scsi_pt_open_device(device.c_str(), false, 0);
  sg_pt_base* pt = construct_scsi_pt_obj();
  if (fd < 0 || pt == nullptr) {
    std::fprintf(stderr, "bench_kernel_transport: sg_pt cannot open %s\n", device.c_str());
    return 1;
  }
  const Command commands[] = {
      {"INQUIRY", drive::cdb::Inquiry(), drive::kInquiryLength, kDirIn},
      {"vendor write 65534 bytes", drive::cdb::WriteFirmwareBlock(kStageMode, 0, kWriteLength, 0), kWriteLength,
       kDirOut},
  };
  std::vector<std::uint8_t> buffer(kWriteLength, 0x5A);
  int failed = 0;
  for (const Command& c : commands) {
    double ours = 0, theirs = 0;
    for (long r = 0; r < rounds; ++r) {
      // Each round the other one goes first.
      double a = 0, b = 0;
      if (r % 2 == 0) {
        a = ThroughExecuteCommand(atapi, c, buffer, count);
        b = ThroughSgPt(fd, pt, c, buffer, count);
      } else {
        b = ThroughSgPt(fd, pt, c, buffer, count);
        a = ThroughExecuteCommand(atapi, c, buffer, count);
      }
      if (a < 0 || b < 0) {
        std::printf("%s: a command failed (%s)\n", c.name, a < 0 ? "ExecuteCommand" : "sg_pt");
        ++failed;
        break;
      }
      ours += a;
      theirs += b;
    }
    if (ours <= 0 || theirs <= 0) continue;
    const double total = static_cast<double>(count * rounds);
    std::printf("%s: ExecuteCommand %.1f/s, sg_pt %.1f/s, ratio %.3f (%ld rounds of %ld each)\n", c.name,
                total / ours, total / theirs, theirs / ours, rounds, count);
  }
  destruct_scsi_pt_obj(pt);
  scsi_pt_close_device(fd);
  return failed == 0 ? 0 : 1;
}
