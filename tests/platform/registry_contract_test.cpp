// Registry: what every key store does with a key that is not there, on the in-memory
// store (empty) and on the Linux one (which has no keys at all).
#include <gtest/gtest.h>

#include "platform/linux/linux_registry.h"
#include "sim/memory_registry.h"

namespace rendalo {
namespace {

struct MemoryRegistryKind {
  static constexpr const char* kName = "MemoryRegistry";
  sim::MemoryRegistry registry;
};

struct LinuxRegistryKind {
  static constexpr const char* kName = "LinuxRegistry";
  linux_host::LinuxRegistry registry;
};

struct RegistryNames {
  template <typename T>
  static std::string GetName(int) {
    return T::kName;
  }
};

template <typename Kind>
class RegistryContract : public ::testing::Test {
 protected:
  Kind kind;
};

using RegistryKinds = ::testing::Types<MemoryRegistryKind, LinuxRegistryKind>;
TYPED_TEST_SUITE(RegistryContract, RegistryKinds, RegistryNames);

TYPED_TEST(RegistryContract, OpeningAMissingKeyGivesNoKey) {
  for (const char* path : {"Enum\\SCSI", "Enum\\SCSI\\VELK____QZT-0108A_______1.00\\0000", ""}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(this->kind.registry.Open(path), platform::Registry::kNoKey);
  }
}

TYPED_TEST(RegistryContract, NoKeyHasNoSubkeysNoValuesAndTakesNoWrite) {
  auto& registry = this->kind.registry;
  const std::uint8_t byte = 0;
  EXPECT_TRUE(registry.SubkeyNames(platform::Registry::kNoKey).empty());
  EXPECT_FALSE(registry.Query(platform::Registry::kNoKey, "AutoInsertNotification").has_value());
  EXPECT_FALSE(registry.SetBinary(platform::Registry::kNoKey, "AutoInsertNotification", &byte, 1));
  registry.Close(platform::Registry::kNoKey);
}

}  // namespace
}  // namespace rendalo
