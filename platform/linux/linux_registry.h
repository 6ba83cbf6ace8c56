// PORTING: Registry on Linux.
//
// Linux has no machine-wide registry. The only user of the registry is the switch of the
// automatic insert notification, which runs on the ASPI path only, and that path never
// runs here. So this is an empty key store: no key exists, every Open returns kNoKey,
// nothing can be read, listed or written.
#pragma once

#include "platform/registry.h"

namespace rendalo::linux_host {

class LinuxRegistry : public platform::Registry {
 public:
  Key Open(const std::string&) override { return kNoKey; }
  std::vector<std::string> SubkeyNames(Key) override { return {}; }
  std::optional<platform::RegistryValue> Query(Key, const std::string&) override { return std::nullopt; }
  bool SetBinary(Key, const std::string&, const std::uint8_t*, std::uint32_t) override { return false; }
  void Close(Key) override {}
};

}  // namespace rendalo::linux_host
