// WNASPI32.DLL for the tests under Wine: the ASPI for Win32 layer in front of one virtual
// drive, so that the real rendalo.exe can be run on its ASPI path without hardware.
//
// Host adapter 0 holds a hard disk at target 0 and the virtual drive at target 1, LUN 0;
// every other address answers SS_NO_DEVICE. The drive comes from the scenario in the
// environment (aspi_scenario.h).
//
// As a real layer does, it finishes requests on a thread of its own: SendASPI32Command
// marks a request SS_PENDING and queues it; the worker runs it against the drive, writes
// the status bytes, the data and the sense area, sets SRB_Status last and, for a SCSI
// command sent with SRB_EVENT_NOTIFY, signals the event in SRB_PostProc. An abort takes
// a request that has not started (or never finishes) out of the queue as SS_ABORTED.
// The drive takes the scenario's faults, as the demo's drive takes its --fault options.
// The drive's clock follows the real tick count, so its reboot after a committed firmware
// takes real time and the program's waits meet it as they would meet a drive.
//
// The layer lives until the process ends: the worker holds a reference on this DLL, so
// FreeLibrary by the program never unloads code that the worker still runs.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/aspi_blocks.h"
#include "sim/virtual_clock.h"
#include "sim/virtual_drive.h"
#include "sim/wnaspi32/aspi_scenario.h"

namespace rendalo::sim::aspi {
namespace {

using namespace rendalo::platform;

constexpr std::uint8_t kSsInvalidCmd = 0x80;
constexpr std::uint8_t kSsInvalidHa = 0x81;
constexpr std::uint8_t kAdapterCount = 1;
constexpr std::uint8_t kDiskTarget = 0;
constexpr std::uint8_t kDriveTarget = 1;
constexpr std::uint8_t kDtypeDisk = 0;

std::string Environment(const char* name) {
  char value[512];
  const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
  if (length == 0 || length >= sizeof value) return {};
  return std::string(value, length);
}

// SRB_Status is the field the program watches: everything else is written before it.
void Finish(std::uint8_t* status_field, std::uint8_t status) {
  std::atomic_thread_fence(std::memory_order_release);
  *reinterpret_cast<volatile std::uint8_t*>(status_field) = status;
}

class Layer {
 public:
  Layer() : scenario_(ReadScenario(Environment)) {
    ::InitializeCriticalSection(&lock_);
    wake_ = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    drive_ = std::make_unique<VirtualDrive>(scenario_.drive, clock_);
    for (const Fault& fault : scenario_.faults) drive_->AddFault(fault);
    last_tick_ = ::GetTickCount();
    for (const std::string& name : scenario_.rejected) Report("rejected " + name);
    HMODULE self = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCSTR>(&Layer::WorkerMain), &self);
    ::CreateThread(nullptr, 0, &Layer::WorkerMain, this, 0, nullptr);
  }

  std::uint32_t Send(void* request) {
    auto* header = static_cast<std::uint8_t*>(request);
    switch (header[0]) {
      case kScGetDevType:
      case kScExecScsiCmd:
        if (header[2] >= kAdapterCount) {
          header[1] = kSsInvalidHa;
          return kSsInvalidHa;
        }
        header[1] = kSsPending;
        Enqueue(request);
        return kSsPending;
      case kScAbortSrb: {
        auto& abort = *static_cast<SrbAbort*>(request);
        Abort(static_cast<SrbExecScsiCmd*>(abort.SRB_ToAbort));
        abort.SRB_Status = kSsComp;
        return kSsComp;
      }
      default:
        header[1] = kSsInvalidCmd;
        return kSsInvalidCmd;
    }
  }

 private:
  static DWORD WINAPI WorkerMain(void* self) {
    static_cast<Layer*>(self)->Work();
    return 0;
  }

  void Enqueue(void* request) {
    ::EnterCriticalSection(&lock_);
    queue_.push_back(request);
    ::LeaveCriticalSection(&lock_);
    ::SetEvent(wake_);
  }

  void Abort(SrbExecScsiCmd* target) {
    ::EnterCriticalSection(&lock_);
    auto queued = std::find(queue_.begin(), queue_.end(), static_cast<void*>(target));
    auto hung = std::find(hung_.begin(), hung_.end(), target);
    const bool found = queued != queue_.end() || hung != hung_.end();
    if (queued != queue_.end()) queue_.erase(queued);
    if (hung != hung_.end()) hung_.erase(hung);
    ::LeaveCriticalSection(&lock_);
    if (found) Complete(*target, kSsAborted);
  }

  void Work() {
    for (;;) {
      ::WaitForSingleObject(wake_, INFINITE);
      for (;;) {
        ::EnterCriticalSection(&lock_);
        void* request = nullptr;
        if (!queue_.empty()) {
          request = queue_.front();
          queue_.pop_front();
        }
        ::LeaveCriticalSection(&lock_);
        if (request == nullptr) break;
        Run(request);
      }
    }
  }

  void Run(void* request) {
    const DWORD now = ::GetTickCount();
    clock_.Advance(now - last_tick_);
    last_tick_ = now;
    if (static_cast<std::uint8_t*>(request)[0] == kScGetDevType) {
      RunDeviceTypeQuery(*static_cast<SrbGdevBlock*>(request));
    } else {
      RunCommand(*static_cast<SrbExecScsiCmd*>(request));
    }
  }

  static void RunDeviceTypeQuery(SrbGdevBlock& query) {
    if (query.SRB_Lun != 0 || (query.SRB_Target != kDiskTarget && query.SRB_Target != kDriveTarget)) {
      Finish(&query.SRB_Status, kSsNoDevice);
      return;
    }
    query.SRB_DeviceType = query.SRB_Target == kDriveTarget ? kDtypeCdrom : kDtypeDisk;
    Finish(&query.SRB_Status, kSsComp);
  }

  void RunCommand(SrbExecScsiCmd& srb) {
    if (srb.SRB_Target != kDriveTarget || srb.SRB_Lun != 0) {
      srb.SRB_HaStat = kHaStatSelectionTimeout;
      Complete(srb, kSsErr);
      return;
    }
    Cdb cdb{};
    std::memcpy(cdb.data(), srb.CDBByte, cdb.size());
    const auto direction = static_cast<std::uint8_t>(srb.SRB_Flags & (kSrbDirIn | kSrbDirOut));
    const VirtualDrive::Result result = drive_->Execute(cdb, srb.SRB_BufPointer, srb.SRB_BufLen, direction);
    ReportCommits();
    switch (result.delivery) {
      case VirtualDrive::Delivery::kHang:
        ::EnterCriticalSection(&lock_);
        hung_.push_back(&srb);
        ::LeaveCriticalSection(&lock_);
        return;
      case VirtualDrive::Delivery::kNotDelivered:
        srb.SRB_HaStat = kHaStatSelectionTimeout;
        srb.SRB_TargStat = 0;
        Complete(srb, kSsErr);
        return;
      case VirtualDrive::Delivery::kDelivered:
      case VirtualDrive::Delivery::kDeliveredWithError:
        break;
    }
    srb.SRB_HaStat = 0;
    srb.SRB_TargStat = result.status;
    // The sense area is written only when the drive reported sense data.
    if (result.has_sense) {
      const std::size_t count = std::min<std::size_t>({srb.SRB_SenseLen, sizeof srb.SenseArea, result.sense.size()});
      std::memcpy(srb.SenseArea, result.sense.data(), count);
    }
    Complete(srb, result.status == 0 ? kSsComp : kSsErr);
  }

  static void Complete(SrbExecScsiCmd& srb, std::uint8_t status) {
    Finish(&srb.SRB_Status, status);
    if ((srb.SRB_Flags & kSrbEventNotify) != 0 && srb.SRB_PostProc != nullptr) {
      ::SetEvent(reinterpret_cast<HANDLE>(srb.SRB_PostProc));
    }
  }

  void ReportCommits() {
    while (reported_commits_ < drive_->Commits()) {
      ++reported_commits_;
      Report("commit " + std::to_string(reported_commits_));
    }
  }

  void Report(const std::string& line) {
    if (scenario_.report_path.empty()) return;
    HANDLE file = ::CreateFileA(scenario_.report_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
  }

  Scenario scenario_;
  CRITICAL_SECTION lock_;
  HANDLE wake_ = nullptr;
  std::deque<void*> queue_;
  std::vector<SrbExecScsiCmd*> hung_;
  VirtualClock clock_;
  std::unique_ptr<VirtualDrive> drive_;
  DWORD last_tick_ = 0;
  int reported_commits_ = 0;
};

// Made on first use and never destroyed: its worker runs until the process ends.
Layer& TheLayer() {
  static Layer* layer = new Layer();
  return *layer;
}

}  // namespace
}  // namespace rendalo::sim::aspi

extern "C" {

DWORD __cdecl GetASPI32SupportInfo() {
  rendalo::sim::aspi::TheLayer();
  return (static_cast<DWORD>(rendalo::platform::kSsComp) << 8) | rendalo::sim::aspi::kAdapterCount;
}

DWORD __cdecl SendASPI32Command(void* srb) {
  return rendalo::sim::aspi::TheLayer().Send(srb);
}

}  // extern "C"
