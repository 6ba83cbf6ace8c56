/*
 * Finds the registry instance key of the drive selected in the device combo and flips its one-byte
 * AutoInsertNotification value from an expected state to a wanted one. The combo index leads
 * through the state's DeviceMap to a drive record, whose identity and revision build the class key
 * path. Each instance below that key is opened, filtered by its RevisionLevel string and read; the
 * first match is written and then read back through freshly opened keys to confirm the write.
 * OpenKey closes every key on each early return or throw.
 */
#include "app/registry_auto_insert.h"

#include <cstdio>
#include <string>
#include <vector>

namespace rendalo::app {
namespace {

constexpr char kClassPrefix[] = "Enum\\SCSI\\";
// sizeof counts the terminating NUL, hence the minus one.
constexpr std::size_t kPrefixLength = sizeof kClassPrefix - 1;  // 10
// Name characters after the prefix that the path keeps.
constexpr std::size_t kKeyNameLength = 25;
constexpr char kRevisionValue[] = "RevisionLevel";
constexpr char kSwitchValue[] = "AutoInsertNotification";

// An open key, closed on every way out.
class OpenKey {
 public:
  OpenKey(platform::Registry& registry, const std::string& path)
      : registry_(registry), key_(registry.Open(path)) {}
  // Close resets key_ to kNoKey, so an explicit Close followed by the destructor closes the key
  // only once.
  ~OpenKey() { Close(); }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;

  explicit operator bool() const { return key_ != platform::Registry::kNoKey; }
  platform::Registry::Key get() const { return key_; }
  void Close() {
    if (key_ != platform::Registry::kNoKey) registry_.Close(key_);
    key_ = platform::Registry::kNoKey;
  }

 private:
  platform::Registry& registry_;
  platform::Registry::Key key_;
};

// A string value; a missing one reads as empty text.
std::string ReadString(platform::Registry& registry, platform::Registry::Key key,
                       const char* name) {
  const auto value = registry.Query(key, name);
  if (!value) return {};
  // Registry strings may carry a terminating NUL in their data; the text is cut at the first NUL
  // so comparisons see only the characters.
  if (value->type != platform::kRegSz && value->type != platform::kRegExpandSz) {
    throw RegistryError(std::string("Invalid data type for '") + name + "'");
  }
  std::string text(value->data.begin(), value->data.end());
  const auto end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  return text;
}

// A one-byte binary value into `byte`; a missing (or empty) one leaves it unchanged.
void ReadByte(platform::Registry& registry, platform::Registry::Key key, const char* name,
              std::uint8_t& byte) {
  const auto value = registry.Query(key, name);
  if (!value) return;
  if (value->type != platform::kRegBinary && value->type != platform::kRegNone) {
    throw RegistryError(std::string("Invalid data type for '") + name + "'");
  }
  // Zero bytes is allowed and leaves the value untouched; two or more bytes is an error.
  if (value->data.size() > 1) {
    throw RegistryError(std::string("Value '") + name + "' is longer than one byte");
  }
  if (!value->data.empty()) byte = value->data[0];
}

}  // namespace

std::string DeviceKeyPath(const drive::TDriveRecord& drive) {
  char path[64];
  std::snprintf(path, sizeof path, "%s%s%s", kClassPrefix, drive.IdentityText, drive.RevisionText);
  std::string key(path);
  // Spaces become underscores only inside the kept name span, indices 10 through 34; prefix
  // characters are never touched.
  for (std::size_t i = kPrefixLength; i < key.size() && i < kPrefixLength + kKeyNameLength; ++i) {
    if (key[i] == ' ') key[i] = '_';
  }
  // With a 24-character identity and revision "1.00", the path is 10 + 24 + 4 = 38 characters and
  // is cut to 35, leaving "1" as the last character.
  if (key.size() > kPrefixLength + kKeyNameLength) key.resize(kPrefixLength + kKeyNameLength);
  return key;
}

const drive::TDriveRecord* RegistryAutoInsert::SelectedDrive() const {
  const int item = sel_device_.ItemIndex();
  // An unselected combo (-1) or an index past the map yields no drive, as does a map entry outside
  // the drive table.
  if (item < 0 || item >= update::kDeviceMapSize) return nullptr;
  const int entry = state_.DeviceMap[item];
  if (entry < 0 || entry >= drive::kDriveTableSize) return nullptr;
  return &atapi_.DriveTable(entry);
}

std::uint8_t RegistryAutoInsert::SetAutoInsertNotification(std::uint8_t expected,
                                                           std::uint8_t wanted) {
  const drive::TDriveRecord* drive = SelectedDrive();
  if (drive == nullptr) return update::kAutoInsertFailed;
  const std::string class_path = DeviceKeyPath(*drive);

  std::vector<std::string> instances;
  {
    // The class key is held open only long enough to list its subkeys; the braces close it before
    // the loop opens anything.
    OpenKey class_key(registry_, class_path);
    if (!class_key) {
      boxes_.Show("Enum\\SCSI\\ Error", "Rendalo", platform::kMbOk);
      return update::kAutoInsertFailed;
    }
    instances = registry_.SubkeyNames(class_key.get());
  }

  // Starts at 0, and a missing value leaves it at whatever the previous instance read, since
  // ReadByte does not reset it.
  std::uint8_t work = 0;
  for (const std::string& name : instances) {
    const std::string instance_path = class_path + "\\" + name;
    OpenKey class_key(registry_, class_path);
    if (!class_key) return update::kAutoInsertFailed;
    OpenKey instance(registry_, instance_path);
    if (!instance) return update::kAutoInsertFailed;
    // Instances of another revision are skipped without reading their switch.
    if (ReadString(registry_, instance.get(), kRevisionValue) != drive->RevisionText) continue;

    ReadByte(registry_, instance.get(), kSwitchValue, work);
    // Already in the wanted state counts as done and writes nothing; an unexpected third state
    // moves on to the next instance.
    if (work == wanted) return update::kAutoInsertAlready;
    if (work != expected) continue;

    if (!registry_.SetBinary(instance.get(), kSwitchValue, &wanted, 1)) {
      throw RegistryError(std::string("Failed to write '") + kSwitchValue + "'");
    }
    // Both keys are closed and the path reopened so the read-back goes through new handles rather
    // than the one just written through.
    instance.Close();
    class_key.Close();
    OpenKey class_again(registry_, class_path);
    if (!class_again) return update::kAutoInsertFailed;
    OpenKey instance_again(registry_, instance_path);
    if (!instance_again) return update::kAutoInsertFailed;
    ReadByte(registry_, instance_again.get(), kSwitchValue, work);
    return work == wanted ? update::kAutoInsertSwitched : update::kAutoInsertFailed;
  }
  // Reached when no instance matched the revision and held the expected value.
  return update::kAutoInsertFailed;
}

}  // namespace rendalo::app
