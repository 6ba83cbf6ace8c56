// The auto-insert switch in the registry: the key it looks for, every result code, and
// the errors that travel to the standard error display.
#include "tests/app/form_fixture.h"
#include "tests/support/table_rows.h"

namespace rendalo::testing {
namespace {

const std::string kClass = "Enum\\SCSI\\VELK____QZT-0108A_______1";
constexpr char kSwitch[] = "AutoInsertNotification";
constexpr char kRevision[] = "RevisionLevel";

// The first record gives the full class path: each blank of the identity becomes an underscore,
// and only "1" of the revision "1.00" appears. The second record checks what the assertion expects
// from the short identity "AB" and the revision "2 x ": "AB2_x_", with its blanks also turned to
// underscores.
TEST(DeviceKeyPath, PutsUnderscoresForBlanksAndKeepsOnlyTheRevisionsFirstCharacter) {
  drive::TDriveRecord record;
  std::snprintf(record.IdentityText, sizeof record.IdentityText, "%s", "VELK    QZT-0108A       ");
  std::snprintf(record.RevisionText, sizeof record.RevisionText, "%s", "1.00");
  EXPECT_EQ(app::DeviceKeyPath(record), kClass);
  std::snprintf(record.IdentityText, sizeof record.IdentityText, "%s", "AB");
  std::snprintf(record.RevisionText, sizeof record.RevisionText, "%s", "2 x ");
  EXPECT_EQ(app::DeviceKeyPath(record), "Enum\\SCSI\\AB2_x_");
}

class AutoInsertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f_.UseAspi();
    // Both drives have the same model, so their class keys are the same, and the first drive is
    // current after FormCreate. The key ends in "1", which is why kClass ends the same way.
    f_.host.AddAspiDrive(0, 0, 0, DriveModel("QZT-0108A", "1.00"));
    f_.host.AddAspiDrive(0, 1, 0, DriveModel("QZT-0108A", "1.07"));
    f_.CreateWindow().FormCreate();
    // Clears the boxes shown during FormCreate so that each Shown() check sees only what the
    // switch itself shows.
    f_.boxes.Forget();
  }
  std::uint8_t Switch(std::uint8_t expected, std::uint8_t wanted) {
    return f_.window->Context().AutoInsert.SetAutoInsertNotification(expected, wanted);
  }
  // Writes RevisionLevel always, and the switch byte only for a value of 0 or more; -1 leaves the
  // instance without a switch value.
  void Instance(const std::string& name, const std::string& revision, int value = -1) {
    f_.registry.SetString(kClass + "\\" + name, kRevision, revision);
    if (value >= 0) f_.registry.SetByte(kClass + "\\" + name, kSwitch, static_cast<std::uint8_t>(value));
  }
  // Returns nullopt both when the value is absent and when it is not exactly one byte long, so a
  // row can expect "no value" as -1.
  std::optional<std::uint8_t> ValueOf(const std::string& name) {
    const auto value = f_.registry.Value(kClass + "\\" + name, kSwitch);
    if (!value || value->data.size() != 1) return std::nullopt;
    return value->data[0];
  }
  FormFixture f_;
};

struct SwitchCase {
  const char* name;
  int first_value;   // -1: no value
  // -2, as checked in the test body, creates no second instance key at all.
  int second_value;  // -1: no value; second instance key with the same revision
  std::uint8_t expected, wanted;
  std::uint8_t result;
  int first_after;  // the first key's value afterwards (-1: none)
};

class AutoInsertResultTest : public AutoInsertTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(AutoInsertResultTest, ReturnsItsCodeAndWritesOnlyWhenItSwitches) {
  const SwitchCase& c = GetParam();
  Instance("0000", "1.00", c.first_value);
  // With -1 the second key exists with a matching revision but no switch value, and -2 skips it.
  if (c.second_value != -2) Instance("0001", "1.00", c.second_value);

  EXPECT_EQ(Switch(c.expected, c.wanted), c.result);

  EXPECT_EQ(ValueOf("0000"), c.first_after < 0 ? std::nullopt : std::optional<std::uint8_t>(c.first_after));
  // Only a real switch writes, and it writes exactly once. The other results leave the registry
  // untouched even when a value is read.
  EXPECT_EQ(f_.registry.Writes(), c.result == update::kAutoInsertSwitched ? 1 : 0);
  // Every key the switch opens, including on early returns, must be closed again.
  EXPECT_EQ(f_.registry.OpenKeys(), 0);
  EXPECT_TRUE(f_.boxes.Shown().empty());
}

// Example: in OffWithoutValueCountsAsOff the key has no value, expected is 1 and wanted is 0. The
// switch returns 4, writes nothing and leaves the value absent.
INSTANTIATE_TEST_SUITE_P(
    Codes, AutoInsertResultTest,
    ::testing::Values(SwitchCase{"OffWhenAlreadyOff", 0, -2, 1, 0, 4, 0},
                      SwitchCase{"OffWhenOn", 1, -2, 1, 0, 2, 0},
                      SwitchCase{"OnWhenOff", 0, -2, 0, 1, 2, 1},
                      SwitchCase{"OnWithoutValueCreatesIt", -1, -2, 0, 1, 2, 1},
                      SwitchCase{"OffWithoutValueCountsAsOff", -1, -2, 1, 0, 4, -1},
                      SwitchCase{"NeitherValueFails", 2, -2, 1, 0, 3, 2},
                      // A 2 in an earlier key stays in the work byte for a later key
                      // without a value, so that one is neither wanted nor expected.
                      SwitchCase{"PassedOverValueCarriesToTheNextKey", 2, -1, 1, 0, 3, 2},
                      SwitchCase{"LaterKeyDecidesAfterAPassedOverOne", 2, 1, 1, 0, 2, 2}),
    testing::RowName());

// No instance keys exist here, so the class key itself cannot be opened. Only this failure shows a
// box, whose text is the path prefix "Enum\SCSI\" followed by " Error".
TEST_F(AutoInsertTest, MissingClassKeyShowsItsMessageAndFails) {
  EXPECT_EQ(Switch(1, 0), update::kAutoInsertFailed);
  ASSERT_EQ(f_.boxes.Shown().size(), 1u);
  EXPECT_EQ(f_.boxes.Shown()[0].text, "Enum\\SCSI\\ Error");
  EXPECT_EQ(f_.boxes.Shown()[0].caption, "Rendalo");
  EXPECT_EQ(f_.boxes.Shown()[0].style, 0u);
}

// An instance whose revision differs from the current drive's is skipped, so no key matches and
// its value keeps 1.
TEST_F(AutoInsertTest, InstanceWithAnotherRevisionIsNotTouched) {
  Instance("0000", "1.07", 1);
  EXPECT_EQ(Switch(1, 0), update::kAutoInsertFailed);
  EXPECT_EQ(ValueOf("0000"), 1);
  EXPECT_TRUE(f_.boxes.Shown().empty());
}

// "1.0" does not match "1.00"; a prefix match is not enough.
TEST_F(AutoInsertTest, RevisionIsComparedWhole) {
  Instance("0000", "1.0", 1);
  EXPECT_EQ(Switch(1, 0), update::kAutoInsertFailed);
}

// The write is accepted but the value never changes, so the read-back check reports failure.
TEST_F(AutoInsertTest, ValueThatDoesNotReadBackFails) {
  Instance("0000", "1.00", 1);
  f_.registry.DropWrites(true);
  EXPECT_EQ(Switch(1, 0), update::kAutoInsertFailed);
}

// Opens 2 to 5 are the ones after the class key. Unlike a failed first open, they fail silently,
// and they still leave no key open.
TEST_F(AutoInsertTest, LaterOpenThatFailsFailsWithoutMessage) {
  for (int open = 2; open <= 5; ++open) {
    SCOPED_TRACE(open);
    Instance("0000", "1.00", 1);
    f_.registry.FailOpenNumber(open);
    EXPECT_EQ(Switch(1, 0), update::kAutoInsertFailed);
    EXPECT_TRUE(f_.boxes.Shown().empty());
    EXPECT_EQ(f_.registry.OpenKeys(), 0);
  }
}

// Selecting the second drive switches to its revision 1.07, so only instance 0001 is written.
TEST_F(AutoInsertTest, SecondListedDriveUsesItsOwnKeyAndRevision) {
  // Same identity, revisions 1.00 and 1.07 share one class key.
  Instance("0000", "1.00", 1);
  Instance("0001", "1.07", 1);
  f_.form.SelDevice.SetItemIndex(1);
  f_.window->SelDeviceChange();
  EXPECT_EQ(Switch(1, 0), update::kAutoInsertSwitched);
  EXPECT_EQ(ValueOf("0000"), 1);
  EXPECT_EQ(ValueOf("0001"), 0);
}

// Each case corrupts one value type. Reading it throws RegistryError instead of returning a code,
// and the keys are still all closed.
TEST_F(AutoInsertTest, ValuesOfTheWrongTypeRaiseAnErrorAndCloseEveryKey) {
  struct Case {
    const char* name;
    const char* value;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  };
  const Case cases[] = {
      {"switch as a number", kSwitch, platform::kRegDword, {1, 0, 0, 0}},
      {"switch longer than a byte", kSwitch, platform::kRegBinary, {1, 0}},
      {"revision as binary", kRevision, platform::kRegBinary, {'1', '.', '0', '0'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance("0000", "1.00", 1);
    f_.registry.SetValue(kClass + "\\0000", c.value, c.type, c.data);
    EXPECT_THROW(Switch(1, 0), app::RegistryError);
    EXPECT_EQ(f_.registry.OpenKeys(), 0);
  }
}

// A refused write throws, and the keys opened before it are closed.
TEST_F(AutoInsertTest, FailedWriteRaisesAnError) {
  Instance("0000", "1.00", 1);
  f_.registry.FailWrites(true);
  EXPECT_THROW(Switch(1, 0), app::RegistryError);
  EXPECT_EQ(f_.registry.OpenKeys(), 0);
}

}  // namespace
}  // namespace rendalo::testing
