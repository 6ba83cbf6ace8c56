// Registry: the machine-wide key store below HKEY_LOCAL_MACHINE, as thin as the system's
// own calls. Type rules (what counts as a string or a binary value) belong to the caller.
//
// Contract:
//  - Open(path) opens the key at path below HKEY_LOCAL_MACHINE ("Enum\\SCSI\\...") for
//    reading and writing without creating it; kNoKey when it does not exist or cannot
//    be opened. The caller closes every key it opened with Close.
//  - SubkeyNames(key) lists the names of the key's subkeys in the store's order.
//  - Query(key, name) returns the value's type and bytes, or nothing when there is no
//    such value. A string's bytes include its terminating NUL where the store keeps one.
//  - SetBinary(key, name, data, size) writes a binary value; false on failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rendalo::platform {

inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;

struct RegistryValue {
  std::uint32_t type = kRegNone;
  std::vector<std::uint8_t> data;
};

class Registry {
 public:
  using Key = std::uintptr_t;
  static constexpr Key kNoKey = 0;

  virtual ~Registry() = default;
  virtual Key Open(const std::string& path) = 0;
  virtual std::vector<std::string> SubkeyNames(Key key) = 0;
  virtual std::optional<RegistryValue> Query(Key key, const std::string& name) = 0;
  virtual bool SetBinary(Key key, const std::string& name, const std::uint8_t* data,
                         std::uint32_t size) = 0;
  virtual void Close(Key key) = 0;
};

}  // namespace rendalo::platform
