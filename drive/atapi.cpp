/*
 * Sends fixed 12-byte command blocks to optical drives by one of two routes, chosen once at
 * construction: on the NT platform a pass-through control call on an opened device handle,
 * elsewhere an ASPI library loaded from the system directory. Construction picks the route, fills
 * drive_table_ by scanning drive letters or the ASPI bus, and selects entry 0. Every command
 * wrapper funnels into ExecuteCommand, which goes to whichever route was chosen and addresses the
 * current handle or adapter/target/lun. Each route keeps its request block as a member, so
 * LastSense can read the sense bytes the last command left behind.
 */
#include "drive/atapi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace rendalo::drive {

using namespace rendalo::platform;

namespace {

// Any direction other than DirIn or DirOut, DirNone included, becomes the unspecified code, so
// no-data commands carry no transfer direction.
std::uint8_t PassThroughDataIn(std::uint8_t direction) {
  switch (direction) {
    case DirIn:
      return kScsiIoctlDataIn;
    case DirOut:
      return kScsiIoctlDataOut;
    default:
      return kScsiIoctlDataUnspecified;
  }
}

// Both the empty handle and the invalid one count as not open, so the destructor never passes
// either to Close.
bool IsOpen(OsHandle handle) { return handle != kNoHandle && handle != kInvalidHandle; }

}  // namespace

TAtapi::TAtapi(DriveHost& host) : host_(host) {
  CheckPlatform();
  // When ASPI is needed but cannot be loaded, construction ends here with no discovery and no
  // drive selected.
  if (!use_pass_through_ && !LoadAspi()) {
    return;
  }
  FindDrives();
  // Runs even when discovery found nothing, so the current address is then whatever entry 0 of the
  // table holds.
  SelectDrive(0);
}

TAtapi::~TAtapi() {
  // The query blocks abandoned during the bus scan are kept until now, after the library is
  // released, because the layer was still holding them.
  exec_request_.reset();
  aspi_library_.reset();
  abandoned_queries_.clear();
  if (IsOpen(last_opened_handle_)) {
    host_.devices.Close(last_opened_handle_);
  }
}

bool TAtapi::CheckPlatform() {
  // Only the NT platform id selects pass-through; every other id goes the ASPI way.
  use_pass_through_ = host_.system.PlatformId() == kPlatformWin32Nt;
  return use_pass_through_;
}

bool TAtapi::LoadAspi() {
  char system_dir[kSystemDirectoryChars] = {};
  const std::uint32_t dir_length = host_.system.SystemDirectory(system_dir, kSystemDirectoryChars);
  // A directory that does not fit the buffer is treated as a library that cannot be
  // loaded: the path would be cut short or missing.
  if (dir_length != 0 && dir_length < kSystemDirectoryChars) {
    const std::string path = std::string(system_dir) + "\\WNASPI32.DLL";
    aspi_library_ = host_.libraries.LoadAspiLibrary(path);
  }
  // A library without both entry points is as good as none.
  if (aspi_library_ && !(aspi_library_->HasEntryPoint("GetASPI32SupportInfo") &&
                         aspi_library_->HasEntryPoint("SendASPI32Command"))) {
    aspi_library_.reset();
  }
  if (!aspi_library_) {
    host_.boxes.Show("WNASPI32.DLL not found", "", kMbOk);
    return false;
  }
  // One execute block is allocated here and reused by every ASPI command; AbortRequest names this
  // same block as the request to abort.
  exec_request_ = std::make_unique<SrbExecScsiCmd>();
  return true;
}

std::uint8_t TAtapi::ExecuteCommand(const CommandBlock& cdb, std::uint8_t* buffer,
                                    std::uint32_t length, std::uint8_t direction) {
  return use_pass_through_ ? ExecutePassThrough(cdb, buffer, length, direction)
                           : ExecuteAspi(cdb, buffer, length, direction);
}

std::uint8_t TAtapi::ExecutePassThrough(const CommandBlock& cdb, std::uint8_t* buffer,
                                        std::uint32_t length, std::uint8_t direction) {
  // The block is a member, not a local, so the sense bytes stay readable by LastSense after
  // return; it is zeroed first so no field of the previous command carries over.
  PassThroughBlock& block = pass_through_request_;
  block = PassThroughBlock{};
  block.sptd.Length = kPassThroughLength;
  block.sptd.CdbLength = 12;
  block.sptd.SenseInfoLength = 24;
  block.sptd.DataIn = PassThroughDataIn(direction);
  block.sptd.DataTransferLength = length;
  block.sptd.TimeOutValue = kPassThroughTimeoutSeconds;
  block.sptd.DataBuffer = buffer;
  block.sptd.SenseInfoOffset = kPassThroughSenseOffset;
  std::memcpy(block.sptd.Cdb, cdb.data(), cdb.size());

  std::uint32_t returned = 0;
  // The same block is both input and output, so the driver writes ScsiStatus and the sense bytes
  // back into it.
  const std::uint32_t error =
      host_.devices.Control(current_handle_, kIoctlScsiPassThroughDirect, &block,
                            kPassThroughBlockSize, &block, kPassThroughBlockSize, &returned);
  // A semaphore time-out or an I/O device error still delivers the drive's status.
  if (error != error::kSuccess && error != error::kSemTimeout && error != error::kIoDevice) {
    ShowSystemError(error);
    return 0;
  }
  // A drive status of 2 (CHECK CONDITION) is returned as 2, while GOOD (0) becomes 1, which keeps
  // 0 free to mean that the control call itself failed.
  return block.sptd.ScsiStatus != 0 ? block.sptd.ScsiStatus : 1;
}

std::uint8_t TAtapi::ExecuteAspi(const CommandBlock& cdb, std::uint8_t* buffer,
                                 std::uint32_t length, std::uint8_t direction) {
  // Without a loaded library there is nobody to send the request to.
  if (!exec_request_ || !aspi_library_) {
    return kSsErr;
  }
  // Each ASPI command gets its own completion event, closed on every path once the request has
  // been sent; if no event can be made, nothing is sent.
  const OsHandle event = host_.events.Create();
  if (event == kNoHandle) {
    return kSsErr;
  }
  SrbExecScsiCmd& srb = *exec_request_;
  srb.SRB_Cmd = kScExecScsiCmd;
  srb.SRB_HaId = current_host_adapter_;
  // The direction value goes straight into the request flags, so callers must pass the ASPI
  // direction bits.
  srb.SRB_Flags = static_cast<std::uint8_t>(direction | kSrbEventNotify);
  srb.SRB_Target = current_target_;
  srb.SRB_Lun = current_lun_;
  srb.SRB_BufLen = length;
  srb.SRB_BufPointer = buffer;
  srb.SRB_SenseLen = kSenseLen;
  srb.SRB_CDBLen = 12;
  srb.SRB_PostProc = EventToPostProc(event);
  // The area is cleared first so that any bytes past the command stay zero.
  std::memset(srb.CDBByte, 0, sizeof srb.CDBByte);
  std::memcpy(srb.CDBByte, cdb.data(), cdb.size());

  aspi_library_->SendASPI32Command(&srb);
  // A status other than pending means the layer already finished or refused the request, so there
  // is nothing to wait for.
  if (srb.SRB_Status != kSsPending) {
    host_.events.Close(event);
    return srb.SRB_Status;
  }
  const WaitResult waited = host_.events.Wait(event, kAspiWaitMs);
  host_.events.Close(event);
  if (waited == WaitResult::kSignalled) {
    return srb.SRB_Status;
  }
  // After a wait that ends unsignalled, the request is aborted and the caller gets kSsErr, not the
  // block's status.
  AbortRequest();
  return kSsErr;
}

SenseTriple TAtapi::LastSense() const {
  if (use_pass_through_) {
    return DecodeFixedSense(pass_through_request_.SenseBuf);
  }
  return exec_request_ ? DecodeFixedSense(exec_request_->SenseArea) : SenseTriple{};
}

std::uint8_t TAtapi::LastTargetStatus() const {
  // Reads the ASPI block only; without one, 0 is returned.
  return exec_request_ ? exec_request_->SRB_TargStat : 0;
}

void TAtapi::AbortRequest() {
  if (!aspi_library_) {
    return;
  }
  SrbAbort abort{};
  abort.SRB_Cmd = kScAbortSrb;
  abort.SRB_HaId = current_host_adapter_;
  abort.SRB_ToAbort = exec_request_.get();
  aspi_library_->SendASPI32Command(&abort);
}

void TAtapi::ShowSystemError(std::uint32_t code) {
  char text[kSystemErrorChars] = {};
  // A nonzero result means the text was formatted; the last byte is forced to a terminator so the
  // string built from it ends inside the buffer.
  if (host_.errors.Format(code, text, kSystemErrorChars) != 0) {
    text[kSystemErrorChars - 1] = '\0';
    host_.boxes.Show(std::string(text) + "\n", "", kMbOk);
    return;
  }
  // The fallback reports the error left by the failed format call, not the original code.
  char fallback[64];
  std::snprintf(fallback, sizeof fallback, "Format message failed.  Error: %d\n",
                static_cast<int>(host_.errors.LastError()));
  host_.boxes.Show(fallback, "", kMbOk);
}

void TAtapi::PumpOneMessage() { host_.clock.PumpOneMessage(); }

// Discovery -----------------------------------------------------------------------------

int TAtapi::FindDrives() { return use_pass_through_ ? ScanDriveLetters() : ScanAspiBus(); }

void TAtapi::SelectDrive(int index) {
  // The index is not checked, so callers must pass a valid table entry.
  const TDriveRecord& record = drive_table_[index];
  current_handle_ = record.DeviceHandle;
  current_host_adapter_ = record.AdapterNo;
  current_target_ = record.TargetNo;
  current_lun_ = record.LunNo;
}

void TAtapi::SetCurrentAddress(std::uint8_t host_adapter, std::uint8_t target, std::uint8_t lun) {
  current_host_adapter_ = host_adapter;
  current_target_ = target;
  current_lun_ = lun;
}

std::uint8_t TAtapi::DiscoveryInquiry(std::uint8_t* inquiry) {
  std::fill_n(inquiry, kInquiryLength, std::uint8_t{0});
  const std::uint8_t status = Inquiry(inquiry);
  // A drive whose disc was just changed, or that was just reset, may answer the first
  // command with a unit attention; asking once more gets its identity. A second unit
  // attention is taken as the answer.
  if (status == 1 || !UnitAttention(LastSense())) return status;
  std::fill_n(inquiry, kInquiryLength, std::uint8_t{0});
  return Inquiry(inquiry);
}

// Fixed-width identity and revision fields are copied and each is terminated, so a record always
// holds C strings even when the drive pads them.
void TAtapi::RecordInquiry(TDriveRecord& record, const std::uint8_t* inquiry) {
  std::memcpy(record.IdentityText, inquiry + kInquiryIdentityOffset, kIdentityLength);
  record.IdentityText[kIdentityLength] = '\0';
  std::memcpy(record.RevisionText, inquiry + kInquiryRevisionOffset, kRevisionLength);
  record.RevisionText[kRevisionLength] = '\0';
}

int TAtapi::ScanAspiBus() {
  const std::uint32_t support = aspi_library_->GetASPI32SupportInfo();
  // The adapter count is the low byte of the support info: 0x0102 gives 2 adapters, so up to 2 × 8
  // × 8 = 128 device-type queries.
  const int adapters = static_cast<int>(support & 0xFF);
  drive_count_ = 0;
  auto query = std::make_unique<SrbGdevBlock>();

  for (int adapter = 0; adapter < adapters; ++adapter) {
    for (int target = 0; target < 8; ++target) {
      for (int lun = 0; lun < 8; ++lun) {
        // The table holds 20 drives; stop listing there.
        if (drive_count_ >= kDriveTableSize) {
          return drive_count_;
        }
        *query = SrbGdevBlock{};
        query->SRB_Cmd = kScGetDevType;
        query->SRB_HaId = static_cast<std::uint8_t>(adapter);
        query->SRB_Target = static_cast<std::uint8_t>(target);
        query->SRB_Lun = static_cast<std::uint8_t>(lun);
        aspi_library_->SendASPI32Command(query.get());

        const std::uint32_t started = host_.clock.WallSeconds();
        bool gave_up = false;
        // Messages are pumped while polling so the program keeps responding; the wait is measured
        // in wall seconds and ends after kDeviceTypeQuerySeconds.
        while (query->SRB_Status == kSsPending) {
          PumpOneMessage();
          if (host_.clock.WallSeconds() - started > kDeviceTypeQuerySeconds) {
            gave_up = true;
            break;
          }
        }
        if (gave_up) {
          // The layer still owns the stuck block: keep it alive, query on with a new one.
          abandoned_queries_.push_back(std::move(query));
          query = std::make_unique<SrbGdevBlock>();
          continue;
        }
        // Only queries that completed and report a CD-ROM device become records.
        if (query->SRB_Status != kSsComp || query->SRB_DeviceType != kDtypeCdrom) {
          continue;
        }
        TDriveRecord& record = drive_table_[drive_count_];
        record.AdapterNo = static_cast<std::uint8_t>(adapter);
        record.TargetNo = static_cast<std::uint8_t>(target);
        record.LunNo = static_cast<std::uint8_t>(lun);
        // The discovery inquiry goes to the current address, so that address is set to this device
        // first; after the scan it points at the last drive found.
        SetCurrentAddress(record.AdapterNo, record.TargetNo, record.LunNo);
        std::uint8_t inquiry[kInquiryLength];
        // The status is ignored: a failed inquiry leaves zeroed bytes, so the recorded texts are
        // empty.
        DiscoveryInquiry(inquiry);
        RecordInquiry(record, inquiry);
        ++drive_count_;
      }
    }
  }
  return drive_count_;
}

int TAtapi::ScanDriveLetters() {
  drive_count_ = 0;
  open_failures_.clear();
  // Letters run from A to Y; Z is never probed.
  for (char letter = 'A'; letter <= 'Y'; ++letter) {
    const char root[] = {letter, ':', '\\', '\0'};
    if (host_.devices.DriveType(root) != kDriveCdrom) {
      continue;
    }
    const char device[] = {'\\', '\\', '.', '\\', letter, ':', '\0'};
    std::uint32_t error = 0;
    last_opened_handle_ = host_.devices.Open(device, &error);
    if (last_opened_handle_ == kInvalidHandle) {
      std::string note = host_.devices.OpenFailureNote(device);
      // A failed open is noted only when the host has something to say about it.
      if (!note.empty()) open_failures_.push_back(std::move(note));
      continue;
    }
    // The discovery inquiry is sent on the current handle, so it must point at the drive just
    // opened.
    current_handle_ = last_opened_handle_;
    std::uint8_t inquiry[kInquiryLength];
    DiscoveryInquiry(inquiry);
    // Past the fourth drive every further one lands in entry 4, which is not listed.
    TDriveRecord& record = drive_table_[drive_count_];
    record.DeviceHandle = last_opened_handle_;
    RecordInquiry(record, inquiry);
    if (drive_count_ < kMaxPassThroughDrives) {
      ++drive_count_;
    }
  }
  return drive_count_;
}

// Command wrappers ----------------------------------------------------------------------

std::uint8_t TAtapi::TestUnitReady() { return ExecuteCommand(cdb::TestUnitReady(), nullptr, 0, DirNone); }

std::uint8_t TAtapi::Inquiry(std::uint8_t* buffer) {
  return ExecuteCommand(cdb::Inquiry(), buffer, kInquiryLength, DirIn);
}

std::uint8_t TAtapi::RequestSense(std::uint8_t* buffer) {
  return ExecuteCommand(cdb::RequestSense(), buffer, kRequestSenseLength, DirIn);
}

std::uint8_t TAtapi::EjectTray() { return ExecuteCommand(cdb::EjectTray(), nullptr, 0, DirNone); }

std::uint8_t TAtapi::StopPlayScan() { return ExecuteCommand(cdb::StopPlayScan(), nullptr, 0, DirNone); }

std::uint8_t TAtapi::StopUnit() { return ExecuteCommand(cdb::StopUnit(), nullptr, 0, DirNone); }

std::uint8_t TAtapi::ReadCapabilitiesPage(std::uint8_t* buffer) {
  return ExecuteCommand(cdb::ReadCapabilitiesPage(), buffer, kCapabilitiesLength, DirIn);
}

std::uint8_t TAtapi::GetEventStatus(std::uint8_t* buffer, std::uint32_t class_request,
                                    std::uint32_t allocation_length) {
  // The transfer length is the allocation length cut to 16 bits: 0x12345 transfers 0x2345 bytes.
  return ExecuteCommand(cdb::GetEventStatus(class_request, allocation_length), buffer,
                        allocation_length & 0xFFFF, DirIn);
}

std::uint8_t TAtapi::WriteFirmwareBlock(std::uint8_t* buffer, std::uint32_t mode,
                                        std::uint32_t block, std::uint32_t length,
                                        std::uint32_t param) {
  // Only the low 16 bits are sent as the transfer length: 65534 stays 65534, 65536 would become 0.
  return ExecuteCommand(cdb::WriteFirmwareBlock(mode, block, length, param), buffer,
                        length & 0xFFFF, DirOut);
}

std::uint8_t TAtapi::ReadFirmwareChunkRom(std::uint8_t* buffer, std::uint32_t region,
                                          std::uint32_t offset) {
  return ExecuteCommand(cdb::ReadFirmwareChunkRom(region, offset), buffer, kChunkLength, DirIn);
}

std::uint8_t TAtapi::ReadFirmwareChunk(std::uint8_t* buffer, std::uint32_t region,
                                       std::uint32_t offset) {
  return ExecuteCommand(cdb::ReadFirmwareChunk(region, offset), buffer, kChunkLength, DirIn);
}

std::uint8_t TAtapi::ReadFirmwareChunkAs(bool dvd_rom_reader, std::uint8_t* buffer,
                                         std::uint32_t region, std::uint32_t offset) {
  // dvd_rom_reader picks the ROM-reader variant of the chunk read; both read kChunkLength bytes.
  return dvd_rom_reader ? ReadFirmwareChunkRom(buffer, region, offset)
                        : ReadFirmwareChunk(buffer, region, offset);
}

std::uint8_t TAtapi::ReadAreaDescriptor(std::uint8_t* buffer) {
  return ExecuteCommand(cdb::ReadAreaDescriptor(), buffer, kAreaDescriptorLength, DirIn);
}

std::uint8_t TAtapi::WriteFirmwareChunk(std::uint8_t* buffer, std::uint32_t region,
                                        std::uint32_t offset, std::uint32_t length) {
  return ExecuteCommand(cdb::WriteFirmwareChunk(region, offset, length), buffer, length & 0xFF,
                        DirOut);
}

std::uint8_t TAtapi::ReadFirmwareWindow(std::uint8_t* buffer, std::uint32_t length) {
  return ExecuteCommand(cdb::ReadFirmwareWindow(length), buffer, length & 0xFFFF, DirIn);
}

}  // namespace rendalo::drive
