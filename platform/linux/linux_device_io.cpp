/*
 * Maps drive letters onto a fixed list of device paths and carries pass-through commands to them.
 * Open turns a letter path into a descriptor, returns it as a handle, and records it in two maps
 * keyed by handle: one to the descriptor and one to the device. Control, Close, DeviceOfHandle and
 * StatusOfHandle all consult those maps. Failed opens of an existing device leave a user note in
 * refusals_, which OpenFailureNote reads back by device.
 */
#include "platform/linux/linux_device_io.h"

#include <fcntl.h>
#include <grp.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "platform/linux/error_codes.h"
#include "platform/linux/sg_io_mapping.h"

namespace rendalo::linux_host {

using namespace rendalo::platform;

namespace {

// Upper-cases the letter and accepts only A to Y. 'z' becomes 'Z', index 25, which equals
// kLetterCount and so gives -1.
int LetterIndex(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'A' || c >= 'A' + kLetterCount) return -1;
  return c - 'A';
}

}  // namespace

std::vector<std::string> StandardDevicePaths() {
  std::vector<std::string> paths;
  for (int i = 0; i < kLetterCount; ++i) paths.push_back("/dev/sr" + std::to_string(i));
  return paths;
}

int LetterOfRoot(const char* root) {
  // Only the exact three-character form (letter, colon, backslash) qualifies; anything shorter or
  // longer gives -1.
  if (root == nullptr || std::strlen(root) != 3 || root[1] != ':' || root[2] != '\\') return -1;
  return LetterIndex(root[0]);
}

int LetterOfDevicePath(const char* path) {
  // Accepts exactly six characters: the four-character prefix (backslash, backslash, dot,
  // backslash), then the letter and a colon.
  if (path == nullptr || std::strlen(path) != 6 || std::strncmp(path, "\\\\.\\", 4) != 0 ||
      path[5] != ':') {
    return -1;
  }
  return LetterIndex(path[4]);
}

std::string AccessGroup(const std::string& device) {
  struct stat info {};
  // The device's own group is offered only when it can both read and write, since Open needs
  // O_RDWR. Root's group (gid 0) and failed lookups fall back to cdrom.
  if (::stat(device.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
    std::vector<char> buffer(4096);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->gr_gid != 0) {
      return found->gr_name;
    }
  }
  return "cdrom";
}

std::string OpenRefusalNote(const std::string& device, int err, const std::string& group) {
  // These errors mean there is no such device, so there is nothing for the user to fix and no
  // note.
  if (err == ENOENT || err == ENXIO || err == ENODEV) return {};
  const std::string head = device + " cannot be opened (" + std::strerror(err) + "). ";
  if (err == EACCES || err == EPERM) {
    return head + "Start Rendalo as the user logged in at the desktop, whom systemd-logind gives "
                  "access to the drive (uaccess), or join the " + group +
           " group (sudo adduser $USER " + group + ") and log in again.";
  }
  if (err == EBUSY) return head + "Another program holds the drive: close it, then start Rendalo again.";
  return head + "Check that the drive is connected and working, then start Rendalo again.";
}

LinuxDeviceIo::LinuxDeviceIo(std::vector<std::string> devices, std::ostream* notes)
    : devices_(std::move(devices)), notes_(notes != nullptr ? notes : &std::cerr) {
  if (devices_.size() > static_cast<std::size_t>(kLetterCount)) devices_.resize(kLetterCount);
}

LinuxDeviceIo::~LinuxDeviceIo() {
  for (const auto& [handle, fd] : open_) ::close(fd);
}

std::string LinuxDeviceIo::DeviceOfLetter(char letter) const {
  const int index = LetterIndex(letter);
  if (index < 0 || static_cast<std::size_t>(index) >= devices_.size()) return {};
  return devices_[static_cast<std::size_t>(index)];
}

std::string LinuxDeviceIo::DeviceOfHandle(OsHandle handle) const {
  const auto it = devices_of_.find(handle);
  return it == devices_of_.end() ? std::string() : it->second;
}

bool LinuxDeviceIo::StatusOfHandle(OsHandle handle, struct stat* status) const {
  const auto it = open_.find(handle);
  return it != open_.end() && ::fstat(it->second, status) == 0;
}

std::uint32_t LinuxDeviceIo::DriveType(const char* root) {
  const int index = LetterOfRoot(root);
  if (index < 0) return kDriveNoRootDir;
  const std::string device = DeviceOfLetter(static_cast<char>('A' + index));
  struct stat info {};
  // A letter counts as a drive only when its device exists as a block device; a missing path or a
  // regular file gives kDriveNoRootDir.
  if (device.empty() || ::stat(device.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) {
    return kDriveNoRootDir;
  }
  return kDriveCdrom;
}

OsHandle LinuxDeviceIo::Open(const char* path, std::uint32_t* error) {
  const int index = LetterOfDevicePath(path);
  const std::string device = index < 0 ? std::string() : DeviceOfLetter(static_cast<char>('A' + index));
  if (device.empty()) {
    if (error) *error = ErrnoCode(ENOENT);
    return kInvalidHandle;
  }
  const int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // A note is printed only when the device has no stored refusal yet. A no-device failure or a
    // successful open clears the entry, so the next refusal prints again.
    std::string note = OpenRefusalNote(device, err, AccessGroup(device));
    if (note.empty()) {
      refusals_.erase(device);
    } else {
      if (refusals_.count(device) == 0) *notes_ << "rendalo: " << note << std::endl;
      refusals_[device] = std::move(note);
    }
    if (error) *error = ErrnoCode(err);
    return kInvalidHandle;
  }
  // Descriptor 3 becomes handle 4. Close and Control find the descriptor through open_, never by
  // subtracting.
  const OsHandle handle = static_cast<OsHandle>(fd) + 1;
  open_[handle] = fd;
  devices_of_[handle] = device;
  refusals_.erase(device);
  if (error) *error = error::kSuccess;
  return handle;
}

std::uint32_t LinuxDeviceIo::Control(OsHandle handle, std::uint32_t code, void* in,
                                     std::uint32_t in_size, void* out, std::uint32_t out_size,
                                     std::uint32_t* returned) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return ErrnoCode(EBADF);
  // Only the pass-through code is served; any other code fails with ENOTTY.
  if (code != kIoctlScsiPassThroughDirect) return ErrnoCode(ENOTTY);
  if (in == nullptr || out == nullptr || in_size < sizeof(ScsiPassThroughDirect) ||
      out_size < sizeof(ScsiPassThroughDirect)) {
    return ErrnoCode(EINVAL);
  }
  // The request is read and written back by copy: the caller's block need not be aligned
  // for the structure, and in and out may be different blocks.
  ScsiPassThroughDirect request;
  std::memcpy(&request, in, sizeof request);
  auto* out_bytes = static_cast<std::uint8_t*>(out);
  sg_io_hdr_t hdr;
  // A nonzero result is an error code, returned before any system call is made.
  const std::uint32_t refused = BuildSgIo(request, out_bytes, out_size, &hdr);
  if (refused != 0) return refused;

  // One request, one send: an interrupted call is reported, never repeated, because a
  // repeated vendor write is not the same as one.
  const int result = ::ioctl(it->second, SG_IO, &hdr);
  const int err = result != 0 ? errno : 0;
  // The outcome is written into the request copy, which goes back over the start of out even when
  // the outcome is an error.
  const std::uint32_t outcome = FinishSgIo(result, err, hdr, &request);
  std::memcpy(out_bytes, &request, sizeof request);
  // returned receives the whole out_size, and only on success; on failure the caller's value is
  // left as it was.
  if (outcome == 0 && returned != nullptr) *returned = out_size;
  return outcome;
}

std::string LinuxDeviceIo::OpenFailureNote(const char* path) {
  const int index = LetterOfDevicePath(path);
  if (index < 0) return {};
  // The lookup goes by device path, so the note is found as long as the letter still maps to the
  // same device.
  const auto refusal = refusals_.find(DeviceOfLetter(static_cast<char>('A' + index)));
  return refusal == refusals_.end() ? std::string() : refusal->second;
}

void LinuxDeviceIo::Close(OsHandle handle) {
  const auto it = open_.find(handle);
  // Unknown handles are ignored, so a second Close of the same handle does nothing.
  if (it == open_.end()) return;
  ::close(it->second);
  open_.erase(it);
  devices_of_.erase(handle);
}

}  // namespace rendalo::linux_host
