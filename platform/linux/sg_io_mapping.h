// The translation between the pass-through request block (pass_through_block.h) and one
// Linux SG_IO request, kept apart from the device so that it can be checked without one.
//
// BuildSgIo fills an sg_io_hdr from a request: the same command bytes and CdbLength, the
// direction (DataIn 1: from the device, 0: to the device, 2: no data), the length and
// buffer, the time-out in milliseconds, and a sense pointer into the caller's output
// block at SenseInfoOffset for SenseInfoLength bytes. A request that SG_IO cannot carry
// faithfully is refused with an error code and nothing is sent.
//
// FinishSgIo reads what came back and writes it into the request (ScsiStatus, the sense
// length the drive filled, the bytes moved). It keeps two outcomes apart:
//  - the command reached the drive: success, whatever status the drive answered
//    (CHECK CONDITION included; its sense data is in the block);
//  - it did not (the ioctl failed, or a host or driver status other than "sense
//    follows"): an error code from error_codes.h, and ScsiStatus stays 0.
#pragma once

#include <scsi/sg.h>

#include <cstdint>

#include "platform/pass_through_block.h"

namespace rendalo::linux_host {

// Driver status values that still mean "the drive answered" (low nibble of the driver
// status: DRIVER_OK, DRIVER_SENSE).
inline constexpr std::uint16_t kDriverOk = 0x00;
inline constexpr std::uint16_t kDriverSense = 0x08;
inline constexpr std::uint16_t kDriverStatusMask = 0x0F;

// Fills *hdr for the request `request`. `out_block` is the output block of the control
// call (out_size bytes); the sense pointer is set into it. The request's CDB and data
// buffer stay where they are: *hdr points to them and is valid as long as they are.
// Returns 0, or an error code (EINVAL family) for a request that cannot be sent.
std::uint32_t BuildSgIo(const platform::ScsiPassThroughDirect& request, std::uint8_t* out_block,
                        std::uint32_t out_size, sg_io_hdr_t* hdr);

// Reads the outcome of ioctl(SG_IO): its return value, errno after it, and the header it
// filled. Writes ScsiStatus, SenseInfoLength and DataTransferLength of *result on the
// path where the command reached the drive. Returns 0 or an error code.
std::uint32_t FinishSgIo(int ioctl_result, int ioctl_errno, const sg_io_hdr_t& hdr,
                         platform::ScsiPassThroughDirect* result);

}  // namespace rendalo::linux_host
