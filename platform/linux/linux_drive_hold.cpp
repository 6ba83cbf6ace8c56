#include "platform/linux/linux_drive_hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace rendalo::linux_host {
namespace {

// mountinfo escapes space, tab, newline and backslash as three octal digits.
std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes the whole text in one write, as sysfs wants; 0 or the errno of the failure.
int WriteText(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return errno;
  const ssize_t written = ::write(fd, text.data(), text.size());
  const int err = written < 0 ? errno : (static_cast<std::size_t>(written) != text.size() ? EIO : 0);
  ::close(fd);
  return err;
}

bool IsDeviceNode(const struct stat& status) {
  return S_ISBLK(status.st_mode) || S_ISCHR(status.st_mode);
}

// Whether two open files stand for the same device: device nodes of one kind with one
// device number (a node made anew for the same device is the same device), or else
// the very same file.
bool SameDevice(const struct stat& a, const struct stat& b) {
  if (IsDeviceNode(a) || IsDeviceNode(b)) {
    return (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_rdev == b.st_rdev;
  }
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  return line;
}

// Records `value` in `record` through a temporary file and one rename, so a record is
// whole or absent; false when it could not be written.
bool WriteRecord(const std::string& dir, const std::string& record, const std::string& value) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  const std::string temporary = record + ".new";
  const std::string text = value + "\n";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (::close(fd) != 0 || !whole) {
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), record.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string PollingRecordOf(const std::string& state_dir, dev_t device) {
  return state_dir + "/polling-" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

std::string MountPointOf(const std::string& mountinfo, unsigned major, unsigned minor) {
  const std::string wanted = std::to_string(major) + ":" + std::to_string(minor);
  std::istringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    // mount-id parent-id major:minor root mount-point options ...
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point;
    if (!(fields >> id >> parent >> device >> root >> mount_point)) continue;
    if (device == wanted) return Unescape(mount_point);
  }
  return {};
}

std::string PollingFileOf(const std::string& sys_dev_block, dev_t device) {
  return sys_dev_block + "/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) +
         "/events_poll_msecs";
}

LinuxDriveHold::LinuxDriveHold(const LinuxDeviceIo& devices, DriveHoldPaths paths)
    : devices_(devices), paths_(std::move(paths)) {}

LinuxDriveHold::~LinuxDriveHold() { Release(); }

platform::DriveHoldResult LinuxDriveHold::Hold(platform::OsHandle drive) {
  Release();
  platform::DriveHoldResult result;
  result.device = devices_.DeviceOfHandle(drive);
  if (result.device.empty()) {
    result.refusal = platform::HoldRefusal::kNoDevice;
    result.detail = std::strerror(EBADF);
    return result;
  }

  struct stat drive_status {};
  if (!devices_.StatusOfHandle(drive, &drive_status)) {
    result.refusal = platform::HoldRefusal::kNoDevice;
    result.detail = std::strerror(EBADF);
    return result;
  }

  const int fd = ::open(result.device.c_str(), O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == EBUSY) {
      result.refusal = platform::HoldRefusal::kInUse;
      result.mount_point = MountPointOf(ReadText(paths_.mountinfo), major(drive_status.st_rdev),
                                        minor(drive_status.st_rdev));
      if (!result.mount_point.empty()) result.refusal = platform::HoldRefusal::kMounted;
    } else {
      result.refusal = platform::HoldRefusal::kNoDevice;
      result.detail = std::strerror(err);
    }
    return result;
  }
  struct stat held_status {};
  if (::fstat(fd, &held_status) != 0 || !SameDevice(held_status, drive_status)) {
    ::close(fd);
    result.refusal = platform::HoldRefusal::kReplaced;
    return result;
  }
  exclusive_fd_ = fd;
  result.held = true;

  const std::string polling_file = PollingFileOf(paths_.sys_dev_block, held_status.st_rdev);
  std::ifstream current(polling_file);
  std::string value;
  if (!current || !std::getline(current, value) || value.empty()) return result;  // no polling
  // A 0 with a record beside it was left by a run that never put the value back.
  const std::string record = PollingRecordOf(paths_.state_dir, held_status.st_rdev);
  const std::string recorded = FirstLine(record);
  if (value == "0" && !recorded.empty()) value = recorded;
  const bool recorded_now = WriteRecord(paths_.state_dir, record, value);
  const int err = WriteText(polling_file, "0");
  if (err != 0) {
    if (recorded_now && recorded.empty()) ::unlink(record.c_str());
    result.polling = platform::MediaPolling::kStaysOn;
    result.detail = std::strerror(err);
    return result;
  }
  polling_file_ = polling_file;
  saved_polling_ = value;
  polling_record_ = recorded_now ? record : std::string();
  result.polling = platform::MediaPolling::kPaused;
  return result;
}

void LinuxDriveHold::Release() {
  if (!polling_file_.empty()) {
    // Nothing to tell anyone when this fails (the drive may be gone): the kernel's
    // default comes back with the next boot at the latest.
    if (WriteText(polling_file_, saved_polling_) == 0 && !polling_record_.empty()) {
      ::unlink(polling_record_.c_str());
    }
    polling_file_.clear();
    polling_record_.clear();
  }
  if (exclusive_fd_ >= 0) {
    ::close(exclusive_fd_);
    exclusive_fd_ = -1;
  }
}

}  // namespace rendalo::linux_host
