// TAtapi: the one way the updater talks to optical drives.
//
// One instance lives for the whole process. Construction picks the host path (ASPI or
// SCSI pass-through), loads the ASPI layer where that path is used, discovers the
// drives into DriveTable and makes entry 0 current. ExecuteCommand then sends 12-byte
// command blocks to the current drive and returns one status byte, 1 meaning success on
// both paths; the sense data of the last command stays readable through LastSense until
// the next command.
//
// Two kinds of failure stay apart: a request that never reached the drive (a failed
// control call: status 0 after the system's message; an ASPI time-out or missing
// library: status 4 with no sense) and a drive that answered CHECK CONDITION (its
// status byte, with sense data behind LastSense).
//
// Ownership: the instance owns the loaded ASPI library, ExecRequest, its embedded
// PassThroughRequest and LastOpenedHandle. The handles of the other listed drives end
// with the process. The host facilities are borrowed and must outlive the instance.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drive/command_set.h"
#include "drive/sense.h"
#include "platform/aspi_blocks.h"
#include "platform/drive_host.h"
#include "platform/pass_through_block.h"

namespace rendalo::drive {

inline constexpr int kDriveTableSize = 20;
inline constexpr int kMaxPassThroughDrives = 4;
inline constexpr std::uint32_t kPassThroughTimeoutSeconds = 60;
inline constexpr std::uint32_t kAspiWaitMs = 30000;
// How long the ASPI scan waits for one device-type query before it gives up on that
// address.
inline constexpr std::uint32_t kDeviceTypeQuerySeconds = 30;
inline constexpr std::uint32_t kSystemDirectoryChars = 50;
inline constexpr std::uint32_t kSystemErrorChars = 80;

struct TDriveRecord {
  platform::OsHandle DeviceHandle = platform::kNoHandle;
  std::uint8_t AdapterNo = 0;
  std::uint8_t TargetNo = 0;
  std::uint8_t LunNo = 0;
  char IdentityText[kIdentityLength + 1] = {};  // INQUIRY bytes 8-31, vendor 8 + product 16
  char RevisionText[kRevisionLength + 1] = {};  // INQUIRY bytes 32-35
};

class TAtapi {
 public:
  // Runs the whole construction: CheckPlatform, LoadAspi (ASPI path), FindDrives,
  // SelectDrive(0).
  explicit TAtapi(platform::DriveHost& host);
  ~TAtapi();
  TAtapi(const TAtapi&) = delete;
  TAtapi& operator=(const TAtapi&) = delete;

  // Transport.
  std::uint8_t ExecuteCommand(const CommandBlock& cdb, std::uint8_t* buffer,
                              std::uint32_t length, std::uint8_t direction);
  SenseTriple LastSense() const;
  std::uint8_t LastTargetStatus() const;
  bool UsePassThrough() const { return use_pass_through_; }
  bool CheckPlatform();
  void ShowSystemError(std::uint32_t code);
  void PumpOneMessage();
  void AbortRequest();

  // Discovery and the current drive.
  int FindDrives();
  void SelectDrive(int index);
  void SetCurrentAddress(std::uint8_t host_adapter, std::uint8_t target, std::uint8_t lun);

  int DriveCount() const { return drive_count_; }
  // Entry index of DriveTable; callers pass 0 .. kDriveTableSize-1.
  const TDriveRecord& DriveTable(int index) const { return drive_table_[index]; }
  platform::OsHandle CurrentHandle() const { return current_handle_; }
  std::uint8_t CurrentHostAdapter() const { return current_host_adapter_; }
  std::uint8_t CurrentTarget() const { return current_target_; }
  std::uint8_t CurrentLun() const { return current_lun_; }
  bool AspiLoaded() const { return aspi_library_ != nullptr; }
  // What the host said about each drive that exists but could not be opened during
  // discovery (DeviceIo::OpenFailureNote), in letter order; a drive it said nothing
  // about is not in the list.
  const std::vector<std::string>& OpenFailures() const { return open_failures_; }

  // Command wrappers: each sends one block to the current drive and returns the status
  // byte of ExecuteCommand unchanged. A buffer must hold at least the transfer length.
  std::uint8_t TestUnitReady();
  std::uint8_t Inquiry(std::uint8_t* buffer);
  std::uint8_t RequestSense(std::uint8_t* buffer);
  std::uint8_t EjectTray();
  std::uint8_t StopPlayScan();
  std::uint8_t StopUnit();
  std::uint8_t ReadCapabilitiesPage(std::uint8_t* buffer);
  std::uint8_t GetEventStatus(std::uint8_t* buffer, std::uint32_t class_request,
                              std::uint32_t allocation_length);
  std::uint8_t WriteFirmwareBlock(std::uint8_t* buffer, std::uint32_t mode, std::uint32_t block,
                                  std::uint32_t length, std::uint32_t param);
  std::uint8_t ReadFirmwareChunkRom(std::uint8_t* buffer, std::uint32_t region,
                                    std::uint32_t offset);
  std::uint8_t ReadFirmwareChunk(std::uint8_t* buffer, std::uint32_t region, std::uint32_t offset);
  // A chunk read in the drive's dialect: ReadFirmwareChunkRom for a DVD-ROM reader,
  // ReadFirmwareChunk for any other drive.
  std::uint8_t ReadFirmwareChunkAs(bool dvd_rom_reader, std::uint8_t* buffer, std::uint32_t region,
                                   std::uint32_t offset);
  std::uint8_t ReadAreaDescriptor(std::uint8_t* buffer);
  std::uint8_t WriteFirmwareChunk(std::uint8_t* buffer, std::uint32_t region,
                                  std::uint32_t offset, std::uint32_t length);
  std::uint8_t ReadFirmwareWindow(std::uint8_t* buffer, std::uint32_t length);

 private:
  bool LoadAspi();
  int ScanAspiBus();
  int ScanDriveLetters();
  // INQUIRY of a found drive into a zeroed buffer of kInquiryLength bytes, sent once more
  // when a unit attention answered it; returns the last status, which decides nothing else.
  std::uint8_t DiscoveryInquiry(std::uint8_t* inquiry);
  void RecordInquiry(TDriveRecord& record, const std::uint8_t* inquiry);
  std::uint8_t ExecutePassThrough(const CommandBlock& cdb, std::uint8_t* buffer,
                                  std::uint32_t length, std::uint8_t direction);
  std::uint8_t ExecuteAspi(const CommandBlock& cdb, std::uint8_t* buffer, std::uint32_t length,
                           std::uint8_t direction);

  platform::DriveHost& host_;

  platform::OsHandle current_handle_ = platform::kNoHandle;
  std::uint8_t current_host_adapter_ = 0;
  std::uint8_t current_target_ = 0;
  std::uint8_t current_lun_ = 0;
  std::unique_ptr<platform::AspiLibrary> aspi_library_;
  int drive_count_ = 0;
  bool use_pass_through_ = false;
  platform::OsHandle last_opened_handle_ = platform::kNoHandle;
  TDriveRecord drive_table_[kDriveTableSize] = {};
  std::vector<std::string> open_failures_;
  std::unique_ptr<platform::SrbExecScsiCmd> exec_request_;
  platform::PassThroughBlock pass_through_request_ = {};
  // Device-type query blocks that the ASPI layer never finished: the layer may still
  // write to them, so they stay alive until the library is unloaded.
  std::vector<std::unique_ptr<platform::SrbGdevBlock>> abandoned_queries_;
};

}  // namespace rendalo::drive
