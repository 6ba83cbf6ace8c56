// The device side of USB mass-storage Bulk-Only Transport over one drive model: the
// 31-byte command block wrapper (CBW) is checked and unpacked, its command block handed
// to the drive whole, and the data phase and 13-byte status wrapper (CSW) worked out.
//
// Nothing here touches an endpoint: BotDevice turns what arrived on the bulk-out pipe
// into a Transfer (what to send, receive or halt next), and the FunctionFS loop of
// rendalo-usbdrive carries it out. So the whole protocol is tested over byte buffers.
//
// A CBW that is not valid (not 31 bytes, wrong signature) is never followed: both bulk
// pipes are halted and nothing more is taken until the host's reset recovery (the
// class reset). A valid CBW that is not meaningful (LUN other than 0, a command block
// length outside 1..16, reserved bits set, a data length above the limit) is answered
// with a phase error, its data pipe halted, and its command never reaches the drive.
//
// Every byte here comes from the host, which may send anything: wrappers of any size,
// a length field up to 31, any data length, any control request. Nothing is read past
// the field it belongs to.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/drive_model.h"

namespace rendalo::usbdrive {

inline constexpr std::size_t kCbwSize = 31;
inline constexpr std::size_t kCswSize = 13;
inline constexpr std::uint32_t kCbwSignature = 0x43425355;  // "USBC"
inline constexpr std::uint32_t kCswSignature = 0x53425355;  // "USBS"
inline constexpr std::size_t kMaxCommandBlock = 16;
// The largest data phase the server takes: the kernel's requests to an optical drive
// stay far below it (a 64 KiB vendor write, 120 KiB reads).
inline constexpr std::uint32_t kMaxDataLength = 1u << 20;

// The class requests on the interface: request type (class, interface) and request.
inline constexpr std::uint8_t kGetMaxLunType = 0xA1, kGetMaxLun = 0xFE;
inline constexpr std::uint8_t kResetType = 0x21, kMassStorageReset = 0xFF;

enum class CswStatus : std::uint8_t { kPassed = 0, kFailed = 1, kPhaseError = 2 };

struct Cbw {
  std::uint32_t tag = 0;
  std::uint32_t data_length = 0;
  bool data_in = false;  // bit 7 of the flags: device to host
  std::uint8_t lun = 0;
  std::uint8_t cb_length = 0;
  std::array<std::uint8_t, kMaxCommandBlock> cb{};
};

enum class CbwProblem {
  kNone,
  kSize,           // not 31 bytes: not valid
  kSignature,      // not "USBC": not valid
  kReservedBits,   // flags bits 0-6, LUN bits 4-7 or length bits 5-7 set
  kLun,            // a LUN other than 0 (Get Max LUN answers 0)
  kCommandLength,  // command block length 0 or above 16
  kDataLength,     // more data than the server takes
};

struct CbwCheck {
  Cbw cbw;  // the fields as far as they could be read
  CbwProblem problem = CbwProblem::kNone;
  // Valid: the host may expect a CSW (31 bytes with the signature). Not valid: no CSW,
  // both pipes stay halted until reset recovery.
  bool Valid() const { return problem != CbwProblem::kSize && problem != CbwProblem::kSignature; }
  bool Meaningful() const { return problem == CbwProblem::kNone; }
};

const char* ProblemText(CbwProblem problem);

// Reads a CBW out of what one bulk-out transfer brought.
CbwCheck ParseCbw(std::span<const std::uint8_t> bytes, std::uint32_t max_data_length = kMaxDataLength);

// The 13 bytes of a CSW.
std::array<std::uint8_t, kCswSize> MakeCsw(std::uint32_t tag, std::uint32_t residue, CswStatus status);

// Builds a CBW (the host's side): for tests and the transport figure.
std::array<std::uint8_t, kCbwSize> MakeCbw(std::uint32_t tag, std::uint32_t data_length, bool data_in,
                                           std::span<const std::uint8_t> cb);

// A control request as it arrived on ep0. FunctionFS hands over the ones addressed to
// this function's interface, with wIndex renumbered to the function's own interface (0).
struct SetupRequest {
  std::uint8_t type = 0;  // bmRequestType
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;
};

// What the device answers a control request with: a stall, or its data stage (device
// to host, never more than wLength) and status, or, for a request without data, the
// status alone.
struct ControlReply {
  bool stall = true;
  std::vector<std::uint8_t> data;
  bool reset = false;  // the class reset was taken: bulk work queued or under way is dropped
};

// What the device does next on its bulk pipes, in this order: receive `receive_out`
// bytes (then hand them to OnDataOut, and nothing else happens now), or send `data_in`,
// end it with a zero-length packet, halt bulk-in, halt bulk-out, send `csw`.
struct Transfer {
  std::uint32_t receive_out = 0;
  std::vector<std::uint8_t> data_in;
  bool zero_length_packet = false;
  bool halt_in = false;
  bool halt_out = false;
  std::optional<std::array<std::uint8_t, kCswSize>> csw;
  bool hang = false;  // the drive never answers: nothing is sent until a reset
  bool gone = false;  // the drive is gone: the device leaves the bus
};

class BotDevice {
 public:
  enum class Phase {
    kCommand,  // waiting for a CBW
    kDataOut,  // a CBW's data is being received
    kRefused,  // an invalid CBW came: pipes halted until the class reset
    kHung,     // a command was never answered: waiting for a reset
    kGone,
  };

  // One CBW as it arrived, and what became of it.
  struct Received {
    std::vector<std::uint8_t> bytes;  // the whole transfer as received
    CbwProblem problem = CbwProblem::kNone;
    Cbw cbw;
    std::optional<sim::DriveModel::Delivery> delivery;  // empty: never reached the drive
    std::uint8_t scsi_status = 0;
    CswStatus csw_status = CswStatus::kPassed;
    std::uint32_t residue = 0;
  };

  // `before_command` runs right before each command reaches the drive (the server moves
  // the drive's clock to the real time there). max_packet: the bulk endpoints' packet
  // size at the current speed, for the zero-length packet rule.
  BotDevice(sim::DriveModel& drive, std::function<void()> before_command = {},
            std::uint32_t max_packet = 512, std::uint32_t max_data_length = kMaxDataLength);

  Transfer OnCbw(std::span<const std::uint8_t> bytes);
  Transfer OnDataOut(std::span<const std::uint8_t> bytes);
  // Bulk-Only Mass Storage Reset: ends a refusal or a hang; the device takes CBWs again.
  void OnClassReset();
  // The function was disabled (port reset, unplug, new configuration): a command in
  // flight is dropped; once enabled again the device takes CBWs.
  void OnDisable();
  // The two class requests, each only in its exact form (direction, wValue 0, interface
  // 0, wLength 1 for Get Max LUN and 0 for the reset); anything else is stalled.
  ControlReply OnSetup(const SetupRequest& setup);
  std::uint8_t MaxLun() const { return 0; }
  // A packet size of 0 (no endpoint descriptor yet) keeps the one set before.
  void SetMaxPacket(std::uint32_t max_packet) {
    if (max_packet != 0) max_packet_ = max_packet;
  }

  Phase CurrentPhase() const { return phase_; }
  const std::vector<Received>& Log() const { return log_; }
  // Called with each entry of Log() when its command has ended.
  std::function<void(const Received&)> on_received;

 private:
  Transfer Run(const std::uint8_t* out_data, std::uint32_t out_length);
  Transfer Finish(Transfer transfer, CswStatus status, std::uint32_t residue);

  sim::DriveModel& drive_;
  std::function<void()> before_command_;
  std::uint32_t max_packet_;
  std::uint32_t max_data_length_;
  Phase phase_ = Phase::kCommand;
  Received current_;
  // Sense the server itself owes the host: a command block the drive cannot take (bytes
  // past the 12 the drive reads) is refused with 5/20/00, told by the next REQUEST SENSE.
  std::optional<std::array<std::uint8_t, 18>> own_sense_;
  std::vector<Received> log_;
};

// One line of the server's log for a received wrapper: its fields, the command block
// as far as the wrapper holds one, what became of it, and for a refused wrapper every
// byte that came.
std::string LogLine(const BotDevice::Received& received);

}  // namespace rendalo::usbdrive
