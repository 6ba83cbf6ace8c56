// DeviceIo: drive letters, device handles and the SCSI pass-through control call.
//
// Contract:
//  - DriveType(root) returns the type of the drive whose root path is root
//    ("E:\\"), kDriveCdrom for an optical drive.
//  - Open(path) opens a device path ("\\\\.\\E:") for reading and writing, shared
//    for reading and writing, existing only. It returns the handle, or
//    kInvalidHandle with *error set to the system error code. The caller owns the
//    handle and ends it with Close.
//  - Control(handle, code, in, in_size, out, out_size, *returned) issues one
//    synchronous device control request. For the pass-through code, in and out
//    point to the same request block (pass_through_block.h); the call writes
//    ScsiStatus and the sense buffer into it and moves the data through the block's
//    DataBuffer. It returns kSuccess, or the system error code when the call
//    failed. A failure with kSemTimeout or kIoDevice may still have run the
//    command and written its status.
//  - Close(handle) closes a handle that Open returned.
//  - OpenFailureNote(path), after Open(path) failed: one line for the user that names the
//    device, why it exists but could not be opened, and what to do about it. Empty when
//    the device does not exist or the host has nothing to add (the default).
#pragma once

#include <cstdint>
#include <string>

#include "platform/os_types.h"

namespace rendalo::platform {

inline constexpr std::uint32_t kIoctlScsiPassThroughDirect = 0x0004D014;

class DeviceIo {
 public:
  virtual ~DeviceIo() = default;
  virtual std::uint32_t DriveType(const char* root) = 0;
  virtual OsHandle Open(const char* path, std::uint32_t* error) = 0;
  virtual std::uint32_t Control(OsHandle handle, std::uint32_t code, void* in,
                                std::uint32_t in_size, void* out,
                                std::uint32_t out_size, std::uint32_t* returned) = 0;
  virtual void Close(OsHandle handle) = 0;
  virtual std::string OpenFailureNote(const char* path) {
    (void)path;
    return {};
  }
};

}  // namespace rendalo::platform
