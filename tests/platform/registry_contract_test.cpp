// Registry: what every key store does with a key that is not there (instantiated per
// store, see contracts.h).
#include <gtest/gtest.h>

#include "tests/platform/contracts.h"

namespace rendalo::testing {
namespace {

TEST_P(RegistryContract, OpeningAMissingKeyGivesNoKey) {
  for (const char* path : {"Enum\\SCSI", "Enum\\SCSI\\VELK____QZT-0108A_______1.00\\0000"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(registry->Open(path), platform::Registry::kNoKey);
  }
}

TEST_P(RegistryContract, NoKeyHasNoSubkeysNoValuesAndTakesNoWrite) {
  const std::uint8_t byte = 0;
  EXPECT_TRUE(registry->SubkeyNames(platform::Registry::kNoKey).empty());
  EXPECT_FALSE(registry->Query(platform::Registry::kNoKey, "AutoInsertNotification").has_value());
  EXPECT_FALSE(registry->SetBinary(platform::Registry::kNoKey, "AutoInsertNotification", &byte, 1));
  registry->Close(platform::Registry::kNoKey);
}

}  // namespace
}  // namespace rendalo::testing
