/*
 * Converts between a pass-through request and an sg_io_hdr without touching a device. BuildSgIo
 * checks every field before it writes anything, so a refused request leaves hdr as it was. It then
 * fills hdr with pointers into the request's CDB, its data buffer and the caller's output block,
 * all of which must outlive the ioctl. FinishSgIo takes that same header after ioctl(SG_IO) and
 * writes the outcome back into the request.
 */
#include "platform/linux/sg_io_mapping.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/linux/error_codes.h"

namespace rendalo::linux_host {

using platform::ScsiPassThroughDirect;

std::uint32_t BuildSgIo(const ScsiPassThroughDirect& request, std::uint8_t* out_block,
                        std::uint32_t out_size, sg_io_hdr_t* hdr) {
  if (hdr == nullptr || out_block == nullptr) return ErrnoCode(EINVAL);
  // Length must equal this build's structure size, so a block laid out for another pointer width
  // is refused, e.g. a 44-byte layout in a 64-bit process.
  if (request.Length != platform::kPassThroughLength) return ErrnoCode(EINVAL);
  if (request.CdbLength == 0 || request.CdbLength > sizeof request.Cdb) return ErrnoCode(EINVAL);
  if (request.DataTransferLength > 0 && request.DataBuffer == nullptr) return ErrnoCode(EINVAL);
  // The sense buffer must lie behind the structure and inside the output block, or the
  // kernel would write the drive's sense over the request or past the caller's block.
  if (request.SenseInfoLength > 0 &&
      (request.SenseInfoOffset < sizeof(ScsiPassThroughDirect) || request.SenseInfoOffset > out_size ||
       request.SenseInfoLength > out_size - request.SenseInfoOffset)) {
    // With out_size 96 and offset 60, SenseInfoLength may be at most 36. The subtraction is
    // reached only once the offset is at most out_size, so it cannot wrap.
    return ErrnoCode(EINVAL);
  }

  int direction = SG_DXFER_NONE;
  switch (request.DataIn) {
    case platform::kScsiIoctlDataIn:
      direction = SG_DXFER_FROM_DEV;
      break;
    case platform::kScsiIoctlDataOut:
      direction = SG_DXFER_TO_DEV;
      break;
    case platform::kScsiIoctlDataUnspecified:
      // "No data" cannot carry a length: sending the command without its data, or
      // guessing a direction, would not be the command the caller built.
      if (request.DataTransferLength > 0) return ErrnoCode(EINVAL);
      break;
    default:
      return ErrnoCode(EINVAL);
  }

  std::memset(hdr, 0, sizeof *hdr);
  hdr->interface_id = 'S';
  hdr->dxfer_direction = direction;
  hdr->cmd_len = request.CdbLength;
  hdr->mx_sb_len = request.SenseInfoLength;
  hdr->dxfer_len = request.DataTransferLength;
  hdr->dxferp = request.DataTransferLength > 0 ? request.DataBuffer : nullptr;
  hdr->cmdp = const_cast<unsigned char*>(request.Cdb);
  hdr->sbp = request.SenseInfoLength > 0 ? out_block + request.SenseInfoOffset : nullptr;
  // Seconds become milliseconds in 64 bits, so a large TimeOutValue cannot wrap. Anything above
  // the unsigned int range is clamped: 5,000,000 s gives 5,000,000,000 ms, which is clamped.
  const std::uint64_t timeout_ms = std::uint64_t{request.TimeOutValue} * 1000;
  hdr->timeout = timeout_ms > std::numeric_limits<unsigned int>::max()
                     ? std::numeric_limits<unsigned int>::max()
                     : static_cast<unsigned int>(timeout_ms);
  return 0;
}

std::uint32_t FinishSgIo(int ioctl_result, int ioctl_errno, const sg_io_hdr_t& hdr,
                         ScsiPassThroughDirect* result) {
  // A failed ioctl that left errno at 0 still reports an error, as EIO.
  if (ioctl_result != 0) return ErrnoCode(ioctl_errno != 0 ? ioctl_errno : EIO);
  const std::uint16_t driver = hdr.driver_status & kDriverStatusMask;
  // A driver status carrying only the sense value still counts as answered. On this path
  // ScsiStatus and SenseInfoLength are zeroed, so no drive status is reported for a command that
  // never reached it.
  if (hdr.host_status != 0 || (driver != kDriverOk && driver != kDriverSense)) {
    result->ScsiStatus = 0;
    result->SenseInfoLength = 0;
    return TransportCode(hdr.host_status, hdr.driver_status);
  }
  result->ScsiStatus = hdr.status;
  // The sense length is clamped to the buffer size the caller offered.
  result->SenseInfoLength = hdr.sb_len_wr <= hdr.mx_sb_len ? hdr.sb_len_wr : hdr.mx_sb_len;
  if (hdr.dxfer_direction != SG_DXFER_NONE) {
    // A negative resid counts as 0. Example: dxfer_len 2048 with resid 512 reports 1536 bytes
    // moved, and a resid at or above dxfer_len reports 0. For a no-data command,
    // DataTransferLength stays as the caller set it.
    const unsigned int resid =
        hdr.resid > 0 ? static_cast<unsigned int>(hdr.resid) : 0u;
    result->DataTransferLength = resid < hdr.dxfer_len ? hdr.dxfer_len - resid : 0;
  }
  return 0;
}

}  // namespace rendalo::linux_host
