// PORTING: Registry on Windows, below HKEY_LOCAL_MACHINE.
//
//  - Open(path) is RegOpenKeyExA(HKEY_LOCAL_MACHINE, path) for KEY_READ | KEY_WRITE; it
//    never creates a key. Writing below HKEY_LOCAL_MACHINE needs administrator rights,
//    which the program's manifest asks for. kNoKey when the key is missing or refused.
//  - SubkeyNames(key) sizes its buffer with RegQueryInfoKeyA and lists the names with
//    RegEnumKeyExA in the order the registry gives them; a listing error ends the list.
//  - Query(key, name) is RegQueryValueExA: the value's type as stored and all its bytes
//    (a string's bytes with the NUL the registry keeps). Nothing when the value is
//    missing or cannot be read. Type and size are not judged here: the caller decides
//    which it takes (the auto-insert switch refuses a value that is not binary or longer
//    than one byte).
//  - SetBinary(key, name, data, size) is RegSetValueExA with REG_BINARY; false when the
//    registry refused it.
//  - Close(key) is RegCloseKey.
#pragma once

#include "platform/registry.h"

namespace rendalo::win32 {

class Win32Registry : public platform::Registry {
 public:
  Key Open(const std::string& path) override;
  std::vector<std::string> SubkeyNames(Key key) override;
  std::optional<platform::RegistryValue> Query(Key key, const std::string& name) override;
  bool SetBinary(Key key, const std::string& name, const std::uint8_t* data,
                 std::uint32_t size) override;
  void Close(Key key) override;
};

}  // namespace rendalo::win32
