#include "tools/probe/probe.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "drive/atapi.h"
#include "flash/probes.h"
#include "image/compatibility_rules.h"
#include "image/container.h"
#include "image/identity_scan.h"
#include "platform/pass_through_block.h"
#include "platform/printable_text.h"

namespace rendalo::probe {

namespace {

constexpr char kUsage[] =
    "usage: rendalo-probe [--virtual] [--help]\n"
    "Lists the optical drives the updater would see, with their identity, capabilities,\n"
    "tray and medium state, and whether the carried firmware is meant for them. Sends\n"
    "standard commands only.\n"
    "  --virtual  probe the drives of a virtual machine instead of this one\n"
    "  --help     show this text\n"
    "Exit status: 0 drives listed and read, 1 no drive found, 2 usage error, 3 a listed\n"
    "drive could not be read (gone, or a read failed).\n";

// What one command came back with, as the control call reported it.
struct Outcome {
  std::uint8_t opcode = 0;
  bool transport_error = false;  // the system reported an error: no status from the drive
  std::uint8_t status = 0;       // the drive's SCSI status when it answered
  drive::SenseTriple sense;
  bool Failed() const { return transport_error || status != 0; }
};

// Remembers which drive letter and device path each opened handle belongs to, so that a
// drive-table entry (which holds only its handle) can be named and its device opened
// again, and records the outcome of every command sent (the probe runs on the
// pass-through path, where every command is one control call).
class LetterRecorder : public platform::DeviceIo {
 public:
  explicit LetterRecorder(platform::DeviceIo& inner) : inner_(inner) {}
  std::uint32_t DriveType(const char* root) override { return inner_.DriveType(root); }
  platform::OsHandle Open(const char* path, std::uint32_t* error) override {
    const platform::OsHandle handle = inner_.Open(path, error);
    if (handle != platform::kInvalidHandle && path != nullptr && std::strlen(path) == 6) {
      letters_[handle] = path[4];
      paths_[handle] = path;
    }
    return handle;
  }
  std::uint32_t Control(platform::OsHandle handle, std::uint32_t code, void* in, std::uint32_t in_size,
                        void* out, std::uint32_t out_size, std::uint32_t* returned) override {
    const std::uint32_t error = inner_.Control(handle, code, in, in_size, out, out_size, returned);
    if (in != nullptr && out == in && in_size >= sizeof(platform::PassThroughBlock)) {
      const auto& block = *static_cast<const platform::PassThroughBlock*>(in);
      Outcome outcome;
      outcome.opcode = block.sptd.Cdb[0];
      outcome.transport_error = error != platform::error::kSuccess &&
                                error != platform::error::kSemTimeout && error != platform::error::kIoDevice;
      outcome.status = outcome.transport_error ? 0 : block.sptd.ScsiStatus;
      if (outcome.status != 0) outcome.sense = drive::DecodeFixedSense(block.SenseBuf);
      outcomes_.push_back(outcome);
    }
    return error;
  }
  std::string OpenFailureNote(const char* path) override { return inner_.OpenFailureNote(path); }
  // True when the device of a handle can still be opened: a drive that was removed has
  // none any more.
  bool CanOpenAgain(platform::OsHandle handle) {
    const auto it = paths_.find(handle);
    if (it == paths_.end()) return false;
    std::uint32_t error = 0;
    const platform::OsHandle again = inner_.Open(it->second.c_str(), &error);
    if (again == platform::kInvalidHandle) return false;
    inner_.Close(again);
    return true;
  }
  std::vector<Outcome> TakeOutcomes() { return std::exchange(outcomes_, {}); }
  void Close(platform::OsHandle handle) override {
    letters_.erase(handle);
    paths_.erase(handle);
    inner_.Close(handle);
  }
  char LetterOf(platform::OsHandle handle) const {
    const auto it = letters_.find(handle);
    return it == letters_.end() ? '?' : it->second;
  }

 private:
  platform::DeviceIo& inner_;
  std::map<platform::OsHandle, char> letters_;
  std::map<platform::OsHandle, std::string> paths_;
  std::vector<Outcome> outcomes_;
};

std::string YesNo(bool value) { return value ? "yes" : "no"; }

// Drive-reported or file text as it may reach a terminal.
std::string Printable(std::string_view bytes) { return platform::PrintableText(bytes); }

// One INQUIRY byte beside its hexadecimal value: anything outside printable ASCII is a dot.
std::string PrintableByte(std::uint8_t byte) {
  return byte >= 0x20 && byte < 0x7F ? std::string(1, static_cast<char>(byte)) : std::string(".");
}

std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
  return text;
}

// The report reads the sense key alone, without the key byte's flag bits.
const char* SenseMeaning(const drive::SenseTriple& sense) {
  const drive::SenseTriple plain = drive::WithoutKeyFlags(sense);
  if (drive::MediumAbsent(plain) && plain.ascq == drive::kAscqTrayClosed) return "no medium, tray closed";
  if (drive::MediumAbsent(plain) && plain.ascq == drive::kAscqTrayOpen) return "no medium, tray open";
  if (drive::MediumAbsent(plain)) return "no medium";
  if (drive::BecomingReady(plain)) return "becoming ready";
  if (drive::LogicalUnitNotReady(plain)) return "not ready";
  if (drive::UnitAttention(plain) && plain.asc == drive::kAscMediumMayHaveChanged) {
    return "medium may have changed";
  }
  if (drive::UnitAttention(plain) && plain.asc == drive::kAscResetOccurred) return "reset";
  return "see the drive's documentation";
}

// Tray and medium from one polled media event.
std::string TrayAndMedium(drive::TAtapi& atapi) {
  std::uint8_t event[drive::kMediaEventLength] = {};
  if (atapi.GetEventStatus(event, drive::kMediaEventClassRequest, drive::kMediaEventLength) == 1 &&
      (event[drive::kEventClassOffset] & drive::kEventClassMask) == drive::kMediaEventClass) {
    const bool open = (event[drive::kMediaStatusOffset] & drive::kMediaTrayOpen) != 0;
    const bool present = (event[drive::kMediaStatusOffset] & drive::kMediaPresent) != 0;
    return std::string("tray ") + (open ? "open" : "closed") + ", medium " +
           (present ? "present" : "absent");
  }
  return "tray and medium unknown (no media event)";
}

std::string SenseText(const drive::SenseTriple& sense) {
  return "sense " + Hex2(drive::WithoutKeyFlags(sense).key) + "/" + Hex2(sense.asc) + "/" + Hex2(sense.ascq) + " (" +
         SenseMeaning(sense) + ")";
}

const char* CommandName(std::uint8_t opcode) {
  switch (opcode) {
    case 0x12: return "INQUIRY";
    case 0x5A: return "MODE SENSE page 2Ah";
    case 0x00: return "TEST UNIT READY";
    default: return "a command";
  }
}

// A command that failed: the drive's sense, or the transport error the system reported.
std::string FailureText(const Outcome& outcome) {
  const std::string command = CommandName(outcome.opcode);
  if (outcome.transport_error) {
    return command + " got no answer (the system reported an error; its message is on standard error)";
  }
  return command + " failed, " + SenseText(outcome.sense);
}

// The reads whose last attempt failed: a failed command that the next command repeats
// was sent again (after a unit attention), and the repeat decides.
std::vector<Outcome> FailedReads(const std::vector<Outcome>& outcomes) {
  std::vector<Outcome> failed;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (!outcomes[i].Failed()) continue;
    if (i + 1 < outcomes.size() && outcomes[i + 1].opcode == outcomes[i].opcode) continue;
    failed.push_back(outcomes[i]);
  }
  return failed;
}

std::string Readiness(drive::TAtapi& atapi) {
  const std::uint8_t status = atapi.TestUnitReady();
  if (status == 1) return "ready";
  if (status == 0) return "TEST UNIT READY got no answer";
  drive::SenseTriple sense = atapi.LastSense();
  if (sense == drive::SenseTriple{}) {
    std::uint8_t data[drive::kRequestSenseLength] = {};
    if (atapi.RequestSense(data) == 1) sense = drive::DecodeFixedSense(data);
  }
  return "not ready, " + SenseText(sense);
}

// Start-up's comparison: the first 24 characters, byte for byte, ending early only
// where both texts end. A drive without an identity matches nothing.
bool IdentityMatches(const char* drive_identity, const std::string& firmware_identity) {
  if (firmware_identity.empty() || drive_identity[0] == '\0') return false;
  return std::strncmp(drive_identity, firmware_identity.c_str(), drive::kIdentityLength) == 0;
}

}  // namespace

ProbeArgs ParseProbeArgs(const std::vector<std::string>& args) {
  ProbeArgs parsed;
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
    } else if (arg == "--virtual") {
      parsed.use_virtual = true;
    } else if (parsed.error.empty()) {
      parsed.error = "unknown argument '" + arg + "'";
    }
  }
  return parsed;
}

std::string CarriedIdentity(const image::FirmwareSlots& firmware) {
  if (image::CountContainers(firmware.Data) == 0) return {};
  const image::ContainerHeader header = image::ReadHeader(firmware.Data);
  const image::IdentityScan scan = image::ScanContainerIdentity(firmware.Data, header, firmware.Key);
  return scan.TemplateFound ? scan.Identity : std::string();
}

int RunProbe(const std::vector<std::string>& args, ProbeHost& host,
             const image::FirmwareSlots& firmware, std::ostream& out, std::ostream& err) {
  const ProbeArgs parsed = ParseProbeArgs(args);
  if (!parsed.error.empty()) {
    err << "rendalo-probe: " << parsed.error << '\n' << kUsage;
    return kExitUsage;
  }
  if (parsed.help) {
    out << kUsage;
    return kExitListed;
  }

  LetterRecorder devices(host.facilities.devices);
  platform::DriveHost facilities{host.facilities.system, host.facilities.libraries, devices,
                                 host.facilities.events, host.facilities.errors,
                                 host.facilities.clock,  host.facilities.boxes};
  drive::TAtapi atapi(facilities);

  // The firmware identity as start-up reads it: the identity scan of slot 0.
  const std::string identity = CarriedIdentity(firmware);
  out << "carried firmware: " << (identity.empty() ? "none found" : "\"" + Printable(identity) + "\"") << '\n';

  const int count = atapi.DriveCount();
  if (count == 0) {
    out << "no drive found\n";
    return kExitNoDrive;
  }
  out << count << (count == 1 ? " drive" : " drives") << " the updater would see\n";
  bool all_read = true;
  for (int i = 0; i < count; ++i) {
    atapi.SelectDrive(i);
    const drive::TDriveRecord& record = atapi.DriveTable(i);
    const char letter = devices.LetterOf(record.DeviceHandle);
    const std::string device = host.device_name ? host.device_name(letter) : "";
    out << "[" << i << "] " << letter << ": " << platform::PrintableText(device, platform::TextOrigin::kSystemUtf8)
        << '\n';
    out << "    identity \"" << Printable(record.IdentityText) << "\" revision \"" << Printable(record.RevisionText)
        << "\"\n";

    // The reads the updater makes, each sent once more after a unit attention. A read
    // whose last attempt failed is reported as failed, never as what its zeroed reply
    // would say.
    devices.TakeOutcomes();
    std::uint8_t inquiry[drive::kInquiryLength];
    flash::ReadInquiry(atapi, inquiry);
    const bool dvd_rom = flash::ProbeDvdRom(atapi);
    const bool combo = flash::ProbeCombo(atapi);
    const bool dvd_writer = flash::ProbeDvdWriter(atapi);
    const bool family_w_high = flash::ProbeFamily(atapi);
    const std::vector<Outcome> failed = FailedReads(devices.TakeOutcomes());
    const Outcome* inquiry_failure = nullptr;
    const Outcome* transport_failure = nullptr;
    for (const Outcome& outcome : failed) {
      if (outcome.opcode == 0x12 && inquiry_failure == nullptr) inquiry_failure = &outcome;
      if (outcome.transport_error && transport_failure == nullptr) transport_failure = &outcome;
    }
    if (transport_failure != nullptr && !devices.CanOpenAgain(record.DeviceHandle)) {
      out << "    gone: " << FailureText(*transport_failure)
          << ", and its device can no longer be opened\n";
      all_read = false;
      continue;
    }
    all_read = all_read && failed.empty();

    if (inquiry_failure != nullptr) {
      out << "    inquiry bytes 38-39: not read (" << FailureText(*inquiry_failure) << ")\n";
    } else {
      const std::uint8_t byte38 = inquiry[drive::kInquiryByte38];
      const std::uint8_t byte39 = inquiry[drive::kInquiryByte39];
      out << "    inquiry bytes 38-39: " << Hex2(byte38) << " " << Hex2(byte39) << " (\""
          << PrintableByte(byte38) << PrintableByte(byte39) << "\")\n";
    }
    if (!failed.empty()) {
      out << "    capabilities: not read (";
      for (std::size_t k = 0; k < failed.size(); ++k) out << (k > 0 ? "; " : "") << FailureText(failed[k]);
      out << ")\n";
    } else {
      out << "    capabilities: dvd-rom " << YesNo(dvd_rom) << ", combo " << YesNo(combo)
          << ", dvd-writer " << YesNo(dvd_writer) << ", family-w-high " << YesNo(family_w_high)
          << '\n';
    }
    const std::string tray = TrayAndMedium(atapi);
    devices.TakeOutcomes();
    const std::string readiness = Readiness(atapi);
    // The first command of Readiness is its TEST UNIT READY.
    const std::vector<Outcome> unit_ready = devices.TakeOutcomes();
    const bool tur_unanswered = !unit_ready.empty() && unit_ready.front().transport_error;
    if (tur_unanswered && !devices.CanOpenAgain(record.DeviceHandle)) {
      out << "    gone: " << FailureText(unit_ready.front()) << ", and its device can no longer be opened\n";
      all_read = false;
      continue;
    }
    all_read = all_read && !tur_unanswered;
    out << "    " << tray << "; "
        << (tur_unanswered ? FailureText(unit_ready.front()) : readiness) << '\n';
    out << "    carried firmware: "
        << (IdentityMatches(record.IdentityText, identity) ? "matches" : "does not match") << '\n';
  }
  return all_read ? kExitListed : kExitUnread;
}

}  // namespace rendalo::probe
