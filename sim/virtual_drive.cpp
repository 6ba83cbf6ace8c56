/*
 * Emulates an optical drive that answers SCSI command blocks from a configurable identity, tray,
 * disc and firmware memory, timed by a VirtualClock. Execute first ends any finished reboot. It
 * then reports the device gone, applies the first matching injected fault, or hands the command to
 * Run, which answers INQUIRY and REQUEST SENSE in any state and otherwise lets a pending unit
 * attention or busy period fail the command before dispatching. Vendor commands read and write
 * firmware regions; segments are staged, then a checksummed trigger commits them, rereads the
 * identity from region 0 and starts a reboot whose end raises a power-on unit attention.
 */
#include "sim/virtual_drive.h"

#include <algorithm>
#include <cstring>

#include "sim/buffer_pool.h"
#include "sim/byte_sum.h"

namespace rendalo::sim {
namespace {

constexpr std::uint8_t kGood = 0x00;
constexpr std::uint8_t kCheckCondition = 0x02;

constexpr Sense kNoSense{};
constexpr Sense kInvalidOpcode{0x05, 0x20, 0x00};
constexpr Sense kInvalidField{0x05, 0x24, 0x00};
constexpr Sense kBecomingReady{0x02, 0x04, 0x01};
constexpr Sense kNoMediumTrayClosed{0x02, 0x3A, 0x01};
constexpr Sense kNoMediumTrayOpen{0x02, 0x3A, 0x02};
constexpr Sense kPowerOnReset{0x06, 0x29, 0x00};
constexpr Sense kParameterLengthError{0x05, 0x1A, 0x00};
constexpr Sense kInvalidFieldInParameterList{0x05, 0x26, 0x00};
constexpr Sense kNoMediumPresent{0x02, 0x3A, 0x00};
constexpr Sense kLbaOutOfRange{0x05, 0x21, 0x00};

constexpr std::uint32_t kDeviceGoneError = 1167;  // the device is not connected

// Writes exactly width bytes: longer text is cut and shorter text padded with spaces, so out must
// already hold at + width bytes.
void PutPadded(std::vector<std::uint8_t>& out, std::size_t at, const std::string& text,
               std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    out[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
  }
}

// Big-endian 16-bit field of the command block; e.g. bytes 01h and 02h give 258.
std::uint16_t Be16(const Cdb& cdb, std::size_t at) {
  return static_cast<std::uint16_t>((cdb[at] << 8) | cdb[at + 1]);
}

std::uint32_t Be32(const Cdb& cdb, std::size_t at) {
  return (std::uint32_t{cdb[at]} << 24) | (std::uint32_t{cdb[at + 1]} << 16) |
         (std::uint32_t{cdb[at + 2]} << 8) | cdb[at + 3];
}

void PutBe32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

// Read and write capability bytes of page 2Ah (page bytes 2 and 3) by kind.
struct Capabilities {
  std::uint8_t read;
  std::uint8_t write;
};
constexpr std::uint8_t kReadCdR = 0x01, kReadCdRw = 0x02, kReadDvdRom = 0x08, kReadDvdR = 0x10;
constexpr std::uint8_t kWriteCdR = 0x01, kWriteCdRw = 0x02, kWriteDvdR = 0x10;

// Only the DVD writer reports DVD-R writing and the DVD-ROM reader reports no writing at all; a
// kind outside the switch gets no capabilities.
Capabilities CapabilitiesOf(DriveKind kind) {
  switch (kind) {
    case DriveKind::kDvdRom:
      return {kReadCdR | kReadCdRw | kReadDvdRom, 0};
    case DriveKind::kCdRw:
      return {kReadCdR | kReadCdRw, kWriteCdR | kWriteCdRw};
    case DriveKind::kCombo:
      return {kReadCdR | kReadCdRw | kReadDvdRom | kReadDvdR, kWriteCdR | kWriteCdRw};
    case DriveKind::kDvdWriter:
      return {kReadCdR | kReadCdRw | kReadDvdRom | kReadDvdR, kWriteCdR | kWriteCdRw | kWriteDvdR};
  }
  return {0, 0};
}

// Vendor commands share opcode 5Ah with MODE SENSE and are told apart only by bytes 3 and 4, which
// is why Opcode() and Run() test this before treating 5Ah as MODE SENSE.
bool IsVendorCommand(const Cdb& cdb) {
  return cdb[0] == 0x5A && cdb[3] == 0x56 && cdb[4] == 0x45;
}

bool IsVendor(const Cdb& cdb, std::uint8_t page, std::uint8_t function) {
  return IsVendorCommand(cdb) && cdb[2] == page && cdb[5] == function;
}

// Vendor pages and functions.
constexpr std::uint8_t kPageRom = 0x32, kPageWindow = 0x33, kPageFlash = 0x38;
constexpr std::uint8_t kFnRead = 0x10, kFnReadChunk = 0x11, kFnWriteBlock = 0xA0,
                       kFnWriteChunk = 0xA2, kFnDescriptor = 0xA3;

// WriteFirmwareBlock: mode 5 stages a segment; the trigger is 128 bytes with mode 4 or 5.
constexpr std::uint8_t kStageMode = 5, kTriggerModeA = 4;
// Only the upper nibble of the block byte is compared with these codes; the lower nibble carries
// the segment count.
constexpr std::uint8_t kTriggerCode = 0xE0, kThirdTriggerCode = 0xF0;
constexpr std::uint32_t kTriggerLength = 128;

constexpr std::size_t kChunkSize = 256;
constexpr std::uint32_t kDescriptorSize = 65536;
// Direction value of a host-to-drive transfer; only such commands have their data bytes recorded.
constexpr std::uint32_t kOutDirection = 16;

constexpr std::size_t kOldTemplateAt = 0x0400;
constexpr std::size_t kTemplateBytes = 40;  // standard fields up to vendor bytes 38 and 39

// Deterministic pseudo-random bytes; `avoid` is never produced (it is bumped by one).
class Filler {
 public:
  explicit Filler(std::uint32_t seed) : state_(seed) {}
  // A linear congruential step whose top byte is returned, since its high bits vary far more than
  // its low ones; e.g. with avoid 00h a computed 00h comes out as 01h.
  std::uint8_t Next(std::uint8_t avoid) {
    state_ = state_ * 1664525u + 1013904223u;
    const auto byte = static_cast<std::uint8_t>(state_ >> 24);
    return byte == avoid ? static_cast<std::uint8_t>(byte + 1) : byte;
  }

 private:
  std::uint32_t state_;
};

// The drive's own bytes at region 1, offset E000h: serial and calibration values.
constexpr std::array<std::uint8_t, VirtualDrive::kPrivateSize> kDefaultPrivateBytes{
    'S', 'N', '0', '4', '1', '2', '9', '7', 'C', 'A', 'L', 0xA5, 0x5A, 0x3C, 0xC3, 0x7E};

// The firmware a drive holds before any update: filler without a byte 05h (so that no
// INQUIRY template can appear by chance), the configuration's INQUIRY template in region
// 0 and the drive's own bytes in region 1.
std::vector<std::uint8_t> MakeOldFirmware(const DriveConfig& config) {
  // The filler is the same for every drive: made once, copied for each.
  static const std::vector<std::uint8_t> filled = [] {
    std::vector<std::uint8_t> bytes(VirtualDrive::kRegions * VirtualDrive::kRegionSize);
    Filler filler(0x2545F491u);
    for (std::uint8_t& byte : bytes) byte = filler.Next(0x05);
    return bytes;
  }();
  // Memory comes from the shared pool and is filled by assign; the destructor gives it back.
  std::vector<std::uint8_t> memory = BufferPool::Shared().Take(filled.size());
  memory.assign(filled.begin(), filled.end());
  const std::vector<std::uint8_t> inquiry = MakeInquiryData(config);
  // Only the first 40 bytes are copied, covering every offset TakeIdentityFromFirmware reads back
  // from a template (0 to 39).
  std::copy_n(inquiry.begin(), kTemplateBytes, memory.begin() + kOldTemplateAt);
  std::copy(kDefaultPrivateBytes.begin(), kDefaultPrivateBytes.end(),
            memory.begin() + VirtualDrive::kPrivateRegion * VirtualDrive::kRegionSize +
                VirtualDrive::kPrivateOffset);
  return memory;
}

// The caller must make sure bytes fits at offset at; nothing is checked here.
void PutAt(std::vector<std::uint8_t>& out, std::size_t at, const std::vector<std::uint8_t>& bytes) {
  std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::vector<std::uint8_t> Utf16Le(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (const char c : text) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0x00);
  }
  return out;
}

// Builds a window of nonzero filler with a plain-byte and two UTF-16LE near misses at fixed
// offsets, plus the chosen marker text at kWindowMarkerOffset; kNone leaves only the decoys.
std::vector<std::uint8_t> MakeFirmwareWindow(WindowMarker marker) {
  // Filler bytes are never 00h, so no UTF-16LE text arises from them.
  std::vector<std::uint8_t> window(kFirmwareWindowSize);
  Filler filler(0x9E3779B9u);
  for (std::uint8_t& byte : window) byte = filler.Next(0x00);
  // Near misses a careless search would take for a marker.
  const std::string design = "Dornvex Design";
  PutAt(window, 0x0100, std::vector<std::uint8_t>(design.begin(), design.end()));
  PutAt(window, 0x0300, Utf16Le("Dornvex Desigx"));
  PutAt(window, 0x0500, Utf16Le("Dornvex ODX"));
  switch (marker) {
    case WindowMarker::kNone:
      break;
    case WindowMarker::kOdd:
      PutAt(window, kWindowMarkerOffset, Utf16Le("Dornvex ODD"));
      break;
    case WindowMarker::kDesign:
      PutAt(window, kWindowMarkerOffset, Utf16Le("Dornvex Design"));
      break;
  }
  return window;
}

std::vector<std::uint8_t> MakeInquiryData(const DriveConfig& config) {
  // Bytes left unset, including 5 to 7 and everything past 39, stay zero in the 96-byte reply.
  std::vector<std::uint8_t> data(96, 0);
  data[0] = 0x05;  // CD/DVD device
  data[1] = 0x80;  // removable medium
  data[2] = 0x00;
  data[3] = 0x32;  // ATAPI, response data format 2
  data[4] = config.additional_length;
  // Vendor fills bytes 8 to 15, product 16 to 31 and revision 32 to 35.
  PutPadded(data, 8, config.vendor, 8);
  PutPadded(data, 16, config.product, 16);
  PutPadded(data, 32, config.revision, 4);
  data[38] = config.inquiry_byte38;
  data[39] = config.inquiry_byte39;
  return data;
}

namespace {

// The window of each marker, made once.
const std::vector<std::uint8_t>& FirmwareWindowOf(WindowMarker marker) {
  // Built on first use and kept; the marker's integer value indexes this array, so the entries
  // have to stay in the enumerators' order.
  static const std::vector<std::uint8_t> windows[] = {MakeFirmwareWindow(WindowMarker::kNone),
                                                      MakeFirmwareWindow(WindowMarker::kOdd),
                                                      MakeFirmwareWindow(WindowMarker::kDesign)};
  return windows[static_cast<int>(marker)];
}

}  // namespace

CommandMatch AnyCommand() {
  return [](const Cdb&) { return true; };
}

CommandMatch Opcode(std::uint8_t opcode) {
  // Vendor commands are excluded so that a fault on opcode 5Ah hits MODE SENSE only.
  return [opcode](const Cdb& cdb) { return cdb[0] == opcode && !IsVendorCommand(cdb); };
}

CommandMatch VendorCommand(std::uint8_t page, std::uint8_t function) {
  return [page, function](const Cdb& cdb) {
    return IsVendorCommand(cdb) && cdb[2] == page && cdb[5] == function;
  };
}

VirtualDrive::VirtualDrive(const DriveConfig& config, VirtualClock& clock)
    : config_(config),
      clock_(clock),
      firmware_window_(FirmwareWindowOf(config.window_marker)),
      memory_(MakeOldFirmware(config)) {}

// Returns the firmware memory and any still staged segment buffers to the shared pool.
VirtualDrive::~VirtualDrive() {
  BufferPool& pool = BufferPool::Shared();
  pool.Give(std::move(memory_));
  for (auto& staged : staged_) {
    if (staged) pool.Give(std::move(*staged));
  }
}

void VirtualDrive::SetBusyFor(std::uint32_t ms) {
  // Busy time is measured on the virtual clock; e.g. at 1000 ms with ms 500 the drive is busy
  // until 1500 ms.
  busy_until_ms_ = clock_.NowMs() + ms;
  busy_sense_ = kBecomingReady;
}

void VirtualDrive::LoadFirmware(std::span<const std::uint8_t> image) {
  // The whole memory is cleared first, so a short image leaves zeros after it and a long one is
  // cut at the memory's end; the identity is not reread.
  std::fill(memory_.begin(), memory_.end(), std::uint8_t{0});
  std::copy_n(image.begin(), std::min(image.size(), memory_.size()), memory_.begin());
}

std::string VirtualDrive::IdentityText() const {
  // Bytes 8 to 31 of the INQUIRY data: the padded vendor and product, 24 characters.
  std::vector<std::uint8_t> inquiry = MakeInquiryData(config_);
  return std::string(inquiry.begin() + 8, inquiry.begin() + 32);
}

std::uint16_t VirtualDrive::FirmwareSum(std::span<const std::uint16_t> lengths) const {
  std::uint32_t sum = 0;
  // Sums the first lengths[r] bytes of each region r; entries beyond kRegions are ignored and the
  // total keeps only its low 16 bits.
  for (std::size_t region = 0; region < std::min(lengths.size(), kRegions); ++region) {
    sum += ByteSum(std::span(memory_).subspan(region * kRegionSize, lengths[region]));
  }
  return static_cast<std::uint16_t>(sum);
}

bool VirtualDrive::Busy() const { return clock_.NowMs() < busy_until_ms_; }

Sense VirtualDrive::CurrentCondition() const {
  if (Busy()) return busy_sense_;
  switch (config_.tray) {
    case Tray::kOpen:
      return kNoMediumTrayOpen;
    case Tray::kClosedEmpty:
      return kNoMediumTrayClosed;
    case Tray::kClosedWithDisc:
      return kNoSense;
  }
  return kNoSense;
}

const Fault* VirtualDrive::TakeFault(const Cdb& cdb) {
  // Faults are tried in list order and the first matching one with times left is taken; skip lets
  // that many matching commands through first without using up times, e.g. skip 2 and times 1
  // fires on the third match only.
  for (Fault& fault : faults_) {
    if (fault.times == 0 || !fault.match(cdb)) continue;
    if (fault.skip > 0) {
      --fault.skip;
      continue;
    }
    if (fault.times > 0) --fault.times;
    return &fault;
  }
  return nullptr;
}

VirtualDrive::Result VirtualDrive::Execute(const Cdb& cdb, std::uint8_t* data,
                                           std::uint32_t length, std::uint8_t direction) {
  // Runs before anything else so that a reboot which ended while no command arrived still raises
  // its unit attention on the next one.
  FinishReboot();
  Result result;
  if (gone_) {
    result.delivery = Delivery::kNotDelivered;
    result.error = kDeviceGoneError;
  } else if (const Fault* fault = TakeFault(cdb)) {
    switch (fault->kind) {
      case Fault::Kind::kStatus:
        result.status = fault->status;
        break;
      case Fault::Kind::kSense:
        result = CheckCondition(fault->sense);
        break;
      case Fault::Kind::kTransport:
        result.delivery = Delivery::kNotDelivered;
        result.error = fault->error;
        break;
      case Fault::Kind::kDeliveredWithError:
        result = Run(cdb, data, length, direction);
        result.delivery = Delivery::kDeliveredWithError;
        result.error = fault->error;
        break;
      case Fault::Kind::kBusy:
        SetBusyFor(fault->busy_ms);
        result = Run(cdb, data, length, direction);
        break;
      case Fault::Kind::kVanish:
        gone_ = true;
        result.delivery = Delivery::kNotDelivered;
        result.error = kDeviceGoneError;
        break;
      case Fault::Kind::kHang:
        result.delivery = Delivery::kHang;
        break;
      case Fault::Kind::kPowerLoss:
        LosePower(cdb, data, length);
        gone_ = true;
        result.delivery = Delivery::kNotDelivered;
        result.error = kDeviceGoneError;
        break;
    }
  } else {
    result = Run(cdb, data, length, direction);
  }
  // Only commands the drive actually received replace the sense kept for REQUEST SENSE; lost or
  // hung commands leave it as it was.
  if (result.delivery == Delivery::kDelivered || result.delivery == Delivery::kDeliveredWithError) {
    deferred_sense_ = result.has_sense ? Sense{result.sense[2], result.sense[12], result.sense[13]}
                                       : kNoSense;
  }
  if (record_commands_) {
    commands_.push_back({cdb, length, direction, result.status, result.delivery, {}});
    // Outgoing data is copied only when asked for, and only for host-to-drive transfers with a
    // buffer.
    if (record_out_data_ && direction == kOutDirection && data != nullptr) {
      commands_.back().data.assign(data, data + length);
    }
  }
  return result;
}

VirtualDrive::Result VirtualDrive::Run(const Cdb& cdb, std::uint8_t* data, std::uint32_t length,
                                       std::uint8_t direction) {
  (void)direction;
  const std::uint8_t opcode = cdb[0];
  // INQUIRY and REQUEST SENSE answer whatever state the drive is in.
  if (opcode == 0x12) return Inquiry(cdb, data, length);
  if (opcode == 0x03) return RequestSense(cdb, data, length);
  // A pending unit attention fails exactly one command and is cleared by it.
  if (unit_attention_) {
    const Sense attention = *unit_attention_;
    unit_attention_.reset();
    return CheckCondition(attention);
  }
  // Checked after the unit attention, so while busy every other command fails with the busy sense.
  if (Busy()) return CheckCondition(busy_sense_);
  if (IsVendorCommand(cdb)) return Vendor(cdb, data, length);
  switch (opcode) {
    case 0x00:
      return TestUnitReady();
    case 0x1B:
      return StartStopUnit(cdb);
    case 0x4E:
      return Good();
    case 0x5A:
      return ModeSense(cdb, data, length);
    case 0x4A:
      return GetEventStatus(cdb, data, length);
    case 0x25:
      // A disc shorter than one block makes the drive treat capacity and read commands as unknown.
      if (config_.disc.size() < kDiscBlockSize) return CheckCondition(kInvalidOpcode);
      return ReadCapacity(data, length);
    case 0x28:
      if (config_.disc.size() < kDiscBlockSize) return CheckCondition(kInvalidOpcode);
      return ReadDisc(cdb, data, length);
    default:
      return CheckCondition(kInvalidOpcode);
  }
}

VirtualDrive::Result VirtualDrive::Good(std::uint32_t transferred) {
  Result result;
  result.status = kGood;
  result.transferred = transferred;
  return result;
}

// Builds fixed-format sense: 8 header bytes plus the additional length of 10 give 18 bytes, the
// most RequestSense will return.
VirtualDrive::Result VirtualDrive::CheckCondition(Sense sense) {
  Result result;
  result.status = kCheckCondition;
  result.has_sense = true;
  result.sense[0] = 0x70;  // current error, fixed format
  result.sense[2] = sense.key;
  result.sense[7] = 10;  // additional sense length
  result.sense[12] = sense.asc;
  result.sense[13] = sense.ascq;
  return result;
}

VirtualDrive::Result VirtualDrive::DataIn(const std::uint8_t* reply, std::uint32_t size,
                                          std::uint8_t* data, std::uint32_t length) {
  // Transfers the smaller of the reply and the host buffer, or nothing without a buffer, and
  // always reports Good; e.g. a 96-byte reply into 36 bytes moves 36.
  const std::uint32_t count = data == nullptr ? 0 : std::min(size, length);
  if (count > 0) std::memcpy(data, reply, count);
  return Good(count);
}

VirtualDrive::Result VirtualDrive::Inquiry(const Cdb& cdb, std::uint8_t* data,
                                           std::uint32_t length) {
  const std::vector<std::uint8_t> reply = MakeInquiryData(config_);
  // Allocation length is the single byte 4, capped at the 96 bytes that exist.
  const std::uint32_t allocation = cdb[4];
  return DataIn(reply.data(), std::min<std::uint32_t>(allocation, 96), data, length);
}

VirtualDrive::Result VirtualDrive::TestUnitReady() {
  const Sense condition = CurrentCondition();
  return condition == kNoSense ? Good() : CheckCondition(condition);
}

VirtualDrive::Result VirtualDrive::RequestSense(const Cdb& cdb, std::uint8_t* data,
                                                std::uint32_t length) {
  // Reports, in this order, a pending unit attention (consuming it), the sense kept from the last
  // delivered command, or the drive's current condition; the reply itself is a good transfer that
  // only borrows CheckCondition's sense layout.
  Sense sense = deferred_sense_;
  if (unit_attention_) {
    sense = *unit_attention_;
    unit_attention_.reset();
  } else if (sense == kNoSense) {
    sense = CurrentCondition();
  }
  Result fixed = CheckCondition(sense);
  const std::uint32_t allocation = cdb[4];
  Result result = DataIn(fixed.sense.data(), std::min<std::uint32_t>(allocation, 18), data, length);
  return result;
}

VirtualDrive::Result VirtualDrive::StartStopUnit(const Cdb& cdb) {
  // With the load/eject bit set, start closes the tray and stop opens it; without it nothing
  // changes. Closing always leaves the tray empty, so a disc is gone after an eject and reload.
  const bool load_eject = (cdb[4] & 0x02) != 0;
  const bool start = (cdb[4] & 0x01) != 0;
  if (load_eject) {
    config_.tray = start ? Tray::kClosedEmpty : Tray::kOpen;
  }
  return Good();
}

VirtualDrive::Result VirtualDrive::ModeSense(const Cdb& cdb, std::uint8_t* data,
                                             std::uint32_t length) {
  // Only page 2Ah is answered; the low six bits hold the page code, so the page-control bits are
  // ignored.
  if ((cdb[2] & 0x3F) != 0x2A) return CheckCondition(kInvalidField);
  const Capabilities caps = CapabilitiesOf(config_.kind);
  std::uint8_t reply[8 + 28] = {};
  reply[1] = static_cast<std::uint8_t>(sizeof reply - 2);  // mode data length
  reply[8] = 0x2A;
  reply[9] = 26;  // page length
  reply[10] = caps.read;
  reply[11] = caps.write;
  reply[14] = 0x29;  // tray loader, eject supported
  const std::uint32_t allocation = Be16(cdb, 7);
  return DataIn(reply, std::min<std::uint32_t>(allocation, sizeof reply), data, length);
}

VirtualDrive::Result VirtualDrive::GetEventStatus(const Cdb& cdb, std::uint8_t* data,
                                                  std::uint32_t length) {
  if ((cdb[1] & 0x01) == 0) return CheckCondition(kInvalidField);  // only polled
  const std::uint32_t allocation = Be16(cdb, 7);
  std::uint8_t reply[8] = {};
  // Bit 4 of byte 4 asks for the media class, the only one supported.
  if ((cdb[4] & 0x10) == 0) {
    // No supported class asked for: header only, "no event available".
    reply[1] = 2;
    reply[2] = 0x80;
    reply[3] = 0x10;
    return DataIn(reply, std::min<std::uint32_t>(allocation, 4), data, length);
  }
  reply[1] = 6;     // event data length
  reply[2] = 0x04;  // media class
  reply[3] = 0x10;  // supported: media
  const bool open = config_.tray == Tray::kOpen;
  const bool present = config_.tray == Tray::kClosedWithDisc;
  // Media status: bit 0 tray open, bit 1 medium present; e.g. a closed tray with a disc gives 02h,
  // an open tray 01h.
  reply[5] = static_cast<std::uint8_t>((open ? 0x01 : 0x00) | (present ? 0x02 : 0x00));
  return DataIn(reply, std::min<std::uint32_t>(allocation, 8), data, length);
}

VirtualDrive::Result VirtualDrive::ReadCapacity(std::uint8_t* data, std::uint32_t length) {
  const Sense condition = CurrentCondition();
  if (condition != kNoSense) return CheckCondition(condition);
  // E.g. ten whole blocks report last address 9; a trailing partial block is not counted.
  const auto blocks = static_cast<std::uint32_t>(config_.disc.size() / kDiscBlockSize);
  std::uint8_t reply[8];
  PutBe32(reply, blocks - 1);  // the last block's address
  PutBe32(reply + 4, kDiscBlockSize);
  return DataIn(reply, sizeof reply, data, length);
}

VirtualDrive::Result VirtualDrive::ReadDisc(const Cdb& cdb, std::uint8_t* data,
                                            std::uint32_t length) {
  const Sense condition = CurrentCondition();
  if (condition != kNoSense) return CheckCondition(condition);
  const std::uint64_t blocks = config_.disc.size() / kDiscBlockSize;
  // The start address is bytes 2 to 5 and the block count bytes 7 and 8; the range test in 64 bits
  // cannot wrap, e.g. first 8 and count 3 on a 10-block disc is refused.
  const std::uint64_t first = Be32(cdb, 2);
  const std::uint64_t count = Be16(cdb, 7);
  if (first + count > blocks) return CheckCondition(kLbaOutOfRange);
  const std::uint64_t bytes = count * kDiscBlockSize;
  const std::uint32_t size = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, length));
  return DataIn(config_.disc.data() + first * kDiscBlockSize, size, data, length);
}

VirtualDrive::Result VirtualDrive::Vendor(const Cdb& cdb, std::uint8_t* data,
                                          std::uint32_t length) {
  const bool rom_reader = config_.kind == DriveKind::kDvdRom;
  // Firmware block writes are checked first and work on every drive kind.
  if (IsVendor(cdb, kPageFlash, kFnWriteBlock)) return WriteFirmwareBlock(cdb, data, length);
  // The two read dialects: a DVD-ROM reader knows only the first, every other kind only
  // the second. They differ in the byte that carries the region.
  if (IsVendor(cdb, kPageRom, kFnRead)) {
    if (!rom_reader) return CheckCondition(kInvalidOpcode);
    return ReadFirmwareChunk(cdb[8], Be16(cdb, 6), data, length);
  }
  if (IsVendor(cdb, kPageFlash, kFnReadChunk)) {
    if (rom_reader) return CheckCondition(kInvalidOpcode);
    return ReadFirmwareChunk(cdb[9], Be16(cdb, 6), data, length);
  }
  if (IsVendor(cdb, kPageFlash, kFnDescriptor)) return ReadAreaDescriptor(data, length);
  if (IsVendor(cdb, kPageFlash, kFnWriteChunk)) return WriteFirmwareChunk(cdb, data, length);
  if (IsVendor(cdb, kPageWindow, kFnRead)) return ReadFirmwareWindow(cdb, data, length);
  return CheckCondition(kInvalidOpcode);
}

// Mode 5 with block b < 8 stages segment b; a 128-byte block E0h+n or F0h+n with mode 4
// or 5 is the trigger for n segments. Anything else is an invalid field.
VirtualDrive::Result VirtualDrive::WriteFirmwareBlock(const Cdb& cdb, const std::uint8_t* data,
                                                      std::uint32_t length) {
  const std::uint8_t mode = cdb[6];
  const std::uint8_t block = cdb[7];
  const std::uint32_t count = Be16(cdb, 8);
  // E.g. mode 5 with block 01h stages segment 1; block E1h with mode 4 and count 128 triggers one
  // segment; mode 4 with block 01h is an invalid field.
  const bool staging = mode == kStageMode && block < kRegions;
  const std::uint32_t code = block & 0xF0u;
  const std::uint32_t segments = block & 0x0Fu;
  const bool trigger = (code == kTriggerCode || code == kThirdTriggerCode) &&
                       (mode == kStageMode || mode == kTriggerModeA) &&
                       count == kTriggerLength && segments >= 1 && segments <= kRegions;
  if (!staging && !trigger) return CheckCondition(kInvalidField);
  // The block announces more bytes than the host sends.
  if (count > 0 && (data == nullptr || length < count)) return CheckCondition(kParameterLengthError);
  if (trigger) return Trigger(cdb, segments);
  // A segment's buffer is taken from the pool once; sending the segment again replaces its bytes.
  if (!staged_[block]) staged_[block] = BufferPool::Shared().Take(count);
  staged_[block]->assign(data, data + count);
  return Good(count);
}

VirtualDrive::Result VirtualDrive::Trigger(const Cdb& cdb, std::uint32_t segments) {
  // Attempts count up until a commit succeeds, so refused triggers of either kind advance the
  // quirks below.
  ++trigger_attempts_;
  auto refuse = [this](Sense sense) {
    ++refused_triggers_;
    return CheckCondition(sense);
  };
  const bool third_code = (cdb[7] & 0xF0u) == kThirdTriggerCode;
  switch (config_.trigger_quirk) {
    case TriggerQuirk::kFirstTriggerRefused:
      if (trigger_attempts_ == 1) return refuse(kInvalidField);
      break;
    // Under this quirk the first trigger fails with an invalid field, the second with a parameter
    // length error, and later ones can only pass with code F0h, the checksum still applying.
    case TriggerQuirk::kRetryParameterLengthError:
      if (trigger_attempts_ == 1) return refuse(kInvalidField);
      // From the second trigger on only the third-attempt code is taken.
      if (trigger_attempts_ == 2 || !third_code) return refuse(kParameterLengthError);
      break;
    case TriggerQuirk::kNone:
    case TriggerQuirk::kMediumNotPresentAfterTrigger:
    case TriggerQuirk::kNeverComesBack:
      break;
  }

  // Every segment up to the count must have been sent, and their bytes must add up to the
  // parameter. The drive's own area in region 1 is left out: on combo drives the updater
  // sends those bytes back in place, and they are no part of the firmware's checksum.
  std::uint32_t sum = 0;
  // Segments past the count are never summed and are thrown away unwritten by CommitStaged.
  for (std::size_t segment = 0; segment < segments; ++segment) {
    if (!staged_[segment]) return refuse(kInvalidFieldInParameterList);
    const std::vector<std::uint8_t>& bytes = *staged_[segment];
    sum += ByteSum(bytes);
    if (segment == kPrivateRegion) {
      for (std::size_t i = kPrivateOffset; i < kPrivateOffset + kPrivateSize && i < bytes.size(); ++i) {
        sum -= bytes[i];
      }
    }
  }
  // Only the low 16 bits of the sum are compared with bytes 10 and 11; e.g. a sum of 10005h
  // matches a parameter of 0005h.
  if (static_cast<std::uint16_t>(sum) != Be16(cdb, 10)) return refuse(kInvalidFieldInParameterList);

  // Committing before the identity scan makes the new region 0 supply the identity.
  CommitStaged(segments);
  ++commits_;
  trigger_attempts_ = 0;
  TakeIdentityFromFirmware();
  if (config_.trigger_quirk == TriggerQuirk::kNeverComesBack) {
    // Busy forever with no reboot pending, so FinishReboot never raises the unit attention.
    busy_until_ms_ = UINT64_MAX;
    busy_sense_ = kBecomingReady;
    rebooting_ = false;
  } else {
    // The reboot lasts reboot_ms of virtual time; its end is noticed by FinishReboot on the next
    // command.
    busy_until_ms_ = clock_.NowMs() + config_.reboot_ms;
    busy_sense_ = config_.trigger_quirk == TriggerQuirk::kMediumNotPresentAfterTrigger
                      ? kNoMediumPresent
                      : kBecomingReady;
    rebooting_ = true;
  }
  return Good(kTriggerLength);
}

void VirtualDrive::FinishReboot() {
  // Acts once, on the first command after the reboot's busy period, leaving a power-on reset
  // attention for Run to report.
  if (!rebooting_ || Busy()) return;
  rebooting_ = false;
  busy_sense_ = kBecomingReady;
  unit_attention_ = kPowerOnReset;
}

// A region is erased and written from its start; the drive's own area survives.
void VirtualDrive::WriteRegion(std::size_t region, const std::uint8_t* bytes, std::size_t count) {
  // E.g. writing 100 bytes to the private region zeroes it, copies the 100 bytes, then puts the
  // kept private bytes back over whatever landed there.
  std::uint8_t* target = Region(region);
  std::array<std::uint8_t, kPrivateSize> kept{};
  if (region == kPrivateRegion) std::copy_n(target + kPrivateOffset, kPrivateSize, kept.begin());
  std::fill_n(target, kRegionSize, std::uint8_t{0});
  if (count > 0) std::copy_n(bytes, std::min(count, kRegionSize), target);
  if (region == kPrivateRegion) std::copy(kept.begin(), kept.end(), target + kPrivateOffset);
}

void VirtualDrive::CommitStaged(std::uint32_t segments) {
  for (std::size_t segment = 0; segment < segments; ++segment) {
    if (staged_[segment]) WriteRegion(segment, staged_[segment]->data(), staged_[segment]->size());
  }
  // All staged buffers go back to the pool, including segments beyond the committed count.
  for (auto& staged : staged_) {
    if (staged) BufferPool::Shared().Give(std::move(*staged));
    staged.reset();
  }
}

// Power fails: everything staged is written as it stands, and a segment in flight only
// half; nothing is committed, and the identity stays what it was.
void VirtualDrive::LosePower(const Cdb& cdb, const std::uint8_t* data, std::uint32_t length) {
  CommitStaged(kRegions);
  if (IsVendor(cdb, kPageFlash, kFnWriteBlock) && cdb[6] == kStageMode && cdb[7] < kRegions &&
      data != nullptr) {
    // Half of what arrived is written, e.g. 4096 announced and sent gives 2048 bytes, with the
    // rest of that region zeroed.
    const std::uint32_t arrived = std::min<std::uint32_t>(Be16(cdb, 8), length);
    WriteRegion(cdb[7], data, arrived / 2);
  }
}

// The identity comes from the first INQUIRY template in region 0 (05 80 00 ?? 1F|5B);
// bytes past the region's end count as zero. Without one the old identity stays.
void VirtualDrive::TakeIdentityFromFirmware() {
  const std::uint8_t* region = Region(0);
  // Reads past the region's end yield zero, so a template near the end is checked without
  // overrunning.
  auto at = [region](std::size_t i) -> std::uint8_t { return i < kRegionSize ? region[i] : 0; };
  auto text = [&at](std::size_t from, std::size_t width) {
    std::string out;
    for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<char>(at(from + i)));
    return out;
  };
  // Only the first template from offset 0 counts; a later one with other text is ignored.
  for (std::size_t p = 0; p < kRegionSize; ++p) {
    if (at(p) != 0x05 || at(p + 1) != 0x80 || at(p + 2) != 0x00) continue;
    if (at(p + 4) != 0x1F && at(p + 4) != 0x5B) continue;
    config_.additional_length = at(p + 4);
    config_.vendor = text(p + 8, 8);
    config_.product = text(p + 16, 16);
    config_.revision = text(p + 32, 4);
    config_.inquiry_byte38 = at(p + 38);
    config_.inquiry_byte39 = at(p + 39);
    return;
  }
}

// 256 bytes of a region from an offset; bytes past the region's end read as zero.
VirtualDrive::Result VirtualDrive::ReadFirmwareChunk(std::uint32_t region, std::uint32_t offset,
                                                     std::uint8_t* data, std::uint32_t length) {
  if (region >= kRegions) return CheckCondition(kInvalidField);
  std::array<std::uint8_t, kChunkSize> reply{};
  // The reply is always 256 bytes, zero past the region's end; e.g. an offset 16 bytes before the
  // end copies 16 and leaves 240 zeros.
  const std::size_t available = std::min(kChunkSize, kRegionSize - offset);
  std::copy_n(Region(region) + offset, available, reply.begin());
  return DataIn(reply.data(), kChunkSize, data, length);
}

VirtualDrive::Result VirtualDrive::ReadAreaDescriptor(std::uint8_t* data, std::uint32_t length) {
  if (!config_.region) return CheckCondition(kInvalidField);
  const RegionDescriptor& d = *config_.region;
  // Reply: signatures in bytes 0 and 1, zeros in 2 and 3, segment in 4, start and length
  // big-endian in 5-6 and 7-8, then zeros up to the host length, at most 64 KiB.
  const std::uint8_t head[9] = {d.signature0,
                                d.signature1,
                                0,
                                0,
                                d.segment,
                                static_cast<std::uint8_t>(d.start >> 8),
                                static_cast<std::uint8_t>(d.start & 0xFF),
                                static_cast<std::uint8_t>(d.length >> 8),
                                static_cast<std::uint8_t>(d.length & 0xFF)};
  const std::uint32_t count = data == nullptr ? 0 : std::min(length, kDescriptorSize);
  std::fill_n(data, count, std::uint8_t{0});
  std::copy_n(head, std::min<std::uint32_t>(count, sizeof head), data);
  return Good(count);
}

// Writes the bytes sent into one region at an offset, at once. A write that would pass
// the region's end is refused whole.
VirtualDrive::Result VirtualDrive::WriteFirmwareChunk(const Cdb& cdb, const std::uint8_t* data,
                                                      std::uint32_t length) {
  const std::uint32_t region = cdb[7];
  const std::uint32_t offset = Be16(cdb, 8);
  const std::uint32_t count = cdb[11];
  // The count is the single byte 11, so at most 255 bytes; a write ending past the region, e.g. 10
  // bytes before its end with count 11, is refused.
  if (region >= kRegions || offset + count > kRegionSize) return CheckCondition(kInvalidField);
  if (count > 0 && (data == nullptr || length < count)) return CheckCondition(kParameterLengthError);
  // Goes straight into memory with no staging or checksum, and the identity is not reread.
  std::copy_n(data, count, Region(region) + offset);
  return Good(count);
}

VirtualDrive::Result VirtualDrive::ReadFirmwareWindow(const Cdb& cdb, std::uint8_t* data,
                                                      std::uint32_t length) {
  const std::uint32_t wanted = Be16(cdb, 8);
  // The length asked for is bytes 8 and 9; without a window the reply is that many zeros,
  // otherwise it is cut to the window's size.
  if (firmware_window_.empty()) {
    std::vector<std::uint8_t> zeros(wanted, 0);
    return DataIn(zeros.data(), wanted, data, length);
  }
  return DataIn(firmware_window_.data(),
                std::min<std::uint32_t>(wanted, static_cast<std::uint32_t>(firmware_window_.size())),
                data, length);
}

}  // namespace rendalo::sim
