// Drive preparation before a flash: the capability probes that steer the transfer and
// verification, and the synchronisation of the drive region that the drive names.
#pragma once

#include <cstdint>

#include "drive/atapi.h"
#include "update/updater_context.h"

namespace rendalo::flash {

// INQUIRY (kInquiryLength bytes) and the capabilities page 2Ah (kCapabilitiesLength
// bytes) as the update reads them: the reply buffer zeroed first, so that a failed read
// is all zeros, and a command answered with a unit attention (sense key 6: the medium
// changed or the drive was reset since the last command, so it did not run) sent again,
// once, before its reply is used. Return the status of the last command sent.
std::uint8_t ReadInquiry(drive::TAtapi& atapi, std::uint8_t* inquiry);
std::uint8_t ReadCapabilities(drive::TAtapi& atapi, std::uint8_t* page);

// The reads a failure line names.
inline constexpr const char* kInquiryRead = "INQUIRY";
inline constexpr const char* kCapabilitiesRead = "capabilities page";

// A read whose last attempt failed, so that its zeroed reply says nothing about the drive.
// The update never chooses a flash protocol from such a reply: it stops and names the read.
struct FailedRead {
  const char* read = nullptr;  // kInquiryRead or kCapabilitiesRead; null: every read answered
  drive::SenseTriple sense{};
  explicit operator bool() const { return read != nullptr; }
};

// Logs the one line that ends an update on a failed read; nothing was written to the drive.
void ReportFailedRead(update::UpdaterContext& ctx, const FailedRead& failed);

// The capability probes send standard commands only (INQUIRY, MODE SENSE page 2Ah). Each
// zeroes its reply buffers first, so a failed command reads as "no"; with `failed`, the
// first read whose last attempt failed is also recorded there (a later one never replaces
// it).
bool ProbeDvdRom(drive::TAtapi& atapi, FailedRead* failed = nullptr);
bool ProbeCombo(drive::TAtapi& atapi, FailedRead* failed = nullptr);
bool ProbeDvdWriter(drive::TAtapi& atapi, FailedRead* failed = nullptr);
// True for the drive family whose INQUIRY bytes 38 and 39 read 'W' and 'M' to 'Z'.
bool ProbeFamily(drive::TAtapi& atapi, FailedRead* failed = nullptr);

// Brings the drive region named by the drive's area descriptor in line with the carried
// firmware. Never stops the update: always returns true.
bool SyncDriveRegion(update::UpdaterContext& ctx);

}  // namespace rendalo::flash
