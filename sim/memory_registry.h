// MemoryRegistry: an in-memory key store below HKEY_LOCAL_MACHINE for tests and the demo.
// Keys are paths ("Enum\\SCSI\\NAME\\0000"); subkeys list in the order they were made.
// It counts open keys and can fail chosen opens and writes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace rendalo::sim {

class MemoryRegistry : public platform::Registry {
 public:
  // Setup: makes the key (and its parents) and sets a value.
  void CreateKey(const std::string& path);
  void SetValue(const std::string& path, const std::string& name, std::uint32_t type,
                std::vector<std::uint8_t> data);
  void SetString(const std::string& path, const std::string& name, const std::string& text);
  void SetByte(const std::string& path, const std::string& name, std::uint8_t byte);
  std::optional<platform::RegistryValue> Value(const std::string& path, const std::string& name) const;

  // Fault injection: the n-th Open from now (1 = the next) fails; writes fail.
  void FailOpenNumber(int n) { fail_open_at_ = opens_ + n; }
  void FailWrites(bool fail) { fail_writes_ = fail; }
  // Writes report success but change nothing.
  void DropWrites(bool drop) { drop_writes_ = drop; }

  int OpenKeys() const { return static_cast<int>(open_.size()); }
  int Writes() const { return writes_; }

  Key Open(const std::string& path) override;
  std::vector<std::string> SubkeyNames(Key key) override;
  std::optional<platform::RegistryValue> Query(Key key, const std::string& name) override;
  bool SetBinary(Key key, const std::string& name, const std::uint8_t* data,
                 std::uint32_t size) override;
  void Close(Key key) override;

 private:
  struct Node {
    std::vector<std::string> children;  // in creation order
    std::map<std::string, platform::RegistryValue> values;
  };
  static std::string Normal(const std::string& path);

  std::map<std::string, Node> keys_;  // by normalised path
  std::map<Key, std::string> open_;
  Key next_key_ = 1;
  int opens_ = 0;
  int fail_open_at_ = -1;
  bool fail_writes_ = false;
  bool drop_writes_ = false;
  int writes_ = 0;
};

}  // namespace rendalo::sim
