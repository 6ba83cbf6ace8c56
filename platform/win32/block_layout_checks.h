// Compile-time checks that the request blocks the drive transport hands to the system
// are laid out as the system and the ASPI layer read them. The Windows build is a 32-bit
// process, so every pointer field is 4 bytes wide and each block has its published size:
// SRB_GDEVBlock 12, SRB_ExecSCSICmd 80, SRB_Abort 12, the pass-through block 80.
// Included by the files that pass those blocks on; it defines nothing.
#pragma once

#include <windows.h>
// winioctl.h before ntddscsi.h, which builds on it.
#include <winioctl.h>
#include <ntddscsi.h>

#include <cstddef>

#include "platform/aspi_blocks.h"
#include "platform/device_io.h"
#include "platform/os_types.h"
#include "platform/pass_through_block.h"

namespace rendalo::win32::layout {

using platform::SrbAbort;
using platform::SrbExecScsiCmd;
using platform::SrbGdevBlock;

// Each pointer field here (SRB_BufPointer, SRB_PostProc, SRB_ToAbort, DataBuffer) is 4 bytes wide
// only in a 32-bit build. In a 64-bit build each would take 8 bytes and shift every later offset,
// so this check fails first with a plain message.
static_assert(sizeof(void*) == 4, "the Windows program is built for 32-bit Windows");

// SRB_GDEVBlock.
static_assert(offsetof(SrbGdevBlock, SRB_Cmd) == 0);
static_assert(offsetof(SrbGdevBlock, SRB_Status) == 1);
static_assert(offsetof(SrbGdevBlock, SRB_HaId) == 2);
static_assert(offsetof(SrbGdevBlock, SRB_Flags) == 3);
// The four one-byte header fields fill bytes 0 to 3, so the 4-byte SRB_Hdr_Rsvd starts at 4 with
// no padding and the per-device bytes begin at 8.
static_assert(offsetof(SrbGdevBlock, SRB_Hdr_Rsvd) == 4);
static_assert(offsetof(SrbGdevBlock, SRB_Target) == 8);
static_assert(offsetof(SrbGdevBlock, SRB_Lun) == 9);
static_assert(offsetof(SrbGdevBlock, SRB_DeviceType) == 10);
static_assert(offsetof(SrbGdevBlock, SRB_Rsvd1) == 11);
// Target, Lun, DeviceType and Rsvd1 are single bytes at 8 to 11, so the block ends at 8 + 4 = 12
// with no tail padding.
static_assert(sizeof(SrbGdevBlock) == 12);

// SRB_ExecSCSICmd.
static_assert(offsetof(SrbExecScsiCmd, SRB_Cmd) == 0);
static_assert(offsetof(SrbExecScsiCmd, SRB_Status) == 1);
static_assert(offsetof(SrbExecScsiCmd, SRB_HaId) == 2);
static_assert(offsetof(SrbExecScsiCmd, SRB_Flags) == 3);
static_assert(offsetof(SrbExecScsiCmd, SRB_Hdr_Rsvd) == 4);
static_assert(offsetof(SrbExecScsiCmd, SRB_Target) == 8);
static_assert(offsetof(SrbExecScsiCmd, SRB_Lun) == 9);
static_assert(offsetof(SrbExecScsiCmd, SRB_Rsvd1) == 10);
// SRB_BufLen lands on its 4-byte boundary at 12, right after the bytes that start with SRB_Rsvd1
// at 10.
static_assert(offsetof(SrbExecScsiCmd, SRB_BufLen) == 12);
static_assert(offsetof(SrbExecScsiCmd, SRB_BufPointer) == 16);
static_assert(offsetof(SrbExecScsiCmd, SRB_SenseLen) == 20);
static_assert(offsetof(SrbExecScsiCmd, SRB_CDBLen) == 21);
static_assert(offsetof(SrbExecScsiCmd, SRB_HaStat) == 22);
static_assert(offsetof(SrbExecScsiCmd, SRB_TargStat) == 23);
// SRB_PostProc, the event the ASPI layer signals, is a 4-byte pointer at 24, so SRB_Rsvd2 spans
// the 20 bytes from 28 up to CDBByte at 48.
static_assert(offsetof(SrbExecScsiCmd, SRB_PostProc) == 24);
static_assert(offsetof(SrbExecScsiCmd, SRB_Rsvd2) == 28);
static_assert(offsetof(SrbExecScsiCmd, CDBByte) == 48);
// CDBByte takes 64 - 48 = 16 bytes and SenseArea takes 80 - 64 = 16 bytes, ending exactly at the
// asserted size of 80.
static_assert(offsetof(SrbExecScsiCmd, SenseArea) == 64);
static_assert(sizeof(SrbExecScsiCmd) == 80);

// SRB_Abort.
static_assert(offsetof(SrbAbort, SRB_Cmd) == 0);
static_assert(offsetof(SrbAbort, SRB_HaId) == 2);
static_assert(offsetof(SrbAbort, SRB_Hdr_Rsvd) == 4);
// SRB_ToAbort is a 4-byte pointer at 8, which closes the block at 12.
static_assert(offsetof(SrbAbort, SRB_ToAbort) == 8);
static_assert(sizeof(SrbAbort) == 12);

// The pass-through block against the system's own SCSI_PASS_THROUGH_DIRECT.
using platform::ScsiPassThroughDirect;
// The program's own block is compared with the system's structure field by field. The driver then
// reads the bytes handed to the pass-through ioctl at the offsets it expects, and equal sizes
// alone would not catch two swapped fields.
static_assert(sizeof(ScsiPassThroughDirect) == sizeof(SCSI_PASS_THROUGH_DIRECT));
static_assert(offsetof(ScsiPassThroughDirect, Length) == offsetof(SCSI_PASS_THROUGH_DIRECT, Length));
static_assert(offsetof(ScsiPassThroughDirect, ScsiStatus) ==
              offsetof(SCSI_PASS_THROUGH_DIRECT, ScsiStatus));
static_assert(offsetof(ScsiPassThroughDirect, CdbLength) ==
              offsetof(SCSI_PASS_THROUGH_DIRECT, CdbLength));
static_assert(offsetof(ScsiPassThroughDirect, SenseInfoLength) ==
              offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoLength));
static_assert(offsetof(ScsiPassThroughDirect, DataIn) == offsetof(SCSI_PASS_THROUGH_DIRECT, DataIn));
static_assert(offsetof(ScsiPassThroughDirect, DataTransferLength) ==
              offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength));
static_assert(offsetof(ScsiPassThroughDirect, TimeOutValue) ==
              offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue));
static_assert(offsetof(ScsiPassThroughDirect, DataBuffer) ==
              offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer));
static_assert(offsetof(ScsiPassThroughDirect, SenseInfoOffset) ==
              offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset));
static_assert(offsetof(ScsiPassThroughDirect, Cdb) == offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb));
// These pin the transport's block at 80 bytes with its sense area at offset 48, so a change to
// either constant stops the build here.
static_assert(platform::kPassThroughBlockSize == 80);
static_assert(platform::kPassThroughSenseOffset == 48);
// Win32DeviceIo::Control hands the code to DeviceIoControl as it is, so the ioctl code and the
// three direction values must equal the system's.
static_assert(platform::kIoctlScsiPassThroughDirect == IOCTL_SCSI_PASS_THROUGH_DIRECT);
static_assert(platform::kScsiIoctlDataOut == SCSI_IOCTL_DATA_OUT);
static_assert(platform::kScsiIoctlDataIn == SCSI_IOCTL_DATA_IN);
static_assert(platform::kScsiIoctlDataUnspecified == SCSI_IOCTL_DATA_UNSPECIFIED);

// The system's numbers that the platform interfaces carry unchanged.
static_assert(platform::kPlatformWin32Windows == VER_PLATFORM_WIN32_WINDOWS);
static_assert(platform::kPlatformWin32Nt == VER_PLATFORM_WIN32_NT);
// Win32DeviceIo::DriveType returns GetDriveTypeA's result as it is, so callers test it against
// these values.
static_assert(platform::kDriveNoRootDir == DRIVE_NO_ROOT_DIR);
static_assert(platform::kDriveFixed == DRIVE_FIXED);
static_assert(platform::kDriveCdrom == DRIVE_CDROM);
// Control returns GetLastError unchanged and Open stores it in *error, so each error constant a
// caller compares with must equal the system code.
static_assert(platform::error::kFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(platform::error::kAccessDenied == ERROR_ACCESS_DENIED);
static_assert(platform::error::kInvalidHandle == ERROR_INVALID_HANDLE);
static_assert(platform::error::kNotReady == ERROR_NOT_READY);
static_assert(platform::error::kGenFailure == ERROR_GEN_FAILURE);
static_assert(platform::error::kInvalidParameter == ERROR_INVALID_PARAMETER);
static_assert(platform::error::kSemTimeout == ERROR_SEM_TIMEOUT);
static_assert(platform::error::kInsufficientBuffer == ERROR_INSUFFICIENT_BUFFER);
static_assert(platform::error::kAlreadyExists == ERROR_ALREADY_EXISTS);
static_assert(platform::error::kMoreData == ERROR_MORE_DATA);
static_assert(platform::error::kIoDevice == ERROR_IO_DEVICE);
static_assert(platform::error::kDeviceNotConnected == ERROR_DEVICE_NOT_CONNECTED);

}  // namespace rendalo::win32::layout
