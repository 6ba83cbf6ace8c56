/*
 * Opens keys below HKEY_LOCAL_MACHINE, lists their subkeys, reads a value's raw bytes and writes
 * binary values. A Key is the HKEY itself cast to the platform type, so the caller hands what Open
 * returns back to Close when done.
 */
#include "platform/win32/win32_registry.h"

#include <windows.h>

namespace rendalo::win32 {
namespace {

HKEY ToHkey(platform::Registry::Key key) { return reinterpret_cast<HKEY>(key); }

static_assert(platform::kRegNone == REG_NONE && platform::kRegSz == REG_SZ);
static_assert(platform::kRegExpandSz == REG_EXPAND_SZ && platform::kRegBinary == REG_BINARY);
static_assert(platform::kRegDword == REG_DWORD);

}  // namespace

platform::Registry::Key Win32Registry::Open(const std::string& path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WRITE, &key) !=
      ERROR_SUCCESS) {
    return kNoKey;
  }
  return reinterpret_cast<Key>(key);
}

std::vector<std::string> Win32Registry::SubkeyNames(Key key) {
  std::vector<std::string> names;
  DWORD count = 0;
  DWORD longest = 0;
  if (::RegQueryInfoKeyA(ToHkey(key), nullptr, nullptr, nullptr, &count, &longest, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return names;
  }
  // The longest length RegQueryInfoKeyA reports excludes the terminating NUL, so one character is
  // added: a longest name of 10 gives an 11-character buffer.
  std::vector<char> buffer(longest + 1);
  for (DWORD index = 0;;) {
    // RegEnumKeyExA overwrites length with the name's size without the NUL, so it is reset to the
    // full buffer before each index.
    DWORD length = static_cast<DWORD>(buffer.size());
    const LONG result = ::RegEnumKeyExA(ToHkey(key), index, buffer.data(), &length, nullptr,
                                        nullptr, nullptr, nullptr);
    if (result == ERROR_MORE_DATA) {
      // A longer name than the key reported a moment ago: grow and ask again.
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // ERROR_NO_MORE_ITEMS ends the listing normally; any other failure ends it early and keeps the
    // names gathered so far.
    if (result != ERROR_SUCCESS) break;
    names.emplace_back(buffer.data(), length);
    ++index;
  }
  return names;
}

std::optional<platform::RegistryValue> Win32Registry::Query(Key key, const std::string& name) {
  platform::RegistryValue value;
  DWORD type = REG_NONE;
  DWORD size = 0;
  // This first call passes no buffer and only learns the value's type and the size it needs.
  if (::RegQueryValueExA(ToHkey(key), name.c_str(), nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  for (;;) {
    value.data.resize(size);
    const LONG result = ::RegQueryValueExA(ToHkey(key), name.c_str(), nullptr, &type,
                                           value.data.data(), &size);
    if (result == ERROR_MORE_DATA) continue;  // the value grew meanwhile; size is the new one
    if (result != ERROR_SUCCESS) return std::nullopt;
    break;
  }
  // size now holds the number of bytes actually written, which can be fewer than the buffer holds,
  // so the data is trimmed to it.
  value.data.resize(size);
  value.type = type;
  return value;
}

bool Win32Registry::SetBinary(Key key, const std::string& name, const std::uint8_t* data,
                              std::uint32_t size) {
  return ::RegSetValueExA(ToHkey(key), name.c_str(), 0, REG_BINARY, data, size) == ERROR_SUCCESS;
}

void Win32Registry::Close(Key key) { ::RegCloseKey(ToHkey(key)); }

}  // namespace rendalo::win32
