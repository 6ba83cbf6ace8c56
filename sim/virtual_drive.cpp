#include "sim/virtual_drive.h"

#include <algorithm>
#include <cstring>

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

constexpr std::uint32_t kDeviceGoneError = 1167;  // the device is not connected

void PutPadded(std::vector<std::uint8_t>& out, std::size_t at, const std::string& text,
               std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    out[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
  }
}

std::uint16_t Be16(const Cdb& cdb, std::size_t at) {
  return static_cast<std::uint16_t>((cdb[at] << 8) | cdb[at + 1]);
}

// Read and write capability bytes of page 2Ah (page bytes 2 and 3) by kind.
struct Capabilities {
  std::uint8_t read;
  std::uint8_t write;
};
constexpr std::uint8_t kReadCdR = 0x01, kReadCdRw = 0x02, kReadDvdRom = 0x08, kReadDvdR = 0x10;
constexpr std::uint8_t kWriteCdR = 0x01, kWriteCdRw = 0x02, kWriteDvdR = 0x10;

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

bool IsVendorCommand(const Cdb& cdb) {
  return cdb[0] == 0x5A && cdb[3] == 0x56 && cdb[4] == 0x45;
}

}  // namespace

std::vector<std::uint8_t> MakeInquiryData(const DriveConfig& config) {
  std::vector<std::uint8_t> data(96, 0);
  data[0] = 0x05;  // CD/DVD device
  data[1] = 0x80;  // removable medium
  data[2] = 0x00;
  data[3] = 0x32;  // ATAPI, response data format 2
  data[4] = config.additional_length;
  PutPadded(data, 8, config.vendor, 8);
  PutPadded(data, 16, config.product, 16);
  PutPadded(data, 32, config.revision, 4);
  data[38] = config.inquiry_byte38;
  data[39] = config.inquiry_byte39;
  return data;
}

CommandMatch AnyCommand() {
  return [](const Cdb&) { return true; };
}

CommandMatch Opcode(std::uint8_t opcode) {
  return [opcode](const Cdb& cdb) { return cdb[0] == opcode && !IsVendorCommand(cdb); };
}

CommandMatch VendorCommand(std::uint8_t page, std::uint8_t function) {
  return [page, function](const Cdb& cdb) {
    return IsVendorCommand(cdb) && cdb[2] == page && cdb[5] == function;
  };
}

VirtualDrive::VirtualDrive(const DriveConfig& config, VirtualClock& clock)
    : config_(config), clock_(clock) {}

void VirtualDrive::SetBusyFor(std::uint32_t ms) { busy_until_ms_ = clock_.NowMs() + ms; }

bool VirtualDrive::Busy() const { return clock_.NowMs() < busy_until_ms_; }

Sense VirtualDrive::CurrentCondition() const {
  if (Busy()) return kBecomingReady;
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
    }
  } else {
    result = Run(cdb, data, length, direction);
  }
  if (result.delivery == Delivery::kDelivered || result.delivery == Delivery::kDeliveredWithError) {
    deferred_sense_ = result.has_sense ? Sense{result.sense[2], result.sense[12], result.sense[13]}
                                       : kNoSense;
  }
  commands_.push_back({cdb, length, direction, result.status, result.delivery});
  return result;
}

VirtualDrive::Result VirtualDrive::Run(const Cdb& cdb, std::uint8_t* data, std::uint32_t length,
                                       std::uint8_t direction) {
  (void)direction;
  const std::uint8_t opcode = cdb[0];
  // INQUIRY and REQUEST SENSE answer whatever state the drive is in.
  if (opcode == 0x12) return Inquiry(cdb, data, length);
  if (opcode == 0x03) return RequestSense(cdb, data, length);
  if (unit_attention_) {
    unit_attention_ = false;
    return CheckCondition(kPowerOnReset);
  }
  if (Busy()) return CheckCondition(kBecomingReady);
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
  const std::uint32_t count = data == nullptr ? 0 : std::min(size, length);
  if (count > 0) std::memcpy(data, reply, count);
  return Good(count);
}

VirtualDrive::Result VirtualDrive::Inquiry(const Cdb& cdb, std::uint8_t* data,
                                           std::uint32_t length) {
  const std::vector<std::uint8_t> reply = MakeInquiryData(config_);
  const std::uint32_t allocation = cdb[4];
  return DataIn(reply.data(), std::min<std::uint32_t>(allocation, 96), data, length);
}

VirtualDrive::Result VirtualDrive::TestUnitReady() {
  const Sense condition = CurrentCondition();
  return condition == kNoSense ? Good() : CheckCondition(condition);
}

VirtualDrive::Result VirtualDrive::RequestSense(const Cdb& cdb, std::uint8_t* data,
                                                std::uint32_t length) {
  Sense sense = deferred_sense_;
  if (unit_attention_) {
    unit_attention_ = false;
    sense = kPowerOnReset;
  } else if (sense == kNoSense) {
    sense = CurrentCondition();
  }
  Result fixed = CheckCondition(sense);
  const std::uint32_t allocation = cdb[4];
  Result result = DataIn(fixed.sense.data(), std::min<std::uint32_t>(allocation, 18), data, length);
  return result;
}

VirtualDrive::Result VirtualDrive::StartStopUnit(const Cdb& cdb) {
  const bool load_eject = (cdb[4] & 0x02) != 0;
  const bool start = (cdb[4] & 0x01) != 0;
  if (load_eject) {
    config_.tray = start ? Tray::kClosedEmpty : Tray::kOpen;
  }
  return Good();
}

VirtualDrive::Result VirtualDrive::ModeSense(const Cdb& cdb, std::uint8_t* data,
                                             std::uint32_t length) {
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
  reply[5] = static_cast<std::uint8_t>((open ? 0x01 : 0x00) | (present ? 0x02 : 0x00));
  return DataIn(reply, std::min<std::uint32_t>(allocation, 8), data, length);
}

VirtualDrive::Result VirtualDrive::Vendor(const Cdb& cdb, std::uint8_t* data,
                                          std::uint32_t length) {
  const std::uint8_t page = cdb[2];
  const std::uint8_t function = cdb[5];
  if (page == 0x33 && function == 0x10) {  // firmware window
    const std::uint32_t wanted = Be16(cdb, 8);
    if (firmware_window_.empty()) {
      std::vector<std::uint8_t> zeros(wanted, 0);
      return DataIn(zeros.data(), wanted, data, length);
    }
    return DataIn(firmware_window_.data(),
                  std::min<std::uint32_t>(wanted, static_cast<std::uint32_t>(firmware_window_.size())),
                  data, length);
  }
  return CheckCondition(kInvalidOpcode);
}

}  // namespace rendalo::sim
