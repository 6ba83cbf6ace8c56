/*
 * Simulates the host side of drive access: drive letters lead to drive models through pass-through
 * ioctls on opened handles, and ASPI addresses lead to them through a loaded virtual library whose
 * exec requests complete through events. Open maps a device path to a drive and hands out a
 * handle; Control checks the pass-through block as the system would, runs the command and copies
 * status, transfer length and sense back. AspiSend dispatches type queries, exec requests and
 * aborts; an exec request either finishes at once or waits in pending_ until Wait on its event
 * runs it. Calls are recorded only while record_calls_ is set.
 */
#include "sim/virtual_host.h"

#include <cstring>

namespace rendalo::sim {

using namespace rendalo::platform;

namespace {

constexpr std::uint32_t kInvalidFunction = 1;
constexpr std::uint32_t kMessageNotFound = 317;

// Letter of "X:\" or "\\.\X:", upper-cased; 0 when the text is neither.
char LetterOfRoot(const char* root) {
  if (root == nullptr || std::strlen(root) != 3 || root[1] != ':' || root[2] != '\\') return 0;
  const char c = root[0];
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char LetterOfDevice(const char* path) {
  if (path == nullptr || std::strlen(path) != 6 || std::strncmp(path, "\\\\.\\", 4) != 0 ||
      path[5] != ':') {
    return 0;
  }
  const char c = path[4];
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

// The loaded virtual WNASPI32.DLL.
class VirtualHost::Aspi : public AspiLibrary {
 public:
  // Library instances are counted on the host while they live, and destruction takes the count
  // back down.
  explicit Aspi(VirtualHost& host) : host_(host) { ++host_.aspi_loaded_; }
  ~Aspi() override { --host_.aspi_loaded_; }

  // Every entry point exists unless its name was put in missing_entry_points_.
  bool HasEntryPoint(const char* name) const override {
    return host_.missing_entry_points_.count(name) == 0;
  }
  std::uint32_t GetASPI32SupportInfo() override { return host_.AspiSupportInfo(); }
  std::uint32_t SendASPI32Command(void* srb) override { return host_.AspiSend(srb); }

 private:
  VirtualHost& host_;
};

// Texts that Format looks up; any other code has no text until SetErrorText adds one.
VirtualHost::VirtualHost(VirtualClock& clock) : clock_(clock) {
  SetErrorText(error::kFileNotFound, "The system cannot find the file specified.\r\n");
  SetErrorText(error::kInvalidHandle, "The handle is invalid.\r\n");
  SetErrorText(error::kAccessDenied, "Access is denied.\r\n");
  SetErrorText(error::kNotReady, "The device is not ready.\r\n");
  SetErrorText(error::kGenFailure, "A device attached to the system is not functioning.\r\n");
  SetErrorText(error::kInvalidParameter, "The parameter is incorrect.\r\n");
  SetErrorText(error::kDeviceNotConnected, "The device is not connected.\r\n");
}

VirtualHost::~VirtualHost() = default;

// This one object plays five of the system roles; only the clock and the message boxes come from
// elsewhere.
DriveHost VirtualHost::Host(MessageBoxes& boxes) {
  return DriveHost{*this, *this, *this, *this, *this, clock_, boxes};
}

VirtualDrive& VirtualHost::AddLetterDrive(char letter, const DriveConfig& config) {
  auto drive = std::make_unique<VirtualDrive>(config, clock_);
  VirtualDrive& added = *drive;
  AttachLetterDrive(letter, std::move(drive));
  return added;
}

DriveModel& VirtualHost::AttachLetterDrive(char letter, std::unique_ptr<DriveModel> drive) {
  // Attaching a drive always sets the letter's type to CD-ROM, replacing an earlier SetDriveType.
  drive_types_[letter] = kDriveCdrom;
  auto& slot = letter_drives_[letter];
  // Handles already open on the letter reach the new drive: the old one is destroyed
  // here and must not be reached through them.
  for (auto& [handle, open] : open_devices_) {
    if (slot != nullptr && open == slot.get()) open = drive.get();
  }
  // Assigning to the slot destroys any previous drive, which is why the handles were moved over
  // first.
  slot = std::move(drive);
  return *slot;
}

void VirtualHost::SetDriveType(char letter, std::uint32_t type) { drive_types_[letter] = type; }

void VirtualHost::SetOpenError(char letter, std::uint32_t error, const std::string& note) {
  open_errors_[letter] = error;
  // An empty note keeps whatever note the letter had before.
  if (!note.empty()) open_notes_[letter] = note;
}

std::string VirtualHost::OpenFailureNote(const char* path) {
  const char letter = LetterOfDevice(path);
  const auto note = open_notes_.find(letter);
  // A note is reported only while an open error is also set for the letter.
  return note != open_notes_.end() && open_errors_.count(letter) != 0 ? note->second : std::string();
}

VirtualDrive& VirtualHost::AddAspiDrive(int adapter, int target, int lun, const DriveConfig& config) {
  auto drive = std::make_unique<VirtualDrive>(config, clock_);
  VirtualDrive& added = *drive;
  AttachAspiDrive(adapter, target, lun, std::move(drive));
  return added;
}

DriveModel& VirtualHost::AttachAspiDrive(int adapter, int target, int lun,
                                         std::unique_ptr<DriveModel> drive) {
  AspiDevice& device = aspi_devices_[{adapter, target, lun}];
  device.type = kDtypeCdrom;
  device.drive = std::move(drive);
  // The adapter count grows to cover the highest adapter attached and never shrinks.
  if (adapter >= adapter_count_) adapter_count_ = adapter + 1;
  return *device.drive;
}

void VirtualHost::AddAspiDevice(int adapter, int target, int lun, std::uint8_t device_type) {
  AspiDevice& device = aspi_devices_[{adapter, target, lun}];
  device.type = device_type;
  // A device with no drive model answers type queries, but its exec requests fail with
  // kSsNoDevice.
  device.drive.reset();
  if (adapter >= adapter_count_) adapter_count_ = adapter + 1;
}

void VirtualHost::SetDeviceTypeQueryStuck(int adapter, int target, int lun) {
  aspi_devices_[{adapter, target, lun}].stuck_query = true;
}

void VirtualHost::SetDeviceTypeQueryStatus(int adapter, int target, int lun, std::uint8_t status) {
  aspi_devices_[{adapter, target, lun}].query_status = status;
}

// nullptr when the letter has no drive or its model is not a VirtualDrive.
VirtualDrive* VirtualHost::LetterDrive(char letter) {
  return dynamic_cast<VirtualDrive*>(LetterDriveModel(letter));
}

VirtualDrive* VirtualHost::AspiDrive(int adapter, int target, int lun) {
  return dynamic_cast<VirtualDrive*>(AspiDriveModel(adapter, target, lun));
}

DriveModel* VirtualHost::LetterDriveModel(char letter) {
  auto it = letter_drives_.find(letter);
  return it == letter_drives_.end() ? nullptr : it->second.get();
}

DriveModel* VirtualHost::AspiDriveModel(int adapter, int target, int lun) {
  auto it = aspi_devices_.find({adapter, target, lun});
  return it == aspi_devices_.end() ? nullptr : it->second.drive.get();
}

// Clears the host's call records and each drive's command record, but not the opened paths or
// library loads.
void VirtualHost::ForgetCalls() {
  pass_through_calls_.clear();
  aspi_calls_.clear();
  for (auto& [letter, drive] : letter_drives_) drive->ForgetCommands();
  for (auto& [address, device] : aspi_devices_) {
    if (device.drive) device.drive->ForgetCommands();
  }
}

// Too small a buffer is left untouched and gets the needed size with the terminator; otherwise the
// length without it, e.g. a 10-character directory with size 10 returns 11, with size 11 returns
// 10.
std::uint32_t VirtualHost::SystemDirectory(char* buf, std::uint32_t size) {
  const auto needed = static_cast<std::uint32_t>(system_directory_.size() + 1);
  if (needed > size) return needed;
  std::memcpy(buf, system_directory_.c_str(), needed);
  return needed - 1;
}

std::unique_ptr<AspiLibrary> VirtualHost::LoadAspiLibrary(const std::string& path) {
  library_loads_.push_back(path);
  // Every attempt is logged first; loading succeeds only for exactly the system directory plus
  // \WNASPI32.DLL, compared case-sensitively.
  if (!aspi_present_ || path != system_directory_ + "\\WNASPI32.DLL") return nullptr;
  return std::make_unique<Aspi>(*this);
}

// --- Pass-through path ---------------------------------------------------------------

std::uint32_t VirtualHost::DriveType(const char* root) {
  const char letter = LetterOfRoot(root);
  auto it = drive_types_.find(letter);
  // Malformed roots and unknown letters both report kDriveNoRootDir.
  return it == drive_types_.end() ? kDriveNoRootDir : it->second;
}

OsHandle VirtualHost::Open(const char* path, std::uint32_t* error) {
  // Every attempt is logged, a null path as an empty string.
  opened_paths_.push_back(path ? path : "");
  const char letter = LetterOfDevice(path);
  // An open error configured for the letter wins, then a gone drive, then success; with no drive
  // and no error the open fails with kFileNotFound, and only failures set last_error_.
  std::uint32_t failure = error::kFileNotFound;
  auto err = open_errors_.find(letter);
  DriveModel* drive = LetterDriveModel(letter);
  if (err != open_errors_.end()) {
    failure = err->second;
  } else if (drive != nullptr && drive->Gone()) {
    failure = error::kDeviceNotConnected;
  } else if (drive != nullptr) {
    const OsHandle handle = NewHandle();
    open_devices_[handle] = drive;
    if (error) *error = error::kSuccess;
    return handle;
  }
  if (error) *error = failure;
  last_error_ = failure;
  return kInvalidHandle;
}

std::uint32_t VirtualHost::Control(OsHandle handle, std::uint32_t code, void* in,
                                   std::uint32_t in_size, void* out, std::uint32_t out_size,
                                   std::uint32_t* returned) {
  // Recorded before any check, so calls on unknown handles or with other codes appear too; the
  // block is copied only when the input holds a whole one.
  if (record_calls_) {
    PassThroughCall& call = pass_through_calls_.emplace_back();
    call.handle = handle;
    call.code = code;
    call.in_size = in_size;
    call.out_size = out_size;
    if (in != nullptr && in_size >= sizeof(PassThroughBlock)) {
      std::memcpy(&call.block, in, sizeof(PassThroughBlock));
    }
  }

  auto it = open_devices_.find(handle);
  if (it == open_devices_.end()) return error::kInvalidHandle;
  if (code != kIoctlScsiPassThroughDirect) return kInvalidFunction;
  // The checks the system makes before it passes a request on.
  if (in == nullptr || out == nullptr || in_size < sizeof(ScsiPassThroughDirect)) {
    return error::kInvalidParameter;
  }
  auto& sptd = *static_cast<ScsiPassThroughDirect*>(in);
  // Sense is later written into out at SenseInfoOffset, so offset plus length must fit out_size; a
  // DataIn above unspecified is rejected.
  if (sptd.Length != sizeof(ScsiPassThroughDirect) || sptd.CdbLength > 16 ||
      sptd.SenseInfoOffset + sptd.SenseInfoLength > out_size ||
      (sptd.DataTransferLength > 0 && sptd.DataBuffer == nullptr) ||
      sptd.DataIn > kScsiIoctlDataUnspecified) {
    return error::kInvalidParameter;
  }

  // The ioctl direction becomes the ASPI code the drive expects: 8 in, 16 out, otherwise 0.
  std::uint8_t direction = 0;
  if (sptd.DataIn == kScsiIoctlDataIn) direction = 8;
  if (sptd.DataIn == kScsiIoctlDataOut) direction = 16;
  Cdb cdb{};
  // cdb.size() bytes are copied regardless of CdbLength.
  std::memcpy(cdb.data(), sptd.Cdb, cdb.size());
  DriveModel::Result result = it->second->Execute(
      cdb, static_cast<std::uint8_t*>(sptd.DataBuffer), sptd.DataTransferLength, direction);

  switch (result.delivery) {
    case DriveModel::Delivery::kNotDelivered:
      return result.error;
    // The time-out is in seconds, e.g. 20 adds 20000 ms to the clock, and nothing is written back
    // to the block.
    case DriveModel::Delivery::kHang:
      // The system gives up after the request's own time-out.
      clock_.Advance(std::uint64_t{sptd.TimeOutValue} * 1000);
      return error::kSemTimeout;
    case DriveModel::Delivery::kDelivered:
    case DriveModel::Delivery::kDeliveredWithError:
      break;
  }
  sptd.ScsiStatus = result.status;
  // Only data-in commands have their transfer length replaced by what the drive returned.
  if (sptd.DataIn == kScsiIoctlDataIn) sptd.DataTransferLength = result.transferred;
  if (result.has_sense) {
    // Sense is cut to SenseInfoLength when the drive returned more.
    const std::uint32_t count =
        std::min<std::uint32_t>(sptd.SenseInfoLength, static_cast<std::uint32_t>(result.sense.size()));
    std::memcpy(static_cast<std::uint8_t*>(out) + sptd.SenseInfoOffset, result.sense.data(), count);
  }
  // returned always reports the whole output size, not the sense bytes actually written.
  if (returned) *returned = out_size;
  // With kDeliveredWithError the block is filled in as usual, yet the call still fails with the
  // fault's error.
  return result.delivery == DriveModel::Delivery::kDeliveredWithError ? result.error
                                                                        : error::kSuccess;
}

// The handle leaves devices, events and pending ASPI requests alike; an unknown handle changes
// nothing.
void VirtualHost::Close(OsHandle handle) {
  open_devices_.erase(handle);
  open_events_.erase(handle);
  pending_.erase(handle);
}

// Device and event handles come from this one counter stepping by 4, so no two live handles are
// equal.
OsHandle VirtualHost::NewHandle() {
  const OsHandle handle = next_handle_;
  next_handle_ += 4;
  return handle;
}

// --- Events ----------------------------------------------------------------------------

OsHandle VirtualHost::Create() {
  // A configured creation failure returns kNoHandle; a new event starts unsignalled.
  if (event_creation_fails_) return kNoHandle;
  const OsHandle handle = NewHandle();
  open_events_[handle] = false;
  return handle;
}

WaitResult VirtualHost::Wait(OsHandle event, std::uint32_t ms) {
  auto it = open_events_.find(event);
  if (it == open_events_.end()) return WaitResult::kFailed;
  // A failing wait is spent only on an event with a pending request, and that request stays
  // pending.
  if (failing_waits_ > 0 && pending_.count(event) > 0) {
    --failing_waits_;
    return WaitResult::kFailed;
  }
  auto pending = pending_.find(event);
  if (pending != pending_.end()) {
    // A hung request never finishes, so each wait on it uses up its whole time.
    if (pending->second.hang) {
      clock_.Advance(ms);
      return WaitResult::kTimeout;
    }
    SrbExecScsiCmd* srb = pending->second.srb;
    pending_.erase(pending);
    // The request runs on this first wait rather than at send time; the event is signalled unless
    // FinishExec queued it again as hung.
    FinishExec(*srb);
    if (pending_.count(event) == 0) open_events_[event] = true;
  }
  // Nothing here resets a signalled event, so later waits on it return at once.
  if (open_events_[event]) return WaitResult::kSignalled;
  clock_.Advance(ms);
  return WaitResult::kTimeout;
}

// --- ASPI ------------------------------------------------------------------------------

std::uint32_t VirtualHost::AspiSupportInfo() {
  // kSsComp goes in bits 8 to 15 and the adapter count, cut to 8 bits, in the low byte.
  return (std::uint32_t{kSsComp} << 8) | static_cast<std::uint8_t>(adapter_count_);
}

std::uint32_t VirtualHost::AspiSend(void* request) {
  auto* header = static_cast<std::uint8_t*>(request);
  AspiCall call;
  call.command = header[0];
  call.request = request;
  switch (call.command) {
    case kScGetDevType: {
      auto& gdev = *static_cast<SrbGdevBlock*>(request);
      call.gdev = gdev;
      if (record_calls_) aspi_calls_.push_back(call);
      // The adapter check comes first; entries made only by SetDeviceTypeQueryStuck or
      // SetDeviceTypeQueryStatus do not raise adapter_count_, so their adapter may still report
      // 0x81.
      auto it = aspi_devices_.find({gdev.SRB_HaId, gdev.SRB_Target, gdev.SRB_Lun});
      if (gdev.SRB_HaId >= adapter_count_) {
        gdev.SRB_Status = 0x81;  // invalid host adapter
      } else if (it == aspi_devices_.end() ||
                 (it->second.drive && it->second.drive->Gone())) {
        gdev.SRB_Status = kSsNoDevice;
      } else if (it->second.stuck_query) {
        gdev.SRB_Status = kSsPending;
      } else {
        gdev.SRB_DeviceType = it->second.type;
        // A configured query status replaces kSsComp, but the device type is still filled in.
        gdev.SRB_Status = it->second.query_status.value_or(kSsComp);
      }
      return gdev.SRB_Status;
    }
    case kScExecScsiCmd: {
      auto& srb = *static_cast<SrbExecScsiCmd*>(request);
      if (record_calls_) {
        call.exec = srb;
        aspi_calls_.push_back(call);
      }
      // completion_ decides whether the request finishes inside this call or on the next Wait of
      // its event.
      AspiExec(srb, completion_ == AspiCompletion::kImmediate);
      return srb.SRB_Status;
    }
    case kScAbortSrb: {
      auto& abort = *static_cast<SrbAbort*>(request);
      call.abort = abort;
      if (record_calls_) aspi_calls_.push_back(call);
      // The matched request is marked aborted and leaves pending_, so it never runs; the abort
      // itself reports success even when nothing matched.
      for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->second.srb == abort.SRB_ToAbort) {
          it->second.srb->SRB_Status = kSsAborted;
          pending_.erase(it);
          break;
        }
      }
      abort.SRB_Status = kSsComp;
      return kSsComp;
    }
    default:
      if (record_calls_) aspi_calls_.push_back(call);
      // The status of an unknown command is written into byte 1 of the request header and
      // returned.
      header[1] = 0x80;  // invalid request
      return header[1];
  }
}

void VirtualHost::AspiExec(SrbExecScsiCmd& srb, bool complete_now) {
  // A request must ask for event notification with an event from Create; otherwise kSsErr, or
  // kSsNoDevice when no drive is at the address, which takes precedence.
  const OsHandle event = PostProcToEvent(srb.SRB_PostProc);
  DriveModel* drive = AspiDriveModel(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun);
  if (drive == nullptr || (srb.SRB_Flags & kSrbEventNotify) == 0 ||
      open_events_.find(event) == open_events_.end()) {
    srb.SRB_Status = drive == nullptr ? kSsNoDevice : kSsErr;
    return;
  }
  srb.SRB_Status = kSsPending;
  if (complete_now) {
    FinishExec(srb);
    // Signalled at once unless the drive hung and FinishExec put the request in pending_.
    if (pending_.count(event) == 0) open_events_[event] = true;
    return;
  }
  // Only a pointer to the caller's request is kept, so it must stay alive until a Wait finishes
  // it; a second request on the same event replaces the first.
  pending_[event] = Pending{&srb, false};
}

void VirtualHost::FinishExec(SrbExecScsiCmd& srb) {
  DriveModel* drive = AspiDriveModel(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun);
  // The flag's direction bits are passed on as they are, as the drive's direction code.
  std::uint8_t direction = srb.SRB_Flags & (kSrbDirIn | kSrbDirOut);
  Cdb cdb{};
  std::memcpy(cdb.data(), srb.CDBByte, cdb.size());
  DriveModel::Result result = drive->Execute(cdb, srb.SRB_BufPointer, srb.SRB_BufLen, direction);
  switch (result.delivery) {
    case DriveModel::Delivery::kHang: {
      srb.SRB_Status = kSsPending;
      pending_[PostProcToEvent(srb.SRB_PostProc)] = Pending{&srb, true};
      return;
    }
    case DriveModel::Delivery::kNotDelivered:
      // An undelivered command appears as a selection time-out at the adapter, with no target
      // status.
      srb.SRB_HaStat = kHaStatSelectionTimeout;
      srb.SRB_TargStat = 0;
      srb.SRB_Status = kSsErr;
      return;
    case DriveModel::Delivery::kDelivered:
    case DriveModel::Delivery::kDeliveredWithError:
      break;
  }
  srb.SRB_HaStat = 0;
  srb.SRB_TargStat = result.status;
  // The layer writes the sense area only when the drive reported sense data.
  if (result.has_sense) {
    // Sense is capped by both SRB_SenseLen and the size of SenseArea.
    const std::uint32_t count = std::min<std::uint32_t>(srb.SRB_SenseLen, sizeof srb.SenseArea);
    std::memcpy(srb.SenseArea, result.sense.data(), count);
  }
  // Any non-zero target status, such as CHECK CONDITION, ends as kSsErr with the sense already
  // copied.
  srb.SRB_Status = result.status == 0 ? kSsComp : kSsErr;
}

// --- Error texts -------------------------------------------------------------------------

std::uint32_t VirtualHost::Format(std::uint32_t code, char* buf, std::uint32_t size) {
  // Failures return 0 and set last_error_; success returns the length without the terminator, e.g.
  // "The device is not ready.\r\n" returns 26 and needs a buffer of 27.
  auto it = error_texts_.find(code);
  if (it == error_texts_.end()) {
    last_error_ = kMessageNotFound;
    return 0;
  }
  if (it->second.size() + 1 > size) {
    last_error_ = error::kInsufficientBuffer;
    return 0;
  }
  std::memcpy(buf, it->second.c_str(), it->second.size() + 1);
  return static_cast<std::uint32_t>(it->second.size());
}

}  // namespace rendalo::sim
