// VirtualHost: a whole host around virtual drives, behind both host paths.
//  - Pass-through path: drive letters A..Z with a type each; a CD-ROM letter opens to a
//    device handle whose control calls reach its drive.
//  - ASPI path: a loadable ASPI library with host adapters, targets and LUNs; requests
//    complete through their event.
// A drive is a VirtualDrive built from a configuration, or any DriveModel handed over
// with Attach* (the host owns it from then on).
// It implements every drive-transport facility (SystemInfo, LibraryLoader, DeviceIo,
// Events, SystemErrors) on one VirtualClock, records what reaches it byte for byte, and
// counts the handles it has open.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/aspi_blocks.h"
#include "platform/device_io.h"
#include "platform/drive_host.h"
#include "platform/events.h"
#include "platform/library_loader.h"
#include "platform/pass_through_block.h"
#include "platform/system_errors.h"
#include "platform/system_info.h"
#include "sim/drive_model.h"
#include "sim/virtual_clock.h"
#include "sim/virtual_drive.h"

namespace rendalo::sim {

// How the virtual ASPI layer completes a request.
enum class AspiCompletion {
  kImmediate,  // finished before SendASPI32Command returns
  kOnWait,     // pending; finishes and signals its event when the program waits for it
};

class VirtualHost : public platform::SystemInfo,
                    public platform::LibraryLoader,
                    public platform::DeviceIo,
                    public platform::Events,
                    public platform::SystemErrors {
 public:
  explicit VirtualHost(VirtualClock& clock);
  ~VirtualHost() override;

  // The facilities bundle for drive access, with the given message boxes.
  platform::DriveHost Host(platform::MessageBoxes& boxes);
  VirtualClock& Clock() { return clock_; }

  // --- Host configuration ---
  void SetPlatformId(std::uint32_t id) { platform_id_ = id; }
  void SetSystemDirectory(const std::string& dir) { system_directory_ = dir; }

  // Pass-through path.
  VirtualDrive& AddLetterDrive(char letter, const DriveConfig& config);
  DriveModel& AttachLetterDrive(char letter, std::unique_ptr<DriveModel> drive);
  void SetDriveType(char letter, std::uint32_t type);  // a letter that is no CD-ROM
  // Opening the letter fails with error; a non-empty note is what OpenFailureNote then
  // says about it.
  void SetOpenError(char letter, std::uint32_t error, const std::string& note = "");

  // ASPI path.
  VirtualDrive& AddAspiDrive(int adapter, int target, int lun, const DriveConfig& config);
  DriveModel& AttachAspiDrive(int adapter, int target, int lun, std::unique_ptr<DriveModel> drive);
  void AddAspiDevice(int adapter, int target, int lun, std::uint8_t device_type);
  void SetAdapterCount(int count) { adapter_count_ = count; }
  void SetAspiLibraryPresent(bool present) { aspi_present_ = present; }
  void RemoveAspiEntryPoint(const std::string& name) { missing_entry_points_.insert(name); }
  void SetAspiCompletion(AspiCompletion mode) { completion_ = mode; }
  // The device-type query of this address never leaves SS_PENDING.
  void SetDeviceTypeQueryStuck(int adapter, int target, int lun);
  void SetEventCreationFails(bool fails) { event_creation_fails_ = fails; }
  // The device-type query of this address ends with `status` (the device type is still
  // filled in), as a layer that reports an error for a device it sees.
  void SetDeviceTypeQueryStatus(int adapter, int target, int lun, std::uint8_t status);
  // The next `count` waits for a request's event fail (WAIT_FAILED); the request stays
  // pending until it is aborted.
  void FailWaits(int count) { failing_waits_ = count; }

  // System error texts; a code without one makes Format fail.
  void SetErrorText(std::uint32_t code, const std::string& text) { error_texts_[code] = text; }

  // Whether PassThroughCalls() and AspiCalls() keep every request (the default). Long
  // runs and benchmarks switch it off so the record does not grow without end.
  void SetRecordCalls(bool record) { record_calls_ = record; }

  // --- Observation ---
  struct PassThroughCall {
    platform::OsHandle handle = 0;
    std::uint32_t code = 0;
    std::uint32_t in_size = 0;
    std::uint32_t out_size = 0;
    platform::PassThroughBlock block{};  // as it arrived
  };
  struct AspiCall {
    std::uint8_t command = 0;
    const void* request = nullptr;     // the block's address in the caller
    platform::SrbExecScsiCmd exec{};   // for kScExecScsiCmd, as it arrived
    platform::SrbGdevBlock gdev{};     // for kScGetDevType
    platform::SrbAbort abort{};        // for kScAbortSrb
  };
  const std::vector<PassThroughCall>& PassThroughCalls() const { return pass_through_calls_; }
  const std::vector<AspiCall>& AspiCalls() const { return aspi_calls_; }
  const std::vector<std::string>& LibraryLoads() const { return library_loads_; }
  std::vector<std::string> OpenedPaths() const { return opened_paths_; }
  int OpenHandles() const { return static_cast<int>(open_devices_.size() + open_events_.size()); }
  bool AspiLibraryLoaded() const { return aspi_loaded_ > 0; }
  // The VirtualDrive at a letter or address; null where there is none or another model.
  VirtualDrive* LetterDrive(char letter);
  VirtualDrive* AspiDrive(int adapter, int target, int lun);
  // The drive at a letter or address, whatever its model; null where there is none.
  DriveModel* LetterDriveModel(char letter);
  DriveModel* AspiDriveModel(int adapter, int target, int lun);
  void ForgetCalls();

  // --- Facilities ---
  std::uint32_t PlatformId() override { return platform_id_; }
  std::uint32_t SystemDirectory(char* buf, std::uint32_t size) override;

  std::unique_ptr<platform::AspiLibrary> LoadAspiLibrary(const std::string& path) override;

  std::uint32_t DriveType(const char* root) override;
  platform::OsHandle Open(const char* path, std::uint32_t* error) override;
  std::uint32_t Control(platform::OsHandle handle, std::uint32_t code, void* in,
                        std::uint32_t in_size, void* out, std::uint32_t out_size,
                        std::uint32_t* returned) override;
  void Close(platform::OsHandle handle) override;
  std::string OpenFailureNote(const char* path) override;

  platform::OsHandle Create() override;
  platform::WaitResult Wait(platform::OsHandle event, std::uint32_t ms) override;
  // Events::Close and DeviceIo::Close share one handle space.

  std::uint32_t Format(std::uint32_t code, char* buf, std::uint32_t size) override;
  std::uint32_t LastError() override { return last_error_; }

 private:
  class Aspi;
  friend class Aspi;
  struct Address {
    int adapter, target, lun;
    auto operator<=>(const Address&) const = default;
  };
  struct AspiDevice {
    std::uint8_t type = platform::kDtypeCdrom;
    std::unique_ptr<DriveModel> drive;
    bool stuck_query = false;
    std::optional<std::uint8_t> query_status;
  };
  struct Pending {
    platform::SrbExecScsiCmd* srb = nullptr;
    bool hang = false;
  };
  // The few handles open at a time, by handle: a flat list searched in order, with the
  // part of a map's interface the host uses. Unlike a map it keeps its storage while
  // entries come and go (an event per ASPI command, thousands per update).
  template <typename T>
  class HandleTable {
   public:
    using Entries = std::vector<std::pair<platform::OsHandle, T>>;
    typename Entries::iterator begin() { return entries_.begin(); }
    typename Entries::iterator end() { return entries_.end(); }
    typename Entries::iterator find(platform::OsHandle handle) {
      return std::find_if(entries_.begin(), entries_.end(),
                          [handle](const auto& entry) { return entry.first == handle; });
    }
    std::size_t count(platform::OsHandle handle) { return find(handle) == end() ? 0 : 1; }
    std::size_t size() const { return entries_.size(); }
    T& operator[](platform::OsHandle handle) {
      auto it = find(handle);
      if (it == end()) return entries_.emplace_back(handle, T{}).second;
      return it->second;
    }
    void erase(typename Entries::iterator it) { entries_.erase(it); }
    void erase(platform::OsHandle handle) {
      auto it = find(handle);
      if (it != end()) entries_.erase(it);
    }

   private:
    Entries entries_;
  };

  std::uint32_t AspiSupportInfo();
  std::uint32_t AspiSend(void* srb);
  void AspiExec(platform::SrbExecScsiCmd& srb, bool complete_now);
  void FinishExec(platform::SrbExecScsiCmd& srb);
  platform::OsHandle NewHandle();

  VirtualClock& clock_;
  std::uint32_t platform_id_ = platform::kPlatformWin32Nt;
  std::string system_directory_ = "C:\\WINDOWS\\SYSTEM";

  std::map<char, std::uint32_t> drive_types_;
  std::map<char, std::uint32_t> open_errors_;
  std::map<char, std::string> open_notes_;
  std::map<char, std::unique_ptr<DriveModel>> letter_drives_;
  std::map<platform::OsHandle, DriveModel*> open_devices_;
  std::vector<std::string> opened_paths_;

  int adapter_count_ = 1;
  bool aspi_present_ = true;
  std::set<std::string> missing_entry_points_;
  AspiCompletion completion_ = AspiCompletion::kOnWait;
  std::map<Address, AspiDevice> aspi_devices_;
  int aspi_loaded_ = 0;
  bool event_creation_fails_ = false;
  int failing_waits_ = 0;
  HandleTable<bool> open_events_;  // handle -> signalled
  HandleTable<Pending> pending_;   // event -> request waiting on it

  std::map<std::uint32_t, std::string> error_texts_;
  std::uint32_t last_error_ = 0;
  platform::OsHandle next_handle_ = 0x100;

  bool record_calls_ = true;
  std::vector<PassThroughCall> pass_through_calls_;
  std::vector<AspiCall> aspi_calls_;
  std::vector<std::string> library_loads_;
};

}  // namespace rendalo::sim
