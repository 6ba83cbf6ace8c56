/*
 * Keeps keys in a map by normalised path. Each node holds its child names in creation order and
 * its values by exact name. The setup calls work by path and create missing parents. The Registry
 * calls go through handles from Open, which maps each handle to a normalised path until Close
 * erases it. Counters of opens and writes drive the injected failures.
 */
#include "sim/memory_registry.h"

#include <algorithm>
#include <cctype>

namespace rendalo::sim {

// Key names compare without regard to case, as the system's do.
std::string MemoryRegistry::Normal(const std::string& path) {
  std::string normal = path;
  for (char& c : normal) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!normal.empty() && normal.back() == '\\') normal.pop_back();
  return normal;
}

void MemoryRegistry::CreateKey(const std::string& path) {
  std::string parent;
  std::size_t start = 0;
  // Walks the path one name at a time; the <= lets it reach the last name after the final
  // backslash. Empty names from doubled or trailing backslashes are skipped. For "Enum\SCSI" it
  // makes "enum" and "enum\scsi" if they are missing, and lists "SCSI", in its given case, as a
  // child of "enum".
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    const std::string name = path.substr(start, end - start);
    if (!name.empty()) {
      const std::string full = parent.empty() ? name : parent + "\\" + name;
      if (keys_.find(Normal(full)) == keys_.end()) {
        keys_[Normal(full)];
        // A child is listed only when its key is new, so creating the same path again adds no
        // duplicate name.
        if (!parent.empty()) keys_[Normal(parent)].children.push_back(name);
      }
      parent = full;
    }
    start = end + 1;
  }
}

void MemoryRegistry::SetValue(const std::string& path, const std::string& name, std::uint32_t type,
                              std::vector<std::uint8_t> data) {
  CreateKey(path);
  // CreateKey has run, so this lookup finds the node, with its parents linked, rather than making
  // a detached one.
  keys_[Normal(path)].values[name] = platform::RegistryValue{type, std::move(data)};
}

void MemoryRegistry::SetString(const std::string& path, const std::string& name,
                               const std::string& text) {
  std::vector<std::uint8_t> data(text.begin(), text.end());
  // The stored string keeps its terminating zero byte.
  data.push_back(0);
  SetValue(path, name, platform::kRegSz, std::move(data));
}

void MemoryRegistry::SetByte(const std::string& path, const std::string& name, std::uint8_t byte) {
  SetValue(path, name, platform::kRegBinary, {byte});
}

std::optional<platform::RegistryValue> MemoryRegistry::Value(const std::string& path,
                                                             const std::string& name) const {
  auto key = keys_.find(Normal(path));
  if (key == keys_.end()) return std::nullopt;
  // The path matches without regard to case, but the value name only matches exactly.
  auto value = key->second.values.find(name);
  if (value == key->second.values.end()) return std::nullopt;
  return value->second;
}

MemoryRegistry::Key MemoryRegistry::Open(const std::string& path) {
  ++opens_;
  // opens_ counts every call, failed ones too. With fail_open_at_ at -1 no count ever matches,
  // while FailOpenNumber(1) makes exactly the next call fail, once.
  if (opens_ == fail_open_at_) return kNoKey;
  if (keys_.find(Normal(path)) == keys_.end()) return kNoKey;
  // Handles count up from 1 and are not reused, so opening a path twice gives two handles, each
  // counted in OpenKeys until closed.
  const Key key = next_key_++;
  open_[key] = Normal(path);
  return key;
}

std::vector<std::string> MemoryRegistry::SubkeyNames(Key key) {
  auto it = open_.find(key);
  if (it == open_.end()) return {};
  return keys_[it->second].children;
}

std::optional<platform::RegistryValue> MemoryRegistry::Query(Key key, const std::string& name) {
  auto it = open_.find(key);
  if (it == open_.end()) return std::nullopt;
  const Node& node = keys_[it->second];
  auto value = node.values.find(name);
  if (value == node.values.end()) return std::nullopt;
  return value->second;
}

bool MemoryRegistry::SetBinary(Key key, const std::string& name, const std::uint8_t* data,
                               std::uint32_t size) {
  auto it = open_.find(key);
  // An unknown handle or FailWrites fails without counting a write. DropWrites counts the write
  // and reports success but stores nothing.
  if (it == open_.end() || fail_writes_) return false;
  ++writes_;
  if (drop_writes_) return true;
  keys_[it->second].values[name] = platform::RegistryValue{platform::kRegBinary,
                                                           std::vector<std::uint8_t>(data, data + size)};
  return true;
}

// Closing an unknown handle changes nothing.
void MemoryRegistry::Close(Key key) { open_.erase(key); }

}  // namespace rendalo::sim
