// VirtualDrive: a stateful model of one optical drive, answering 12-byte command blocks
// as a drive on an ATAPI bus would: identity (INQUIRY), capabilities (MODE SENSE page
// 2Ah) by kind, a tray, fixed-format sense for every failure, media events, and faults
// that a test injects per command. Unknown commands are refused with CHECK CONDITION
// 5/20/00. It never reads or writes a data buffer beyond the length it is given.
//
// With a disc image in the tray it serves the disc's blocks (READ CAPACITY, READ(10)), so
// that a kernel can mount it.
//
// It also answers the maker's vendor commands (frame 5A 00 <page> 56 45 <function>):
// firmware memory of eight 64 KiB regions that the updater stages segment by segment and
// commits with a checksummed trigger, after which the drive reboots into the new
// firmware; two read dialects by kind; a region descriptor and 128-byte region writes;
// and a firmware window that may carry a design marker. Quirks make it take every branch
// the updater has for a trigger. No command block, however hostile, makes it index its
// firmware memory out of range.
//
// The drive knows nothing of host paths: the virtual host puts it behind a drive letter
// (pass-through) or an ASPI address and turns its Result into what that path reports
// (see DriveModel).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/drive_model.h"
#include "sim/virtual_clock.h"

namespace rendalo::sim {

enum class DriveKind { kDvdRom, kCdRw, kCombo, kDvdWriter };
enum class Tray { kOpen, kClosedEmpty, kClosedWithDisc };

struct Sense {
  std::uint8_t key = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  friend bool operator==(const Sense&, const Sense&) = default;
};

// How a drive treats the trigger that ends a firmware transfer.
enum class TriggerQuirk {
  kNone,
  kFirstTriggerRefused,           // first trigger: 5/24/00, nothing committed; later ones work
  kRetryParameterLengthError,     // first: 5/24/00; second: 5/1A/00; then only code F0h+n commits
  kMediumNotPresentAfterTrigger,  // commits, then reports 2/3A/00 (not 2/04/01) while rebooting
  kNeverComesBack,                // commits, then stays busy (2/04/01) for good
};

// Which design marker the firmware window carries (UTF-16LE text at kWindowMarkerOffset).
enum class WindowMarker { kNone, kOdd /* "Dornvex ODD" */, kDesign /* "Dornvex Design" */ };

// The reply of ReadAreaDescriptor: signature, segment, start and length of a region.
struct RegionDescriptor {
  std::uint8_t signature0 = 0x55;
  std::uint8_t signature1 = 0xDD;
  std::uint8_t segment = 0;
  std::uint16_t start = 0;
  std::uint16_t length = 0;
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
  std::uint32_t reboot_ms = 8000;  // busy time after a committed trigger
  TriggerQuirk trigger_quirk = TriggerQuirk::kNone;
  WindowMarker window_marker = WindowMarker::kNone;
  std::optional<RegionDescriptor> region;  // none: ReadAreaDescriptor answers 5/24/00
  // The data of the disc, in blocks of kDiscBlockSize bytes (a partial last block is not
  // readable). With data, READ CAPACITY and READ(10) serve it while the tray holds the
  // disc; without, the drive knows neither command.
  std::vector<std::uint8_t> disc;
};

inline constexpr std::uint32_t kDiscBlockSize = 2048;

// Builds the standard INQUIRY data (96 bytes) of a configuration.
std::vector<std::uint8_t> MakeInquiryData(const DriveConfig& config);

// The firmware window a drive with this marker answers: 65534 firmware-like bytes with
// the marker, if any, at kWindowMarkerOffset. The bytes hold near misses (the marker text
// in 8-bit characters, a UTF-16LE text one character short) but never a marker otherwise.
inline constexpr std::size_t kFirmwareWindowSize = 65534;
inline constexpr std::size_t kWindowMarkerOffset = 0x1235;
std::vector<std::uint8_t> MakeFirmwareWindow(WindowMarker marker);

// The UTF-16LE form of a text: each character's code followed by 00h.
std::vector<std::uint8_t> Utf16Le(const std::string& text);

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
    kPowerLoss,           // power fails during this command: the segments staged so far
                          // and half of the one it carries land in firmware memory, and
                          // the drive is gone from then on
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

class VirtualDrive : public DriveModel {
 public:
  struct Command {
    Cdb cdb{};
    std::uint32_t length = 0;
    std::uint8_t direction = 0;
    std::uint8_t status = 0;
    Delivery delivery = Delivery::kDelivered;
    std::vector<std::uint8_t> data;  // the bytes of a DirOut command, when recording
  };

  // Firmware memory: kRegions regions of kRegionSize bytes. Region 1 holds a 16-byte
  // area of the drive's own (serial and calibration bytes) that a commit never replaces.
  //
  // The transfer: WriteFirmwareBlock mode 5, block b < 8 stages segment b (memory is not
  // touched). The trigger, block E0h+n or F0h+n with 128 bytes and mode 4 or 5, needs
  // segments 0..n-1 all staged and their bytes (less the drive's own area) to sum to its
  // parameter; otherwise 5/26/00 and nothing changes. A commit erases each of those
  // regions, writes the staged bytes from its start (zero after them, the drive's own
  // area kept), takes the identity from the new region 0, is busy for reboot_ms and then
  // reports 6/29/00 once. A block announcing more bytes than the host sends: 5/1A/00.
  static constexpr std::size_t kRegionSize = 65536;
  static constexpr std::size_t kRegions = 8;
  static constexpr std::size_t kPrivateRegion = 1;
  static constexpr std::size_t kPrivateOffset = 0xE000;
  static constexpr std::size_t kPrivateSize = 16;

  VirtualDrive(const DriveConfig& config, VirtualClock& clock);
  ~VirtualDrive() override;

  // Runs one command. direction uses the ASPI codes (0 none, 8 in, 16 out).
  Result Execute(const Cdb& cdb, std::uint8_t* data, std::uint32_t length,
                 std::uint8_t direction) override;

  // Configuration and faults.
  void AddFault(const Fault& fault) { faults_.push_back(fault); }
  void ClearFaults() { faults_.clear(); }
  void SetTray(Tray tray) { config_.tray = tray; }
  void SetBusyFor(std::uint32_t ms);
  // A pending unit attention (6/29/00, a reset) answers the next command other than
  // INQUIRY and REQUEST SENSE, once.
  void SetUnitAttention(bool pending) {
    unit_attention_ = pending ? std::optional<Sense>(Sense{0x06, 0x29, 0x00}) : std::nullopt;
  }
  // The medium changes (a disc put in or taken out, the tray moved): the tray takes the
  // new state and the next command other than INQUIRY and REQUEST SENSE is answered
  // once with the unit attention 6/28/00 (medium may have changed), as a drive does.
  void ChangeMedium(Tray tray) {
    config_.tray = tray;
    unit_attention_ = Sense{0x06, 0x28, 0x00};
  }
  void SetFirmwareWindow(std::vector<std::uint8_t> window) { firmware_window_ = std::move(window); }
  void Vanish() { gone_ = true; }
  // Replaces the firmware memory: image bytes from region 0 on (at most all eight
  // regions), zero after them. The identity stays as it is until a commit.
  void LoadFirmware(std::span<const std::uint8_t> image);
  // Keeps the bytes of every DirOut command in Commands() from now on.
  void SetRecordOutData(bool record) { record_out_data_ = record; }
  // Whether Commands() keeps every command (the default). A harness that judges the drive
  // by other means switches it off, so the record does not grow by thousands per update.
  void SetRecordCommands(bool record) { record_commands_ = record; }

  // Observation. Config() carries the current identity, which a commit replaces.
  const DriveConfig& Config() const { return config_; }
  // Vendor 8 and product 16, blank-padded: what INQUIRY answers in bytes 8 to 31.
  std::string IdentityText() const;
  std::span<const std::uint8_t> FirmwareMemory() const { return memory_; }
  // 16-bit byte sum of the first lengths[i] bytes of region i (what verification computes).
  std::uint16_t FirmwareSum(std::span<const std::uint16_t> lengths) const;
  int Commits() const { return commits_; }
  // Triggers that committed nothing: quirk refusals and checksum mismatches alike.
  int RefusedTriggers() const { return refused_triggers_; }
  Tray TrayState() const { return config_.tray; }
  bool Gone() const override { return gone_; }
  const std::vector<Command>& Commands() const { return commands_; }
  void ForgetCommands() override { commands_.clear(); }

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
  Result ReadCapacity(std::uint8_t* data, std::uint32_t length);
  Result ReadDisc(const Cdb& cdb, std::uint8_t* data, std::uint32_t length);
  Result Vendor(const Cdb& cdb, std::uint8_t* data, std::uint32_t length);
  Result WriteFirmwareBlock(const Cdb& cdb, const std::uint8_t* data, std::uint32_t length);
  Result Trigger(const Cdb& cdb, std::uint32_t segments);
  Result ReadFirmwareChunk(std::uint32_t region, std::uint32_t offset, std::uint8_t* data,
                           std::uint32_t length);
  Result ReadAreaDescriptor(std::uint8_t* data, std::uint32_t length);
  Result WriteFirmwareChunk(const Cdb& cdb, const std::uint8_t* data, std::uint32_t length);
  Result ReadFirmwareWindow(const Cdb& cdb, std::uint8_t* data, std::uint32_t length);

  std::uint8_t* Region(std::size_t region) { return memory_.data() + region * kRegionSize; }
  void WriteRegion(std::size_t region, const std::uint8_t* bytes, std::size_t count);
  void CommitStaged(std::uint32_t segments);
  void LosePower(const Cdb& cdb, const std::uint8_t* data, std::uint32_t length);
  void TakeIdentityFromFirmware();
  void FinishReboot();

  DriveConfig config_;
  VirtualClock& clock_;
  std::vector<Fault> faults_;
  std::vector<Command> commands_;
  std::vector<std::uint8_t> firmware_window_;
  std::vector<std::uint8_t> memory_;
  // Segments sent with WriteFirmwareBlock since the last commit, waiting for the trigger.
  std::array<std::optional<std::vector<std::uint8_t>>, kRegions> staged_;
  int commits_ = 0;
  int refused_triggers_ = 0;
  int trigger_attempts_ = 0;  // triggers seen since the last commit, for the quirks
  bool record_out_data_ = false;
  bool record_commands_ = true;
  bool rebooting_ = false;  // a commit's reboot: a unit attention follows it
  Sense busy_sense_{0x02, 0x04, 0x01};
  std::uint64_t busy_until_ms_ = 0;
  std::optional<Sense> unit_attention_;
  bool gone_ = false;
  Sense deferred_sense_;  // sense of the last command that ended in CHECK CONDITION
};

}  // namespace rendalo::sim
