// rendalo-usbdrive: serves a virtual drive as a USB mass-storage device (Bulk-Only
// Transport) through a FunctionFS function of a configfs gadget, so that the kernel's
// usb-storage and sr drivers attach it as /dev/srN and /dev/sgN. The drive, its
// identity and its faults take the options of rendalo-demo.
//
//   rendalo-usbdrive --ffs DIR [--ready FILE] [--state FILE] [--log FILE] [drive options]
//
// DIR is the mounted FunctionFS instance. The server writes the descriptors to DIR/ep0,
// then creates the --ready file: the gadget may be bound to its controller from then on.
// On SIGTERM or SIGINT it writes the drive's end state to the --state file. --log gets
// one line per command wrapper received.
//
// One thread: ep0 events, bulk completions (Linux AIO, signalled on an eventfd) and the
// stop signal (signalfd) are waited for in one poll.
#include <fcntl.h>
#include <linux/aio_abi.h>
#include <linux/usb/functionfs.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "image/carried_firmware.h"
#include "image/container.h"
#include "sim/virtual_clock.h"
#include "sim/fault_text.h"
#include "sim/virtual_drive.h"
#include "tools/demo/demo_scenario.h"
#include "tools/usbdrive/bot.h"
#include "tools/usbdrive/end_state.h"
#include "tools/usbdrive/ffs_descriptors.h"

namespace {

using namespace rendalo;
using usbdrive::BotDevice;
using usbdrive::Transfer;

struct Options {
  std::string ffs, ready, state, log;
  std::vector<std::string> drive_args;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string* target = nullptr;
    if (arg == "--ffs") target = &options.ffs;
    if (arg == "--ready") target = &options.ready;
    if (arg == "--state") target = &options.state;
    if (arg == "--log") target = &options.log;
    if (target == nullptr) {
      options.drive_args.push_back(arg);
      continue;
    }
    if (i + 1 >= argc) return false;
    *target = argv[++i];
  }
  return !options.ffs.empty();
}

int WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 0 : -1;
}

// Linux native AIO: the only way to wait for a FunctionFS endpoint and ep0 at once.
long IoSetup(unsigned n, aio_context_t* ctx) { return syscall(SYS_io_setup, n, ctx); }
long IoDestroy(aio_context_t ctx) { return syscall(SYS_io_destroy, ctx); }
long IoSubmit(aio_context_t ctx, long n, iocb** cbs) { return syscall(SYS_io_submit, ctx, n, cbs); }
long IoCancel(aio_context_t ctx, iocb* cb, io_event* ev) { return syscall(SYS_io_cancel, ctx, cb, ev); }
long IoGetEvents(aio_context_t ctx, long min, long max, io_event* ev, timespec* t) {
  return syscall(SYS_io_getevents, ctx, min, max, ev, t);
}

class Server {
 public:
  Server(const Options& options, sim::VirtualDrive& drive, sim::VirtualClock& clock)
      : options_(options), drive_(drive), clock_(clock), read_back_(drive),
        device_(drive, [this] { SyncClock(); }) {
    start_ = std::chrono::steady_clock::now();
    if (!options_.log.empty()) log_.open(options_.log);
    device_.on_received = [this](const BotDevice::Received& r) { Record(r); };
  }

  int Run() {
    if (!Open()) return 1;
    while (!stop_) {
      Pump();
      pollfd fds[3] = {{ep0_, POLLIN, 0}, {event_fd_, POLLIN, 0}, {signal_fd_, POLLIN, 0}};
      const int n = poll(fds, 3, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        std::perror("rendalo-usbdrive: poll");
        break;
      }
      if (fds[2].revents & POLLIN) stop_ = true;
      if (fds[0].revents & POLLIN) HandleEvents();
      if (fds[1].revents & POLLIN) HandleCompletion();
    }
    WriteState();
    Close();
    return 0;
  }

 private:
  struct Op {
    enum Kind { kReadCbw, kReadData, kWrite, kHaltIn, kHaltOut } kind;
    std::vector<std::uint8_t> bytes;  // to write, or the buffer to read into
  };

  bool Open() {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    signal_fd_ = signalfd(-1, &mask, SFD_CLOEXEC);
    event_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const std::string ep0 = options_.ffs + "/ep0";
    ep0_ = open(ep0.c_str(), O_RDWR | O_CLOEXEC);
    if (ep0_ < 0 || signal_fd_ < 0 || event_fd_ < 0) {
      std::cerr << "rendalo-usbdrive: cannot open " << ep0 << ": " << std::strerror(errno) << "\n";
      return false;
    }
    if (WriteAll(ep0_, usbdrive::FunctionDescriptors()) != 0 ||
        WriteAll(ep0_, usbdrive::FunctionStrings()) != 0) {
      std::cerr << "rendalo-usbdrive: FunctionFS refused the descriptors: " << std::strerror(errno) << "\n";
      return false;
    }
    in_ = open((options_.ffs + "/ep1").c_str(), O_RDWR | O_CLOEXEC);
    out_ = open((options_.ffs + "/ep2").c_str(), O_RDWR | O_CLOEXEC);
    if (in_ < 0 || out_ < 0 || IoSetup(4, &aio_) != 0) {
      std::cerr << "rendalo-usbdrive: cannot open the bulk endpoints: " << std::strerror(errno) << "\n";
      return false;
    }
    // ep0 is read without blocking from here on: poll says when events wait.
    fcntl(ep0_, F_SETFL, fcntl(ep0_, F_GETFL) | O_NONBLOCK);
    if (!options_.ready.empty()) std::ofstream(options_.ready) << "ready\n";
    return true;
  }

  void Close() {
    if (aio_ != 0) IoDestroy(aio_);
    aio_ = 0;
    for (int* fd : {&in_, &out_, &ep0_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }

  void SyncClock() {
    const auto real_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now() - start_)
                                                        .count());
    if (real_ms > clock_.NowMs()) clock_.Advance(real_ms - clock_.NowMs());
  }

  void Record(const BotDevice::Received& r) {
    read_back_.Count(r);
    if (!log_.is_open()) return;
    log_ << usbdrive::LogLine(r) << std::endl;
  }

  void Note(const std::string& line) {
    if (log_.is_open()) log_ << line << std::endl;
  }

  // Starts the next bulk operation when none is under way.
  void Pump() {
    if (!enabled_ || in_flight_ || gone_) return;
    while (!ops_.empty() && (ops_.front().kind == Op::kHaltIn || ops_.front().kind == Op::kHaltOut)) {
      // A read on the IN endpoint (or a write on the OUT one) halts it.
      std::uint8_t none = 0;
      const bool in = ops_.front().kind == Op::kHaltIn;
      const ssize_t r = in ? read(in_, &none, 0) : write(out_, &none, 0);
      if (!(r < 0 && errno == EBADMSG)) Note("halt did not take: " + std::string(std::strerror(errno)));
      ops_.pop_front();
    }
    if (ops_.empty()) {
      if (device_.CurrentPhase() != BotDevice::Phase::kCommand) return;
      ops_.push_back({Op::kReadCbw, std::vector<std::uint8_t>(usbdrive::kHighSpeedPacket)});
    }
    Op& op = ops_.front();
    iocb_ = iocb{};
    iocb_.aio_fildes = static_cast<std::uint32_t>(op.kind == Op::kWrite ? in_ : out_);
    iocb_.aio_lio_opcode = op.kind == Op::kWrite ? IOCB_CMD_PWRITE : IOCB_CMD_PREAD;
    iocb_.aio_buf = reinterpret_cast<std::uint64_t>(op.bytes.data());
    iocb_.aio_nbytes = op.bytes.size();
    iocb_.aio_flags = IOCB_FLAG_RESFD;
    iocb_.aio_resfd = static_cast<std::uint32_t>(event_fd_);
    iocb* list[1] = {&iocb_};
    if (IoSubmit(aio_, 1, list) != 1) {
      Note("submit failed: " + std::string(std::strerror(errno)));
      ops_.clear();
      return;
    }
    in_flight_ = true;
  }

  void HandleCompletion() {
    std::uint64_t count = 0;
    if (read(event_fd_, &count, sizeof count) != sizeof count) return;
    io_event events[4];
    timespec none{0, 0};
    const long n = IoGetEvents(aio_, 0, 4, events, &none);
    for (long i = 0; i < n; ++i) Completed(events[i].res);
  }

  void Completed(long long res) {
    in_flight_ = false;
    if (ops_.empty()) return;
    Op op = std::move(ops_.front());
    ops_.pop_front();
    if (res < 0) {
      // Disabled or reset under way: what was queued belongs to a command the host dropped.
      Note("bulk transfer ended: " + std::string(std::strerror(static_cast<int>(-res))));
      ops_.clear();
      return;
    }
    if (op.kind == Op::kReadCbw) {
      op.bytes.resize(static_cast<std::size_t>(res));
      Follow(device_.OnCbw(op.bytes));
    } else if (op.kind == Op::kReadData) {
      op.bytes.resize(static_cast<std::size_t>(res));
      Follow(device_.OnDataOut(op.bytes));
    }
  }

  void Follow(const Transfer& t) {
    if (t.gone) {
      // The drive is gone: closing the function's files takes the device off the bus.
      Note("drive gone: leaving the bus");
      gone_ = true;
      ops_.clear();
      Close();
      return;
    }
    if (t.receive_out > 0) {
      ops_.push_back({Op::kReadData, std::vector<std::uint8_t>(t.receive_out)});
      return;
    }
    if (!t.data_in.empty()) ops_.push_back({Op::kWrite, t.data_in});
    if (t.zero_length_packet) ops_.push_back({Op::kWrite, {}});
    if (t.halt_in) ops_.push_back({Op::kHaltIn, {}});
    if (t.halt_out) ops_.push_back({Op::kHaltOut, {}});
    if (t.csw) ops_.push_back({Op::kWrite, std::vector<std::uint8_t>(t.csw->begin(), t.csw->end())});
    if (t.hang) Note("command never answered");
  }

  void CancelInFlight() {
    if (!in_flight_) return;
    io_event ev{};
    // Current kernels complete a cancelled request through the eventfd; an older one
    // hands its event back here instead.
    if (IoCancel(aio_, &iocb_, &ev) == 0) Completed(ev.res);
  }

  void HandleEvents() {
    usb_functionfs_event events[8];
    const ssize_t r = read(ep0_, events, sizeof events);
    if (r <= 0) return;
    const std::size_t n = static_cast<std::size_t>(r) / sizeof events[0];
    for (std::size_t i = 0; i < n; ++i) {
      const usb_functionfs_event& e = events[i];
      switch (e.type) {
        case FUNCTIONFS_ENABLE:
          ++counts_.enables;
          enabled_ = true;
          Note("enable");
          {
            usb_endpoint_descriptor desc{};
            if (ioctl(in_, FUNCTIONFS_ENDPOINT_DESC, &desc) >= 0 && desc.wMaxPacketSize != 0) {
              device_.SetMaxPacket(desc.wMaxPacketSize);
            }
          }
          break;
        case FUNCTIONFS_DISABLE:
          ++counts_.disables;
          enabled_ = false;
          Note("disable");
          device_.OnDisable();
          ops_.clear();
          CancelInFlight();
          break;
        case FUNCTIONFS_SETUP:
          Setup(e.u.setup);
          break;
        default:
          break;
      }
    }
  }

  void Setup(const usb_ctrlrequest& setup) {
    const usbdrive::ControlReply reply =
        device_.OnSetup({setup.bRequestType, setup.bRequest, setup.wValue, setup.wIndex, setup.wLength});
    std::uint8_t byte = 0;
    if (reply.stall) {
      // ep0 is stalled by going the other way.
      Note("setup stalled: type " + std::to_string(setup.bRequestType) + " request " +
           std::to_string(setup.bRequest));
      // The transfer fails by design (the stall is its effect), so its result says nothing.
      [[maybe_unused]] const ssize_t stalled =
          (setup.bRequestType & 0x80) ? read(ep0_, &byte, 0) : write(ep0_, &byte, 0);
      return;
    }
    if (reply.reset) {
      ++counts_.class_resets;
      Note("class reset");
      ops_.clear();
      CancelInFlight();
      if (read(ep0_, &byte, 0) < 0) Note("class reset status failed");
      return;
    }
    const ssize_t size = static_cast<ssize_t>(reply.data.size());
    if (write(ep0_, reply.data.data(), reply.data.size()) != size) Note("Get Max LUN answer failed");
    Note("get max lun");
  }

  void WriteState() {
    if (options_.state.empty()) return;
    const image::FirmwareSlots firmware = image::CarriedFirmware();
    const image::ContainerHeader header = image::ReadHeader(firmware.Data);
    const std::size_t segments = std::min<std::size_t>(header.SegmentCount, image::kSegmentSlots);
    std::ofstream out(options_.state);
    usbdrive::WriteEndState(out, drive_, device_, std::span<const std::uint16_t>(header.SegmentLength, segments),
                            header.Checksum, read_back_.Bytes(), counts_);
  }

  const Options& options_;
  sim::VirtualDrive& drive_;
  sim::VirtualClock& clock_;
  usbdrive::ReadBackCounter read_back_;
  BotDevice device_;
  usbdrive::HostCounts counts_;
  std::chrono::steady_clock::time_point start_;
  std::ofstream log_;
  int ep0_ = -1, in_ = -1, out_ = -1, event_fd_ = -1, signal_fd_ = -1;
  aio_context_t aio_ = 0;
  iocb iocb_{};
  std::deque<Op> ops_;
  bool in_flight_ = false;
  bool enabled_ = false;
  bool gone_ = false;
  bool stop_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: rendalo-usbdrive --ffs DIR [--ready FILE] [--state FILE] [--log FILE] "
                 "[rendalo-demo's drive options]\n";
    return 2;
  }
  bool help = false;
  const auto scenario = demo::ParseScenario(options.drive_args, std::cerr, help);
  if (!scenario || help) {
    if (help) demo::PrintUsage(std::cout);
    return scenario ? 0 : 2;
  }
  sim::VirtualClock clock;
  sim::VirtualDrive drive(scenario->drive, clock);
  for (const std::string& text : scenario->faults) drive.AddFault(*sim::ParseFault(text));
  Server server(options, drive, clock);
  return server.Run();
}
