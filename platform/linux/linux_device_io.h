// PORTING: DeviceIo on Linux, over the kernel's SG_IO pass-through.
//
// What a port of DeviceIo has to supply, and how this one does it:
//  - Drive letters. The program examines the letters A to Y. Here letter i stands for the
//    i-th device of a fixed list, by default /dev/sr0 to /dev/sr24 (A is /dev/sr0, Y is
//    /dev/sr24, Z is never a drive). DriveType("A:\\") is kDriveCdrom when that device
//    exists as a block device, kDriveNoRootDir otherwise.
//  - Open("\\\\.\\A:") opens the letter's device read-write and non-blocking (an empty
//    tray must not make the open wait or fail). The handle is the descriptor plus one, so
//    that no open device is ever kNoHandle. A failed open returns kInvalidHandle and an
//    error code (error_codes.h). When the device exists but could not be opened (for lack
//    of permission, or held by another program), one line goes to the notes stream
//    (standard error) naming the device, the reason and the fix, once per device, and
//    OpenFailureNote gives the same line for the window.
//  - Control(handle, kIoctlScsiPassThroughDirect, block, ...) sends the block's command
//    as one SG_IO request (sg_io_mapping.h) and writes the outcome back into the block.
//    A handle this object did not open (kNoHandle, kInvalidHandle, a closed one) fails
//    with EBADF without any system call, so a stray descriptor such as standard input
//    is never sent a command.
//  - Close(handle) closes a handle Open returned; other values are ignored.
// It knows nothing of MMC: it moves bytes, statuses and sense data, and leaves their
// meaning to the drive-access layer.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/device_io.h"

namespace rendalo::linux_host {

inline constexpr int kLetterCount = 25;  // A to Y

// /dev/sr0 .. /dev/sr24, in letter order.
std::vector<std::string> StandardDevicePaths();

// The letter index (A = 0) of a root path "X:\\" or of a device path "\\\\.\\X:", either
// case; -1 for any other text and for Z.
int LetterOfRoot(const char* root);
int LetterOfDevicePath(const char* path);

// The group a user can join to open `device`: the device's group when that group may
// read and write it, "cdrom" otherwise.
std::string AccessGroup(const std::string& device);

// What to tell the user when opening `device` failed with `err`: the device, the reason
// and the fix (for a permission error: start as the desktop's user, to whom logind gives
// the drive, or join `group`). Empty when err says there is no such device.
std::string OpenRefusalNote(const std::string& device, int err, const std::string& group);

class LinuxDeviceIo : public platform::DeviceIo {
 public:
  // devices[i] is the device of letter 'A' + i; entries past the 25th are ignored.
  // `notes` receives the permission lines and must outlive this object.
  explicit LinuxDeviceIo(std::vector<std::string> devices = StandardDevicePaths(),
                         std::ostream* notes = nullptr);
  ~LinuxDeviceIo() override;
  LinuxDeviceIo(const LinuxDeviceIo&) = delete;
  LinuxDeviceIo& operator=(const LinuxDeviceIo&) = delete;

  // The device a letter stands for; empty when it stands for none.
  std::string DeviceOfLetter(char letter) const;
  // The device an open handle was opened on; empty for any other value.
  std::string DeviceOfHandle(platform::OsHandle handle) const;
  // fstat of the descriptor behind an open handle, the one its commands go through;
  // false for any other value. The device number (st_rdev) there is the drive's, even
  // when the node it was opened by has since been replaced.
  bool StatusOfHandle(platform::OsHandle handle, struct stat* status) const;

  std::uint32_t DriveType(const char* root) override;
  platform::OsHandle Open(const char* path, std::uint32_t* error) override;
  std::uint32_t Control(platform::OsHandle handle, std::uint32_t code, void* in,
                        std::uint32_t in_size, void* out, std::uint32_t out_size,
                        std::uint32_t* returned) override;
  void Close(platform::OsHandle handle) override;
  std::string OpenFailureNote(const char* path) override;

 private:
  std::vector<std::string> devices_;
  std::ostream* notes_;
  std::map<platform::OsHandle, int> open_;  // handle -> descriptor
  std::map<platform::OsHandle, std::string> devices_of_;  // handle -> device path
  std::map<std::string, std::string> refusals_;  // device -> note of its last failed open
};

}  // namespace rendalo::linux_host
