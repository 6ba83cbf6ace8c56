// rendalo-demo: its options, and whole scenarios run headless on the virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/hostile_text.h"
#include "tests/support/table_rows.h"
#include "tools/demo/demo_scenario.h"

namespace rendalo::demo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A row lists options only; valid tells whether ParseScenario must return a scenario.
struct ParseCase {
  const char* name;
  std::vector<std::string> args;
  bool valid;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// The help flag is passed to ParseScenario but never checked here.
TEST_P(ParseTest, AcceptsOnlyWellFormedOptions) {
  std::ostringstream errors;
  bool help = false;
  const auto scenario = ParseScenario(GetParam().args, errors, help);
  // The error text is printed on mismatch so a rejected valid row shows why.
  EXPECT_EQ(scenario.has_value(), GetParam().valid) << errors.str();
  // A valid row must print no error, and an invalid one must print some error, so a failure that
  // stays silent also fails.
  EXPECT_EQ(errors.str().empty(), GetParam().valid);
}

// Each invalid row breaks one rule: the product has 17 characters, a byte value has two, the
// registry value is one past 255, the sense has two parts where three are needed, the fault kind
// has trailing text, and /dev/null is empty, so it is smaller than one block.
INSTANTIATE_TEST_SUITE_P(
    Options, ParseTest,
    ::testing::Values(
        ParseCase{"None", {}, true},
        ParseCase{"Everything",
                  {"--headless", "--fast", "--path", "aspi", "--kind", "combo", "--vendor", "VELK",
                   "--product", "QZT-0108A", "--revision", "1.02", "--byte38", "B", "--byte39", "M",
                   "--reboot-ms", "500", "--registry-value", "1", "--fault", "write:sense=5/24/0@2",
                   "--notice", "ok", "--restart", "cancel", "--setting", "ok", "--mounted", "/media/disc",
                   "--in-use", "--polling-fixed"},
                  true},
        ParseCase{"UnknownOption", {"--bogus"}, false},
        ParseCase{"MissingValue", {"--path"}, false},
        ParseCase{"UnknownPath", {"--path", "usb"}, false},
        ParseCase{"ProductTooLong", {"--product", "ABCDEFGHIJKLMNOPQ"}, false},
        ParseCase{"ByteOfTwoCharacters", {"--byte38", "WW"}, false},
        ParseCase{"NegativeRebootTime", {"--reboot-ms", "-1"}, false},
        ParseCase{"RegistryValueOutOfRange", {"--registry-value", "256"}, false},
        ParseCase{"FaultWithUnknownCommand", {"--fault", "eject:vanish"}, false},
        ParseCase{"FaultWithBadSense", {"--fault", "tur:sense=5/24"}, false},
        ParseCase{"FaultWithTrailingText", {"--fault", "tur:vanishing"}, false},
        ParseCase{"AnswerOtherThanOkOrCancel", {"--notice", "yes"}, false},
        ParseCase{"MountedWithoutDirectory", {"--mounted"}, false},
        ParseCase{"DiscThatDoesNotExist", {"--disc", "no-such-disc.iso"}, false},
        ParseCase{"DiscSmallerThanOneBlock", {"--disc", "/dev/null"}, false}),
    testing::RowName());

// Whole runs.
struct RunCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  // Searched for as a substring of the whole transcript, not as a whole line.
  std::string expected_line;
};

class HeadlessRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(HeadlessRunTest, EndsWithItsOutcome) {
  // Every run is headless on fast virtual time, so rows list only what differs from the default
  // scenario.
  std::vector<std::string> args = {"--headless", "--fast"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  std::ostringstream errors;
  bool help = false;
  const auto scenario = ParseScenario(args, errors, help);
  ASSERT_TRUE(scenario.has_value()) << errors.str();
  std::ostringstream out;

  // Every failing row expects exit code 1 and every successful one 0; the transcript is printed on
  // mismatch.
  EXPECT_EQ(RunHeadless(*scenario, out), GetParam().exit_code) << out.str();

  EXPECT_THAT(out.str(), HasSubstr(GetParam().expected_line));
  // A failing run must also never print the success line, so a run that reports an error after a
  // good verify still fails.
  if (GetParam().exit_code != 0) {
    EXPECT_THAT(out.str(), Not(HasSubstr("Firmware Verify ok!!")));
  }
}

// Registry rows need the ASPI path with byte 39 set to M: value 1 ends in a reboot, value 0 goes
// on, and no value fails the setting change. The number after @ in a fault counts matching
// commands.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, HeadlessRunTest,
    ::testing::Values(
        RunCase{"PassThrough", {}, 0, "Firmware Verify ok!!"},
        RunCase{"Aspi", {"--path", "aspi"}, 0, "Firmware Verify ok!!"},
        RunCase{"ComboDrive", {"--kind", "combo", "--byte38", "B"}, 0, "Firmware Verify ok!!"},
        RunCase{"DvdRomReader", {"--kind", "dvdrom"}, 0, "Firmware Verify ok!!"},
        RunCase{"WrongModel", {"--product", "QZT-0104A"}, 1, "Can't find the device to upgrade !!"},
        RunCase{"NoticeCancelled", {"--notice", "cancel"}, 1, "The updater closed at start-up."},
        RunCase{"RegistrySwitchNeedsARestart",
                {"--path", "aspi", "--byte39", "M", "--registry-value", "1"}, 1, "The OS will be Rebooted."},
        RunCase{"RegistryAlreadySwitched",
                {"--path", "aspi", "--byte39", "M", "--registry-value", "0"}, 0, "Firmware Verify ok!!"},
        RunCase{"RegistryKeyMissing", {"--path", "aspi", "--byte39", "M"}, 1, "Err:Change Setting Error."},
        RunCase{"WriteRefused", {"--fault", "write:sense=5/24/0@3"}, 1, "Err:Flash Fail!!"},
        RunCase{"DriveVanishesDuringReadBack", {"--fault", "read:vanish@40"}, 1, "Err:Verify NG !!"},
        RunCase{"PowerLossInTheTransfer", {"--fault", "write:powerloss@4"}, 1, "Err:Flash Fail!!"},
        RunCase{"RestartAccepted", {"--restart", "ok"}, 0, "(the machine would restart now)"},
        RunCase{"DiscMounted", {"--mounted", "/media/ana/DISC"}, 1,
                "Err:/dev/sr0 is mounted at /media/ana/DISC, unmount it first !!"},
        RunCase{"DriveInUse", {"--in-use"}, 1, "Err:/dev/sr0 is in use by another program !!"},
        RunCase{"PollingStaysOn", {"--polling-fixed"}, 0,
                "Note: the kernel's media polling of /dev/sr0 stays on (Permission denied)"}),
    testing::RowName());

// A drive whose revision holds terminal controls, DEL or bytes above 7Fh: the demo's
// transcript (drive line, boxes, log) carries none of them raw, and the update goes on.
class HostileRevisionRun : public ::testing::TestWithParam<testing::HostileText> {};

TEST_P(HostileRevisionRun, PrintsNoRawControlByte) {
  // Starts the revision at the text's first byte outside printable ASCII, so "QZT\x7F-0108A" gives
  // "\x7F-01" and "A\nB\tC\0D" gives "\nB\tC".
  const std::string revision = testing::HostilePart(GetParam().bytes, 4);
  std::ostringstream errors;
  bool help = false;
  const auto scenario = ParseScenario({"--headless", "--fast", "--revision", revision}, errors, help);
  ASSERT_TRUE(scenario.has_value()) << errors.str();
  std::ostringstream out;

  // A hostile revision must not stop the update.
  EXPECT_EQ(RunHeadless(*scenario, out), 0);

  // Only '\n' is allowed below 0x20, so a raw tab or carriage return also counts.
  const std::size_t raw = testing::FirstRawByte(out.str());
  EXPECT_EQ(raw, std::string::npos) << "raw byte at " << raw;
  // Vendor padded to 8, product padded to 16 and one separating space, then the revision, which
  // starts with a byte that has to be escaped, so the escape follows directly.
  EXPECT_THAT(out.str(), HasSubstr("Drive: VELK    QZT-0108A        \\x"));
}

// Runs once per shared hostile text, and each test is named after its text.
INSTANTIATE_TEST_SUITE_P(Rows, HostileRevisionRun, ::testing::ValuesIn(testing::HostileTexts()),
                         testing::RowName());

}  // namespace
}  // namespace rendalo::demo
