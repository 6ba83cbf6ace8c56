// A hostile USB host in front of rendalo-usbdrive's Bulk-Only Transport: command block
// wrappers of any size and content, data stages of any length, any control request,
// disables and packet sizes, in any order, over the virtual drive. Each step is held to
// the transport's rules: a wrapper that is not valid is never followed until the class
// reset; one that is not meaningful, or whose block holds bytes past the drive's 12,
// never reaches the drive; what reaches it is the wrapper's block and data length; the
// data stage and the residue of a status wrapper add up to the length asked for; the
// log shows no more of a block than the wrapper holds.
//
// Byte 0: bit 0 full-speed packets (64 bytes); bits 1-2 what the drive does at one of
// its commands (nothing, hang, vanish, the request never reaches it); bits 3-7 at which
// command (1..31). The rest are steps, each starting with one byte whose bits 0-1 say
// what comes:
//   0 a bulk-out transfer taken as a wrapper: with bit 2, a 31-byte wrapper with the
//     "USBC" signature and the next 27 input bytes as the rest; without it, a byte
//     giving the size and that many input bytes;
//   1 a data stage: with bit 2, as long as the last wrapper announced; without it, two
//     bytes (little-endian) giving the size; its bytes come from the input, then zeros;
//   2 a control request: 8 bytes of setup packet (fields little-endian);
//   3 with bit 2 the function is disabled, without it the packet size is set (bit 3:
//     64 bytes, else 512).
// RENDALO_FUZZ_TRACE prints each step.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "sim/virtual_clock.h"
#include "sim/virtual_drive.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/usbdrive/bot.h"

namespace {

using namespace rendalo;
using usbdrive::BotDevice;
using usbdrive::Transfer;

constexpr std::size_t kDriveBlock = sizeof(sim::Cdb);

// The virtual drive, with every command it gets counted and one fault set by the input.
class FaultyDrive : public sim::DriveModel {
 public:
  enum class Fault { kNone, kHang, kVanish, kNotDelivered };

  FaultyDrive(sim::VirtualDrive& drive, Fault fault, unsigned at) : drive_(drive), fault_(fault), at_(at) {}

  Result Execute(const sim::Cdb& cdb, std::uint8_t* data, std::uint32_t length, std::uint8_t direction) override {
    ++commands;
    last_cdb = cdb;
    last_length = length;
    last_direction = direction;
    if (commands == at_ && fault_ != Fault::kNone) {
      Result result;
      if (fault_ == Fault::kHang) result.delivery = Delivery::kHang;
      if (fault_ == Fault::kNotDelivered) result.delivery = Delivery::kNotDelivered;
      if (fault_ == Fault::kVanish) gone_ = true;
      return result;
    }
    return drive_.Execute(cdb, data, length, direction);
  }
  bool Gone() const override { return gone_ || drive_.Gone(); }

  unsigned commands = 0;
  sim::Cdb last_cdb{};
  std::uint32_t last_length = 0;
  std::uint8_t last_direction = 0;

 private:
  sim::VirtualDrive& drive_;
  Fault fault_;
  unsigned at_;
  bool gone_ = false;
};

// Reads the input front to back; past its end every byte is 0.
class Input {
 public:
  explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Empty() const { return at_ >= bytes_.size(); }
  std::uint8_t Byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
  std::uint16_t Le16() {
    const std::uint8_t low = Byte();
    return static_cast<std::uint16_t>(low | Byte() << 8);
  }
  std::vector<std::uint8_t> Bytes(std::size_t n) {
    std::vector<std::uint8_t> out(n, 0);
    const std::size_t have = std::min(n, bytes_.size() - std::min(at_, bytes_.size()));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), have, out.begin());
    at_ += have;
    return out;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

bool Trace() {
  static const bool enabled = std::getenv("RENDALO_FUZZ_TRACE") != nullptr;
  return enabled;
}

std::uint32_t Le32(const std::array<std::uint8_t, usbdrive::kCswSize>& csw, std::size_t at) {
  return static_cast<std::uint32_t>(csw[at]) | static_cast<std::uint32_t>(csw[at + 1]) << 8 |
         static_cast<std::uint32_t>(csw[at + 2]) << 16 | static_cast<std::uint32_t>(csw[at + 3]) << 24;
}

class Harness {
 public:
  Harness(std::uint32_t max_packet, FaultyDrive::Fault fault, unsigned at)
      : drive_(sim::DriveConfig{}, clock_), faulty_(drive_, fault, at), device_(faulty_, {}, max_packet),
        max_packet_(max_packet) {
    drive_.SetRecordCommands(false);
  }

  void Wrapper(const std::vector<std::uint8_t>& bytes) {
    const BotDevice::Phase before = device_.CurrentPhase();
    const unsigned commands = faulty_.commands;
    const std::size_t logged = device_.Log().size();
    const Transfer t = device_.OnCbw(bytes);
    const usbdrive::CbwCheck check = usbdrive::ParseCbw(bytes);
    if (Trace()) {
      std::fprintf(stderr, "wrapper of %zu bytes: %s, cb_length %u, data %u %s\n", bytes.size(),
                   usbdrive::ProblemText(check.problem), check.cbw.cb_length, check.cbw.data_length,
                   check.cbw.data_in ? "in" : "out");
    }
    if (before == BotDevice::Phase::kGone) {
      fuzz::Require(t.gone && !t.csw && faulty_.commands == commands, "a gone device took a wrapper");
      return;
    }
    if (before != BotDevice::Phase::kCommand) {
      fuzz::Require(!t.csw && t.halt_in && t.halt_out && t.data_in.empty() && t.receive_out == 0 &&
                        faulty_.commands == commands && device_.CurrentPhase() == BotDevice::Phase::kRefused,
                    "a wrapper out of step was followed");
      return;
    }
    fuzz::Require(device_.Log().size() <= logged + 1, "one wrapper logged twice");
    CheckLog(logged);
    if (!check.Valid()) {
      fuzz::Require(!t.csw && t.halt_in && t.halt_out && faulty_.commands == commands &&
                        device_.CurrentPhase() == BotDevice::Phase::kRefused,
                    "a wrapper that is not valid was followed");
      return;
    }
    const usbdrive::Cbw& cbw = check.cbw;
    tag_ = cbw.tag;
    data_length_ = cbw.data_length;
    data_in_ = cbw.data_in;
    if (!check.Meaningful()) {
      fuzz::Require(faulty_.commands == commands, "a wrapper that is not meaningful reached the drive");
      fuzz::Require(t.csw.has_value() && (*t.csw)[12] == static_cast<std::uint8_t>(usbdrive::CswStatus::kPhaseError),
                    "a wrapper that is not meaningful got no phase error");
      CheckStatus(t);
      return;
    }
    const bool beyond = cbw.cb_length > kDriveBlock &&
                        std::any_of(cbw.cb.begin() + kDriveBlock, cbw.cb.begin() + cbw.cb_length,
                                    [](std::uint8_t b) { return b != 0; });
    if (beyond) fuzz::Require(faulty_.commands == commands, "a block past the drive's 12 bytes reached the drive");
    pending_cb_ = cbw.cb;
    if (cbw.data_length > 0 && !cbw.data_in) {
      fuzz::Require(t.receive_out == cbw.data_length && !t.csw && t.data_in.empty() &&
                        faulty_.commands == commands && device_.CurrentPhase() == BotDevice::Phase::kDataOut,
                    "a data-out wrapper did not wait for its data");
      return;
    }
    CheckRun(t, commands);
  }

  void DataOut(const std::vector<std::uint8_t>& bytes) {
    const BotDevice::Phase before = device_.CurrentPhase();
    const unsigned commands = faulty_.commands;
    const std::size_t logged = device_.Log().size();
    const Transfer t = device_.OnDataOut(bytes);
    if (Trace()) std::fprintf(stderr, "data stage of %zu bytes\n", bytes.size());
    if (before == BotDevice::Phase::kGone) {
      fuzz::Require(t.gone && !t.csw && faulty_.commands == commands &&
                        device_.CurrentPhase() == BotDevice::Phase::kGone,
                    "a gone device took data");
      return;
    }
    if (before != BotDevice::Phase::kDataOut) {
      fuzz::Require(!t.csw && t.halt_in && t.halt_out && faulty_.commands == commands &&
                        device_.CurrentPhase() == BotDevice::Phase::kRefused,
                    "unannounced data was taken");
      return;
    }
    CheckLog(logged);
    CheckRun(t, commands);
  }

  void Setup(const usbdrive::SetupRequest& setup) {
    const BotDevice::Phase before = device_.CurrentPhase();
    const usbdrive::ControlReply reply = device_.OnSetup(setup);
    if (Trace()) {
      std::fprintf(stderr, "setup %02x %02x %04x %04x %04x: %s\n", setup.type, setup.request, setup.value,
                   setup.index, setup.length, reply.stall ? "stalled" : reply.reset ? "reset" : "answered");
    }
    fuzz::Require(reply.data.size() <= setup.length, "a control answer longer than wLength");
    const bool max_lun = setup.type == usbdrive::kGetMaxLunType && setup.request == usbdrive::kGetMaxLun &&
                         setup.value == 0 && setup.index == 0 && setup.length == 1;
    const bool reset = setup.type == usbdrive::kResetType && setup.request == usbdrive::kMassStorageReset &&
                       setup.value == 0 && setup.index == 0 && setup.length == 0;
    fuzz::Require(reply.stall == !(max_lun || reset), "a control request answered in a form it does not have");
    fuzz::Require(reply.reset == reset, "the class reset was mistaken");
    if (max_lun) fuzz::Require(reply.data == std::vector<std::uint8_t>{0}, "Get Max LUN did not answer 0");
    const BotDevice::Phase after = device_.CurrentPhase();
    if (reset) {
      fuzz::Require(after == (before == BotDevice::Phase::kGone ? BotDevice::Phase::kGone : BotDevice::Phase::kCommand),
                    "the class reset did not end a refusal");
    } else {
      fuzz::Require(after == before, "a control request other than the reset moved the device");
    }
  }

  void Disable() {
    const BotDevice::Phase before = device_.CurrentPhase();
    device_.OnDisable();
    if (Trace()) std::fprintf(stderr, "disable\n");
    fuzz::Require(device_.CurrentPhase() ==
                      (before == BotDevice::Phase::kGone ? BotDevice::Phase::kGone : BotDevice::Phase::kCommand),
                  "a disable left the device out of step");
  }

  void SetMaxPacket(std::uint32_t max_packet) {
    device_.SetMaxPacket(max_packet);
    max_packet_ = max_packet;
  }

 private:
  // A command that may have run: what the drive got, and the status wrapper that ends it.
  void CheckRun(const Transfer& t, unsigned commands) {
    if (t.gone || t.hang) {
      fuzz::Require(!t.csw && t.data_in.empty(), "a lost command sent data or status");
      return;
    }
    if (faulty_.commands != commands) {
      fuzz::Require(faulty_.commands == commands + 1, "one command reached the drive twice");
      fuzz::Require(std::equal(faulty_.last_cdb.begin(), faulty_.last_cdb.end(), pending_cb_.begin()),
                    "the drive got another block than the wrapper's");
      fuzz::Require(faulty_.last_length == data_length_, "the drive got another data length than the wrapper's");
      const std::uint8_t direction = data_length_ == 0 ? 0 : data_in_ ? 8 : 16;
      fuzz::Require(faulty_.last_direction == direction, "the drive got another direction than the wrapper's");
    }
    fuzz::Require(t.csw.has_value(), "a command ended without a status wrapper");
    CheckStatus(t);
  }

  void CheckStatus(const Transfer& t) {
    const auto& csw = *t.csw;
    fuzz::Require(Le32(csw, 0) == usbdrive::kCswSignature, "a status wrapper without its signature");
    fuzz::Require(Le32(csw, 4) == tag_, "a status wrapper with another tag");
    fuzz::Require(csw[12] <= 2, "a status wrapper with an unknown status");
    const std::uint32_t residue = Le32(csw, 8);
    fuzz::Require(residue <= data_length_, "a residue above the data length");
    fuzz::Require(t.data_in.size() <= data_length_, "more data sent than the host asked for");
    if (!data_in_) fuzz::Require(t.data_in.empty(), "data sent for a command without data-in");
    if (data_in_) {
      fuzz::Require(t.data_in.size() + residue == data_length_, "data sent and residue do not add up");
    }
    if (t.zero_length_packet) {
      fuzz::Require(data_in_ && t.data_in.size() < data_length_ && t.data_in.size() % max_packet_ == 0,
                    "a zero-length packet after a transfer that needs none");
    }
    fuzz::Require(device_.CurrentPhase() == BotDevice::Phase::kCommand, "the device left its command phase");
  }

  // The log's newest entry, if one came: no more of the block than the wrapper holds.
  void CheckLog(std::size_t logged) {
    if (device_.Log().size() == logged) return;
    const std::string line = usbdrive::LogLine(device_.Log().back());
    const std::size_t from = line.find(" cb=");
    fuzz::Require(from != std::string::npos, "a log line without its block");
    const std::size_t end = line.find(' ', from + 4);
    fuzz::Require(end - from - 4 <= 2 * usbdrive::kMaxCommandBlock, "a log line with more block than a wrapper holds");
  }

  sim::VirtualClock clock_;
  sim::VirtualDrive drive_;
  FaultyDrive faulty_;
  BotDevice device_;
  std::uint32_t max_packet_ = 512;
  std::uint32_t tag_ = 0;
  std::uint32_t data_length_ = 0;
  bool data_in_ = false;
  std::array<std::uint8_t, usbdrive::kMaxCommandBlock> pending_cb_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Input input({data, size});
  const std::uint8_t settings = input.Byte();
  const std::uint32_t max_packet = (settings & 1) ? 64 : 512;
  const auto fault = static_cast<FaultyDrive::Fault>((settings >> 1) & 3);
  Harness harness(max_packet, fault, settings >> 3);
  std::uint32_t announced = 0;
  while (!input.Empty()) {
    const std::uint8_t step = input.Byte();
    switch (step & 3) {
      case 0: {
        std::vector<std::uint8_t> bytes;
        if (step & 4) {
          bytes = {0x55, 0x53, 0x42, 0x43};
          const std::vector<std::uint8_t> rest = input.Bytes(usbdrive::kCbwSize - 4);
          bytes.insert(bytes.end(), rest.begin(), rest.end());
        } else {
          bytes = input.Bytes(input.Byte());
        }
        const usbdrive::CbwCheck check = usbdrive::ParseCbw(bytes);
        if (check.Meaningful() && !check.cbw.data_in) announced = check.cbw.data_length;
        harness.Wrapper(bytes);
        break;
      }
      case 1:
        harness.DataOut(input.Bytes((step & 4) ? announced : input.Le16()));
        break;
      case 2: {
        usbdrive::SetupRequest setup;
        setup.type = input.Byte();
        setup.request = input.Byte();
        setup.value = input.Le16();
        setup.index = input.Le16();
        setup.length = input.Le16();
        harness.Setup(setup);
        break;
      }
      default:
        if (step & 4) {
          harness.Disable();
        } else {
          harness.SetMaxPacket((step & 8) ? 64 : 512);
        }
        break;
    }
  }
  return 0;
}
