// The registry below HKEY_LOCAL_MACHINE on the real system (Wine's), and the auto-insert
// switch of the flash stage over it: values of the wrong type or size are refused with an
// error that goes to the standard error display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/memory_controls.h"
#include "app/registry_auto_insert.h"
#include "drive/atapi.h"
#include "platform/win32/win32_registry.h"
#include "sim/scripted_boxes.h"
#include "sim/virtual_host.h"
#include "tests/support/table_rows.h"

namespace rendalo::testing {
namespace {

using ::testing::ElementsAre;

// The class key of the test drive below HKEY_LOCAL_MACHINE. Instances are its numbered subkeys.
constexpr char kClassKey[] = "Enum\\SCSI\\VELK____QZT-0108A_______1";

// Removes the key with all below it, and Enum\SCSI and Enum where that leaves them empty,
// so that the store is as the tests found it.
void Remove(const std::string& path) {
  ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str());
  ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Enum\\SCSI");
  ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Enum");
}

// RegCreateKeyExA also creates missing parent keys. A failed ASSERT returns only from Put, not
// from the calling test.
void Put(const std::string& path, const char* name, DWORD type, const std::vector<std::uint8_t>& data) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
}

// Includes the terminating NUL as stored with REG_SZ, so "1.00" is five bytes.
std::vector<std::uint8_t> Text(const char* text) {
  return std::vector<std::uint8_t>(text, text + std::strlen(text) + 1);
}

// What is stored, read without the code under test.
std::pair<DWORD, std::vector<std::uint8_t>> Stored(const std::string& path, const char* name) {
  // Gives an empty pair when the key or value is missing. Values longer than 64 bytes are not
  // read.
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  std::vector<std::uint8_t> data(64);
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(data.size());
  const LONG result = ::RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
  ::RegCloseKey(key);
  if (result != ERROR_SUCCESS) return {};
  data.resize(size);
  return {type, data};
}

// Removing the key before and after each test keeps runs from seeing each other's values.
class Win32RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { Remove(kClassKey); }
  void TearDown() override { Remove(kClassKey); }
  win32::Win32Registry registry;
  const std::string instance = std::string(kClassKey) + "\\0000";
};

// Open must not create the key as a side effect.
TEST_F(Win32RegistryTest, MissingKeyDoesNotOpenAndIsNotCreated) {
  EXPECT_EQ(registry.Open(kClassKey), platform::Registry::kNoKey);
  HKEY key = nullptr;
  EXPECT_NE(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kClassKey, 0, KEY_READ, &key), ERROR_SUCCESS);
}

// AutoInsertNotification exists only under 0001, so querying it under 0000 finds nothing.
TEST_F(Win32RegistryTest, ListsSubkeysAndReadsValuesWithTheirStoredType) {
  Put(instance, "RevisionLevel", REG_SZ, Text("1.00"));
  Put(std::string(kClassKey) + "\\0001", "AutoInsertNotification", REG_BINARY, {0x01});
  const auto key = registry.Open(kClassKey);
  ASSERT_NE(key, platform::Registry::kNoKey);
  EXPECT_THAT(registry.SubkeyNames(key), ElementsAre("0000", "0001"));
  registry.Close(key);

  const auto sub = registry.Open(instance);
  ASSERT_NE(sub, platform::Registry::kNoKey);
  const auto revision = registry.Query(sub, "RevisionLevel");
  ASSERT_TRUE(revision.has_value());
  EXPECT_EQ(revision->type, platform::kRegSz);
  EXPECT_EQ(revision->data, Text("1.00"));
  EXPECT_FALSE(registry.Query(sub, "AutoInsertNotification").has_value());
  registry.Close(sub);
}

// The byte must be stored as REG_BINARY, size 1.
TEST_F(Win32RegistryTest, WritesOneBinaryByte) {
  Put(instance, "RevisionLevel", REG_SZ, Text("1.00"));
  const auto key = registry.Open(instance);
  ASSERT_NE(key, platform::Registry::kNoKey);
  const std::uint8_t off = 0;
  EXPECT_TRUE(registry.SetBinary(key, "AutoInsertNotification", &off, 1));
  registry.Close(key);
  EXPECT_EQ(Stored(instance, "AutoInsertNotification"),
            (std::pair<DWORD, std::vector<std::uint8_t>>{REG_BINARY, {0x00}}));
}

// The auto-insert switch of the selected drive over the real registry.
struct SwitchCase {
  // expected and wanted are passed to SetAutoInsertNotification. result is its expected return
  // value.
  const char* name;
  DWORD revision_type;
  std::vector<std::uint8_t> revision;
  DWORD type;                       // REG_NONE with no bytes: the value is missing
  std::vector<std::uint8_t> value;
  std::uint8_t expected, wanted;
  int result;                       // -1: a registry error is raised
  std::vector<std::uint8_t> after;  // the stored bytes afterwards
};

class AutoInsertSwitchTest : public ::testing::TestWithParam<SwitchCase> {
 protected:
  // The virtual host gives one CD drive on D, with C fixed. The combo's selected text picks that
  // drive. Only the registry is real.
  void SetUp() override {
    Remove(kClassKey);
    host.SetDriveType('C', platform::kDriveFixed);
    host.AddLetterDrive('D', sim::DriveConfig{});
    atapi = std::make_unique<drive::TAtapi>(facilities);
    ASSERT_EQ(atapi->DriveCount(), 1);
    combo.Add("VELK    QZT-0108A        1.00");
    combo.SetItemIndex(0);
    auto_insert = std::make_unique<app::RegistryAutoInsert>(registry, boxes, *atapi, combo, state);
  }
  void TearDown() override { Remove(kClassKey); }

  // Each initializer uses the member before it, so this declaration order must stay.
  sim::VirtualClock clock;
  sim::VirtualHost host{clock};
  sim::ScriptedBoxes boxes;
  platform::DriveHost facilities = host.Host(boxes);
  std::unique_ptr<drive::TAtapi> atapi;
  app::MemoryCombo combo;
  update::UpdaterState state;
  win32::Win32Registry registry;
  std::unique_ptr<app::RegistryAutoInsert> auto_insert;
  const std::string instance = std::string(kClassKey) + "\\0000";
};

// A missing value is written not at all. Even when an error is thrown, no box may appear in this
// test.
TEST_P(AutoInsertSwitchTest, SwitchesOnlyABinaryByteAndRefusesAnyOtherValue) {
  const SwitchCase& c = GetParam();
  Put(instance, "RevisionLevel", c.revision_type, c.revision);
  if (!(c.type == REG_NONE && c.value.empty())) Put(instance, "AutoInsertNotification", c.type, c.value);

  if (c.result < 0) {
    EXPECT_THROW(auto_insert->SetAutoInsertNotification(c.expected, c.wanted), app::RegistryError);
  } else {
    EXPECT_EQ(auto_insert->SetAutoInsertNotification(c.expected, c.wanted), c.result);
  }
  EXPECT_EQ(Stored(instance, "AutoInsertNotification").second, c.after);
  EXPECT_TRUE(boxes.Shown().empty());
}

const std::vector<std::uint8_t> kRev = Text("1.00");

INSTANTIATE_TEST_SUITE_P(
    StoredValues, AutoInsertSwitchTest,
    ::testing::Values(
        SwitchCase{"OnIsSwitchedOff", REG_SZ, kRev, REG_BINARY, {1}, 1, 0, 2, {0}},
        SwitchCase{"OffStaysOffUnwritten", REG_SZ, kRev, REG_BINARY, {0}, 1, 0, 4, {0}},
        SwitchCase{"MissingIsCreatedWhenSwitchingOn", REG_SZ, kRev, REG_NONE, {}, 0, 1, 2, {1}},
        SwitchCase{"UntypedByteIsTaken", REG_SZ, kRev, REG_NONE, {1}, 1, 0, 2, {0}},
        SwitchCase{"NumberIsRefused", REG_SZ, kRev, REG_DWORD, {1, 0, 0, 0}, 1, 0, -1, {1, 0, 0, 0}},
        SwitchCase{"TwoBytesAreRefused", REG_SZ, kRev, REG_BINARY, {1, 0}, 1, 0, -1, {1, 0}},
        SwitchCase{"RevisionAsBinaryIsRefused", REG_BINARY, kRev, REG_BINARY, {1}, 1, 0, -1, {1}},
        SwitchCase{"OtherRevisionIsPassedOver", REG_SZ, Text("1.01"), REG_BINARY, {1}, 1, 0, 3, {1}}),
    testing::RowName());

// The fixture has removed the class key, so the lookup fails. The switch shows this text under the
// program's caption and returns 3.
TEST_F(Win32RegistryTest, SwitchForADriveWithoutAKeyShowsTheEnumErrorAndFails) {
  sim::VirtualClock clock;
  sim::VirtualHost host{clock};
  host.AddLetterDrive('D', sim::DriveConfig{});
  sim::ScriptedBoxes boxes;
  platform::DriveHost facilities = host.Host(boxes);
  drive::TAtapi atapi{facilities};
  app::MemoryCombo combo;
  combo.Add("VELK    QZT-0108A        1.00");
  combo.SetItemIndex(0);
  update::UpdaterState state;
  app::RegistryAutoInsert auto_insert{registry, boxes, atapi, combo, state};
  EXPECT_EQ(auto_insert.SetAutoInsertNotification(1, 0), 3);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Enum\\SCSI\\ Error");
  EXPECT_EQ(boxes.Shown()[0].caption, "Rendalo");
}

}  // namespace
}  // namespace rendalo::testing
