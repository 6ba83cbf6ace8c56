/*
 * Packs and unpacks the Bulk-Only wrappers and steps BotDevice through each command. OnCbw refuses
 * a wrapper, answers it with a phase error, waits for its out data through OnDataOut, or runs it
 * at once. Run hands the command block to the drive model and turns the result into data, halts
 * and a residue, and Finish builds the CSW and logs the command. The phase gates each entry point:
 * traffic out of step halts both pipes until a reset, and kGone is never left.
 */
#include "tools/usbdrive/bot.h"

#include <algorithm>
#include <cstdio>

namespace rendalo::usbdrive {
namespace {

constexpr std::uint8_t kRequestSense = 0x03;
constexpr std::size_t kDriveBlock = sizeof(sim::Cdb);  // the drive reads 12 bytes
constexpr std::uint8_t kDirNone = 0, kDirIn = 8, kDirOut = 16;
constexpr std::uint8_t kScsiCheckCondition = 0x02;

// Wrapper fields are little-endian: bytes 55 53 42 43 read as 0x43425355, the CBW signature.
std::uint32_t get_le32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void put_le32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

const char* ProblemText(CbwProblem problem) {
  switch (problem) {
    case CbwProblem::kNone: return "ok";
    case CbwProblem::kSize: return "not 31 bytes";
    case CbwProblem::kSignature: return "bad signature";
    case CbwProblem::kReservedBits: return "reserved bits set";
    case CbwProblem::kLun: return "LUN not 0";
    case CbwProblem::kCommandLength: return "command block length not 1..16";
    case CbwProblem::kDataLength: return "data length too large";
  }
  return "?";
}

// Size and signature are checked first and end parsing with no field read. Past them every field
// is unpacked before the other checks, so a valid but unmeaningful wrapper still yields the tag
// that its phase-error CSW must echo.
CbwCheck ParseCbw(std::span<const std::uint8_t> bytes, std::uint32_t max_data_length) {
  CbwCheck check;
  if (bytes.size() != kCbwSize) {
    check.problem = CbwProblem::kSize;
    return check;
  }
  const std::uint8_t* b = bytes.data();
  if (get_le32(b) != kCbwSignature) {
    check.problem = CbwProblem::kSignature;
    return check;
  }
  Cbw& cbw = check.cbw;
  cbw.tag = get_le32(b + 4);
  cbw.data_length = get_le32(b + 8);
  cbw.data_in = (b[12] & 0x80) != 0;
  cbw.lun = b[13] & 0x0F;
  // Five bits allow lengths up to 31 while cb holds 16; the copy below always takes bytes 15..30,
  // whatever the length says.
  cbw.cb_length = b[14] & 0x1F;
  std::copy(b + 15, b + 31, cbw.cb.begin());
  // The first problem in this order wins: flags 0x81 together with LUN 1 reports reserved bits,
  // not the LUN.
  if ((b[12] & 0x7F) != 0 || (b[13] & 0xF0) != 0 || (b[14] & 0xE0) != 0) {
    check.problem = CbwProblem::kReservedBits;
  } else if (cbw.lun != 0) {
    check.problem = CbwProblem::kLun;
  } else if (cbw.cb_length < 1 || cbw.cb_length > kMaxCommandBlock) {
    check.problem = CbwProblem::kCommandLength;
  } else if (cbw.data_length > max_data_length) {
    check.problem = CbwProblem::kDataLength;
  }
  return check;
}

std::array<std::uint8_t, kCswSize> MakeCsw(std::uint32_t tag, std::uint32_t residue, CswStatus status) {
  std::array<std::uint8_t, kCswSize> csw{};
  put_le32(csw.data(), kCswSignature);
  put_le32(csw.data() + 4, tag);
  put_le32(csw.data() + 8, residue);
  csw[12] = static_cast<std::uint8_t>(status);
  return csw;
}

std::array<std::uint8_t, kCbwSize> MakeCbw(std::uint32_t tag, std::uint32_t data_length, bool data_in,
                                           std::span<const std::uint8_t> cb) {
  std::array<std::uint8_t, kCbwSize> cbw{};
  put_le32(cbw.data(), kCbwSignature);
  put_le32(cbw.data() + 4, tag);
  put_le32(cbw.data() + 8, data_length);
  cbw[12] = data_in ? 0x80 : 0x00;
  // A block longer than 16 is cut to 16 and the length byte says what was copied; an empty block
  // gives length 0, which ParseCbw refuses.
  const std::size_t n = std::min(cb.size(), kMaxCommandBlock);
  cbw[14] = static_cast<std::uint8_t>(n);
  std::copy_n(cb.begin(), n, cbw.begin() + 15);
  return cbw;
}

BotDevice::BotDevice(sim::DriveModel& drive, std::function<void()> before_command,
                     std::uint32_t max_packet, std::uint32_t max_data_length)
    : drive_(drive), before_command_(std::move(before_command)), max_packet_(max_packet),
      max_data_length_(max_data_length) {}

Transfer BotDevice::OnCbw(std::span<const std::uint8_t> bytes) {
  Transfer transfer;
  if (phase_ == Phase::kGone) {
    transfer.gone = true;
    return transfer;
  }
  if (phase_ != Phase::kCommand) {
    // Nothing is taken while refused, hung or in a data phase: the host is out of step.
    transfer.halt_in = transfer.halt_out = true;
    phase_ = Phase::kRefused;
    return transfer;
  }
  const CbwCheck check = ParseCbw(bytes, max_data_length_);
  current_ = Received{};
  current_.bytes.assign(bytes.begin(), bytes.end());
  current_.problem = check.problem;
  current_.cbw = check.cbw;

  // No CSW is built, yet the log records a phase error for the refused wrapper.
  if (!check.Valid()) {
    transfer.halt_in = transfer.halt_out = true;
    phase_ = Phase::kRefused;
    current_.csw_status = CswStatus::kPhaseError;
    log_.push_back(current_);
    if (on_received) on_received(log_.back());
    return transfer;
  }
  const Cbw& cbw = check.cbw;
  if (!check.Meaningful()) {
    // Only the pipe of the announced data phase halts, and the whole length is residue: LUN 1 with
    // 36 bytes in gives halt_in and a CSW with residue 36.
    if (cbw.data_length > 0) (cbw.data_in ? transfer.halt_in : transfer.halt_out) = true;
    return Finish(std::move(transfer), CswStatus::kPhaseError, cbw.data_length);
  }
  if (cbw.data_length > 0 && !cbw.data_in) {
    phase_ = Phase::kDataOut;
    transfer.receive_out = cbw.data_length;
    return transfer;
  }
  return Run(nullptr, 0);
}

Transfer BotDevice::OnDataOut(std::span<const std::uint8_t> bytes) {
  if (phase_ == Phase::kGone) {
    Transfer transfer;
    transfer.gone = true;
    return transfer;
  }
  if (phase_ != Phase::kDataOut) {
    Transfer transfer;
    transfer.halt_in = transfer.halt_out = true;
    phase_ = Phase::kRefused;
    return transfer;
  }
  phase_ = Phase::kCommand;
  // The host may end its data early with a short packet; the rest counts as residue.
  const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), current_.cbw.data_length));
  return Run(bytes.data(), length);
}

Transfer BotDevice::Run(const std::uint8_t* out_data, std::uint32_t out_length) {
  const Cbw& cbw = current_.cbw;
  Transfer transfer;

  sim::Cdb cdb{};
  // The drive always gets bytes 0..11 of the block, whatever cb_length says.
  std::copy_n(cbw.cb.begin(), kDriveBlock, cdb.begin());
  // Only a block longer than the drive's has bytes past it (a 6- or 10-byte one has none).
  const bool beyond_drive_block =
      cbw.cb_length > kDriveBlock && std::any_of(cbw.cb.begin() + kDriveBlock, cbw.cb.begin() + cbw.cb_length,
                                                 [](std::uint8_t b) { return b != 0; });

  // Own sense is served once, and only to a data-in REQUEST SENSE; any other command clears it
  // below, so it never outlives the next command.
  if (cdb[0] == kRequestSense && own_sense_ && cbw.data_in) {
    const auto& sense = *own_sense_;
    const std::uint32_t n = std::min<std::uint32_t>(cbw.data_length, static_cast<std::uint32_t>(sense.size()));
    transfer.data_in.assign(sense.begin(), sense.begin() + n);
    own_sense_.reset();
    // A short transfer that ends on a packet boundary needs a zero-length packet to mark its end:
    // 0 of 36 bytes sends just that packet.
    if (n < cbw.data_length && n % max_packet_ == 0) transfer.zero_length_packet = true;
    return Finish(std::move(transfer), CswStatus::kPassed, cbw.data_length - n);
  }
  own_sense_.reset();
  if (beyond_drive_block) {
    // The drive reads 12 bytes; a longer block would reach it cut short.
    std::array<std::uint8_t, 18> sense{};
    // Fixed-format current sense of 18 bytes: key 5, additional length 10 (18 minus the 8-byte
    // header), ASC 0x20, ASCQ 0.
    sense[0] = 0x70;
    sense[2] = 0x05;
    sense[7] = 10;
    sense[12] = 0x20;
    own_sense_ = sense;
    current_.scsi_status = kScsiCheckCondition;
    // A data-in phase with nothing to send ends with a lone zero-length packet; the whole length
    // is residue.
    if (cbw.data_length > 0 && cbw.data_in) transfer.zero_length_packet = true;
    return Finish(std::move(transfer), CswStatus::kFailed, cbw.data_length);
  }

  std::vector<std::uint8_t> buffer;
  std::uint8_t direction = kDirNone;
  if (cbw.data_length > 0) {
    // Zero-filled to the full length, so the drive sees zeros past a short out transfer.
    buffer.assign(cbw.data_length, 0);
    direction = cbw.data_in ? kDirIn : kDirOut;
    if (!cbw.data_in && out_length > 0) std::copy_n(out_data, out_length, buffer.begin());
  }
  if (before_command_) before_command_();
  const sim::DriveModel::Result result =
      drive_.Execute(cdb, buffer.empty() ? nullptr : buffer.data(), cbw.data_length, direction);
  current_.delivery = result.delivery;
  current_.scsi_status = result.status;

  // Gone is checked before the delivery: the device leaves with no CSW, and every later call
  // reports gone.
  if (drive_.Gone()) {
    phase_ = Phase::kGone;
    transfer.gone = true;
    log_.push_back(current_);
    if (on_received) on_received(log_.back());
    return transfer;
  }
  using Delivery = sim::DriveModel::Delivery;
  // No CSW is sent; the next CBW finds kHung and is refused until a reset.
  if (result.delivery == Delivery::kHang) {
    phase_ = Phase::kHung;
    transfer.hang = true;
    log_.push_back(current_);
    if (on_received) on_received(log_.back());
    return transfer;
  }
  if (result.delivery == Delivery::kNotDelivered || result.delivery == Delivery::kDeliveredWithError) {
    // A transport failure has no status of its own in a CSW: a phase error makes the
    // host recover and report the command as failed by the transport.
    if (cbw.data_length > 0 && cbw.data_in) transfer.halt_in = true;
    return Finish(std::move(transfer), CswStatus::kPhaseError, cbw.data_length);
  }

  // A drive that reports more than was asked is clamped to the CBW's length, so the residue below
  // cannot wrap.
  std::uint32_t moved = std::min(result.transferred, cbw.data_length);
  if (cbw.data_in && cbw.data_length > 0) {
    transfer.data_in.assign(buffer.begin(), buffer.begin() + moved);
    if (moved < cbw.data_length && moved % max_packet_ == 0) transfer.zero_length_packet = true;
  } else if (!cbw.data_in) {
    // Out residue counts what the host really sent: 100 announced, 64 arriving and 100 taken by
    // the drive leaves residue 36.
    moved = std::min(moved, out_length);
  }
  // A CSW knows passed and failed only: any status other than GOOD is a failure, after
  // which the host asks the drive for its sense.
  const CswStatus status = result.status == 0 ? CswStatus::kPassed : CswStatus::kFailed;
  return Finish(std::move(transfer), status, cbw.data_length - moved);
}

// Every command that gets a CSW passes here, so its status and residue are stored before the entry
// is logged and on_received sees it.
Transfer BotDevice::Finish(Transfer transfer, CswStatus status, std::uint32_t residue) {
  current_.csw_status = status;
  current_.residue = residue;
  transfer.csw = MakeCsw(current_.cbw.tag, residue, status);
  log_.push_back(current_);
  if (on_received) on_received(log_.back());
  return transfer;
}

void BotDevice::OnClassReset() {
  if (phase_ != Phase::kGone) phase_ = Phase::kCommand;
}

void BotDevice::OnDisable() {
  if (phase_ != Phase::kGone) phase_ = Phase::kCommand;
}

// The reply starts stalled: any nonzero wValue or wIndex, or a request that does not match its
// exact type, code and length, stays stalled.
ControlReply BotDevice::OnSetup(const SetupRequest& setup) {
  ControlReply reply;
  if (setup.value != 0 || setup.index != 0) return reply;
  if (setup.type == kGetMaxLunType && setup.request == kGetMaxLun && setup.length == 1) {
    reply.stall = false;
    reply.data.push_back(MaxLun());
  } else if (setup.type == kResetType && setup.request == kMassStorageReset && setup.length == 0) {
    reply.stall = false;
    reply.reset = true;
    OnClassReset();
  }
  return reply;
}

namespace {

// Two lowercase digits per byte, no separator: {0x12, 0xAB} gives "12ab"; the buffer holds two
// digits and the terminator.
std::string Hex(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  char two[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    text += two;
  }
  return text;
}

}  // namespace

std::string LogLine(const BotDevice::Received& r) {
  // A refused wrapper's length field may say up to 31: the block holds 16 bytes at most.
  const std::size_t cb_bytes = std::min<std::size_t>(r.cbw.cb_length, r.cbw.cb.size());
  std::string line = "cbw tag=" + std::to_string(r.cbw.tag) + " len=" + std::to_string(r.cbw.data_length) +
                     " dir=" + (r.cbw.data_in ? "in" : "out") + " cb=" + Hex(r.cbw.cb.data(), cb_bytes) +
                     " problem=\"" + ProblemText(r.problem) + "\" status=" + std::to_string(r.scsi_status) +
                     " csw=" + std::to_string(static_cast<int>(r.csw_status)) +
                     " residue=" + std::to_string(r.residue);
  // Raw bytes are printed only for wrappers with a problem, so a 40-byte transfer appears whole.
  if (r.problem != CbwProblem::kNone) line += " bytes=" + Hex(r.bytes.data(), r.bytes.size());
  return line;
}

}  // namespace rendalo::usbdrive
