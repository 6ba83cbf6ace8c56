// VirtualDrive: a stateful model of one optical drive, answering 12-byte command blocks
// as a drive on an ATAPI bus would: identity (INQUIRY), capabilities (MODE SENSE page
// 2Ah) by kind, a tray, fixed-format sense for every failure, media events, and faults
// that a test injects per command. Unknown commands are refused with CHECK CONDITION
// 5/20/00. It never reads or writes a data buffer beyond the length it is given.
//
// The drive knows nothing of host paths: the virtual host puts it behind a drive letter
// (pass-through) or an ASPI address and turns its Result into what that path reports.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/virtual_clock.h"

namespace rendalo::sim {

using Cdb = std::array<std::uint8_t, 12>;

enum class DriveKind { kDvdRom, kCdRw, kCombo, kDvdWriter };
enum class Tray { kOpen, kClosedEmpty, kClosedWithDisc };

struct Sense {
  std::uint8_t key = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  friend bool operator==(const Sense&, const Sense&) = default;
};

struct DriveConfig {
  DriveKind kind = DriveKind::kDvdWriter;
  std::string vendor = "VELK";        // padded with blanks to 8
  std::string product = "QZT-0108A";  // padded with blanks to 16
  std::string revision = "1.00";      // padded with blanks to 4
  std::uint8_t inquiry_byte38 = 'W';
  std::uint8_t inquiry_byte39 = 'A';
  std::uint8_t additional_length = 0x1F;  // INQUIRY byte 4
  Tray tray = Tray::kClosedEmpty;
};

// Builds the standard INQUIRY data (96 bytes) of a configuration.
std::vector<std::uint8_t> MakeInquiryData(const DriveConfig& config);

// Which commands a fault applies to.
using CommandMatch = std::function<bool(const Cdb&)>;
CommandMatch AnyCommand();
CommandMatch Opcode(std::uint8_t opcode);
CommandMatch VendorCommand(std::uint8_t page, std::uint8_t function);

struct Fault {
  enum class Kind {
    kStatus,              // answers with `status` and no sense
    kSense,               // CHECK CONDITION with `sense`
    kTransport,           // the request never reaches the drive: host error `error`
    kDeliveredWithError,  // the drive runs it, but the host call reports `error`
    kBusy,                // the drive turns busy (2/04/01) for `busy_ms`, from this command on
    kVanish,              // the drive is gone from this command on
    kHang,                // the request never completes
  };
  CommandMatch match = AnyCommand();
  Kind kind = Kind::kSense;
  std::uint8_t status = 0;
  Sense sense;
  std::uint32_t error = 0;
  std::uint32_t busy_ms = 0;
  int skip = 0;   // matching commands let through before it fires
  int times = 1;  // how often it fires; -1: every time
};

class VirtualDrive {
 public:
  enum class Delivery { kDelivered, kNotDelivered, kDeliveredWithError, kHang };

  struct Result {
    Delivery delivery = Delivery::kDelivered;
    std::uint8_t status = 0;  // SCSI status: 0 GOOD, 2 CHECK CONDITION, ...
    bool has_sense = false;
    std::array<std::uint8_t, 18> sense{};  // fixed format
    std::uint32_t error = 0;               // host error for the two error deliveries
    std::uint32_t transferred = 0;
  };

  struct Command {
    Cdb cdb{};
    std::uint32_t length = 0;
    std::uint8_t direction = 0;
    std::uint8_t status = 0;
    Delivery delivery = Delivery::kDelivered;
  };

  VirtualDrive(const DriveConfig& config, VirtualClock& clock);

  // Runs one command. direction uses the ASPI codes (0 none, 8 in, 16 out).
  Result Execute(const Cdb& cdb, std::uint8_t* data, std::uint32_t length,
                 std::uint8_t direction);

  // Configuration and faults.
  void AddFault(const Fault& fault) { faults_.push_back(fault); }
  void ClearFaults() { faults_.clear(); }
  void SetTray(Tray tray) { config_.tray = tray; }
  void SetBusyFor(std::uint32_t ms);
  void SetUnitAttention(bool pending) { unit_attention_ = pending; }
  void SetFirmwareWindow(std::vector<std::uint8_t> window) { firmware_window_ = std::move(window); }
  void Vanish() { gone_ = true; }

  // Observation.
  const DriveConfig& Config() const { return config_; }
  Tray TrayState() const { return config_.tray; }
  bool Gone() const { return gone_; }
  const std::vector<Command>& Commands() const { return commands_; }
  void ForgetCommands() { commands_.clear(); }

 private:
  Result Run(const Cdb& cdb, std::uint8_t* data, std::uint32_t length, std::uint8_t direction);
  Result Good(std::uint32_t transferred = 0);
  Result CheckCondition(Sense sense);
  Result DataIn(const std::uint8_t* reply, std::uint32_t size, std::uint8_t* data,
                std::uint32_t length);
  bool Busy() const;
  Sense CurrentCondition() const;
  const Fault* TakeFault(const Cdb& cdb);

  Result Inquiry(const Cdb& cdb, std::uint8_t* data, std::uint32_t length);
  Result TestUnitReady();
  Result RequestSense(const Cdb& cdb, std::uint8_t* data, std::uint32_t length);
  Result StartStopUnit(const Cdb& cdb);
  Result ModeSense(const Cdb& cdb, std::uint8_t* data, std::uint32_t length);
  Result GetEventStatus(const Cdb& cdb, std::uint8_t* data, std::uint32_t length);
  Result Vendor(const Cdb& cdb, std::uint8_t* data, std::uint32_t length);

  DriveConfig config_;
  VirtualClock& clock_;
  std::vector<Fault> faults_;
  std::vector<Command> commands_;
  std::vector<std::uint8_t> firmware_window_;
  std::uint64_t busy_until_ms_ = 0;
  bool unit_attention_ = false;
  bool gone_ = false;
  Sense deferred_sense_;  // sense of the last command that ended in CHECK CONDITION
};

}  // namespace rendalo::sim
