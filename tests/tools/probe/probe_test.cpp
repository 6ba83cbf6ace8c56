// rendalo-probe run in-process on a virtual machine: what it lists, its exit status, and
// that it sends the drives standard commands only.
#include "tools/probe/probe.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "image/carried_firmware.h"
#include "platform/printable_text.h"
#include "sim/scripted_boxes.h"
#include "sim/virtual_host.h"
#include "tests/support/command_log.h"
#include "tests/support/container_builder.h"
#include "tests/support/hostile_text.h"
#include "tests/support/table_rows.h"
#include "tools/probe/virtual_drives.h"

namespace rendalo {
namespace {

// ProbeRun holds the exit status, which is -1 until RunProbe returns, and the captured stdout and
// stderr text.
struct ProbeRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The fixture gives each test a fresh virtual machine. The scripted boxes record every message box
// shown, and the firmware defaults to the carried one. Tests may replace the firmware or add
// drives before calling Run.
class ProbeFixture : public ::testing::Test {
 protected:
  sim::VirtualClock clock;
  // Members are built in declaration order, so the clock exists before the host that is given it.
  sim::VirtualHost host{clock};
  sim::ScriptedBoxes boxes;
  image::FirmwareSlots firmware = image::CarriedFirmware();

  ProbeRun Run(const std::vector<std::string>& args) {
    // The lambda names each drive's device "virtual X:", which the listing prints after the
    // letter, as in "[0] D: virtual D:".
    probe::ProbeHost probe_host{host.Host(boxes), [](char letter) {
                                  return std::string("virtual ") + letter + ":";
                                }};
    std::ostringstream out;
    std::ostringstream err;
    ProbeRun run;
    // RunProbe writes to the two string streams, which are then copied out so tests can search
    // both.
    run.status = probe::RunProbe(args, probe_host, firmware, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  // The lines of the listing that belong to drive-table entry `index`.
  static std::string EntryOf(const std::string& listing, int index) {
    // Appended rather than "[" + ...: GCC 12 at -O3 warns (-Wrestrict) on that concatenation.
    std::string start = "[";
    start += std::to_string(index) + "] ";
    // EntryOf finds "[index] " and cuts up to and including the newline before the next "[". The
    // last entry runs to the end of the listing. A missing index gives an empty string, so the
    // callers' finds fail and print it.
    const std::size_t from = listing.find(start);
    if (from == std::string::npos) return {};
    const std::size_t to = listing.find("\n[", from + 1);
    return listing.substr(from, to == std::string::npos ? std::string::npos : to - from + 1);
  }
};

TEST_F(ProbeFixture, CarriedFirmwareHasAnIdentityToCompare) {
  EXPECT_EQ(probe::CarriedIdentity(firmware).size(), 28u);
}

TEST_F(ProbeFixture, ListsEveryDriveWithIdentityCapabilitiesTrayAndMatch) {
  const std::string identity = probe::CarriedIdentity(firmware);
  // The virtual drives are given the carried identity so that exactly one of the three, D, can
  // match it.
  probe::AddVirtualDrives(host, identity);
  const ProbeRun run = Run({});
  ASSERT_EQ(run.status, probe::kExitListed) << run.out << run.err;
  EXPECT_NE(run.out.find("carried firmware: \"" + identity + "\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("3 drives the updater would see"), std::string::npos) << run.out;

  const std::string d = EntryOf(run.out, 0);
  EXPECT_NE(d.find("[0] D: virtual D:"), std::string::npos) << d;
  // The first 24 characters of the identity are listed as the identity, and the revision is listed
  // on its own.
  EXPECT_NE(d.find("identity \"" + identity.substr(0, 24) + "\" revision \"1.00\""), std::string::npos) << d;
  EXPECT_NE(d.find("inquiry bytes 38-39: 57 41 (\"WA\")"), std::string::npos) << d;
  EXPECT_NE(d.find("dvd-rom no, combo no, dvd-writer yes, family-w-high no"), std::string::npos) << d;
  EXPECT_NE(d.find("tray closed, medium present; ready"), std::string::npos) << d;
  EXPECT_NE(d.find("carried firmware: matches"), std::string::npos) << d;

  const std::string e = EntryOf(run.out, 1);
  EXPECT_NE(e.find("[1] E: virtual E:"), std::string::npos) << e;
  EXPECT_NE(e.find("identity \"VELK    QZT-0101A       \" revision \"2.03\""), std::string::npos) << e;
  EXPECT_NE(e.find("dvd-rom yes, combo no, dvd-writer no"), std::string::npos) << e;
  EXPECT_NE(e.find("tray open, medium absent; not ready, sense 02/3A/02 (no medium, tray open)"),
            std::string::npos) << e;
  EXPECT_NE(e.find("carried firmware: does not match"), std::string::npos) << e;

  const std::string f = EntryOf(run.out, 2);
  EXPECT_NE(f.find("inquiry bytes 38-39: 42 43 (\"BC\")"), std::string::npos) << f;
  EXPECT_NE(f.find("dvd-rom no, combo yes, dvd-writer no"), std::string::npos) << f;
  EXPECT_NE(f.find("tray closed, medium absent; not ready, sense 02/3A/01"), std::string::npos) << f;
  EXPECT_NE(f.find("carried firmware: does not match"), std::string::npos) << f;
  // A listing where every drive answers shows no message box.
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(ProbeFixture, SendsTheDrivesStandardCommandsOnlyAndNoVendorFrame) {
  probe::AddVirtualDrives(host, probe::CarriedIdentity(firmware));
  ASSERT_EQ(Run({}).status, probe::kExitListed);
  // Every command each of D, E and F received is checked. The vendor frame shares opcode 0x5A with
  // the allowed form, so bytes 3 and 4 rule it out first. 0x5A is allowed only when byte 2's low
  // six bits (mask 0x3F) equal 0x2A.
  for (char letter : {'D', 'E', 'F'}) {
    const auto& commands = host.LetterDrive(letter)->Commands();
    ASSERT_FALSE(commands.empty());
    for (const auto& command : commands) {
      const sim::Cdb& c = command.cdb;
      SCOPED_TRACE(std::string(1, letter) + ": " + testing::Describe(c));
      EXPECT_FALSE(c[0] == 0x5A && c[3] == 0x56 && c[4] == 0x45) << "vendor frame";
      const bool standard = c[0] == 0x00 || c[0] == 0x03 || c[0] == 0x12 || c[0] == 0x4A ||
                            (c[0] == 0x5A && (c[2] & 0x3F) == 0x2A);
      EXPECT_TRUE(standard);
    }
  }
}

TEST_F(ProbeFixture, NoDriveMatchesWhenTheFirmwareCarriesNoIdentity) {
  probe::AddVirtualDrives(host, probe::CarriedIdentity(firmware));
  // Two zero-filled containers give the probe no carried identity, so no drive can be reported as
  // matching.
  const std::vector<std::uint8_t> empty_slots(2 * image::kContainerSize, 0);
  firmware = image::FirmwareSlots{empty_slots.data(), firmware.Key};
  const ProbeRun run = Run({});
  ASSERT_EQ(run.status, probe::kExitListed);
  EXPECT_NE(run.out.find("carried firmware: none found"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("carried firmware: matches"), std::string::npos) << run.out;
}

TEST_F(ProbeFixture, ADriveThatCannotBeReachedIsListedAndItsFailureShown) {
  sim::DriveConfig config;
  // AddLetterDrive returns the drive itself, so the fault is added to the very drive the probe
  // will reach.
  sim::VirtualDrive& drive = host.AddLetterDrive('G', config);
  sim::Fault lost;
  lost.kind = sim::Fault::Kind::kTransport;
  lost.error = platform::error::kDeviceNotConnected;
  lost.skip = 1;  // discovery's INQUIRY gets through
  // With times set to -1, the test expects the commands after the first, including INQUIRY and
  // TEST UNIT READY, to get no answer.
  lost.times = -1;
  drive.AddFault(lost);
  const ProbeRun run = Run({});
  // An unreadable drive is still listed, without a capabilities line, and it raises the exit
  // status to kExitUnread and shows a box.
  ASSERT_EQ(run.status, probe::kExitUnread);
  EXPECT_NE(run.out.find("inquiry bytes 38-39: not read (INQUIRY got no answer"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("; TEST UNIT READY got no answer"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("capabilities: dvd-rom"), std::string::npos) << run.out;
  EXPECT_FALSE(boxes.Shown().empty());
}

// In ExitRow, `drives` says whether the virtual drives are added. An empty out_has or err_has
// always matches, because find("") returns 0, so "" means no check on that stream.
struct ExitRow {
  std::string name;
  std::vector<std::string> args;
  bool drives;
  int status;
  std::string out_has;
  std::string err_has;
};

class ProbeExit : public ProbeFixture, public ::testing::WithParamInterface<ExitRow> {};

TEST_P(ProbeExit, EndsWithTheStatusOfWhatHappened) {
  const ExitRow& row = GetParam();
  if (row.drives) probe::AddVirtualDrives(host, probe::CarriedIdentity(firmware));
  const ProbeRun run = Run(row.args);
  EXPECT_EQ(run.status, row.status) << run.out << run.err;
  EXPECT_NE(run.out.find(row.out_has), std::string::npos) << run.out;
  EXPECT_NE(run.err.find(row.err_has), std::string::npos) << run.err;
}

// Status 0 means listed or help, 1 means no drive, and 2 means a usage error. A usage error
// outranks --help when an extra argument follows it.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProbeExit,
    ::testing::Values(
        ExitRow{"DrivesListed", {}, true, 0, "drives the updater would see", ""},
        ExitRow{"VirtualFlagIsAccepted", {"--virtual"}, true, 0, "matches", ""},
        ExitRow{"NoDriveFound", {}, false, 1, "no drive found", ""},
        ExitRow{"HelpPrintsUsage", {"--help"}, false, 0, "usage: rendalo-probe", ""},
        ExitRow{"UnknownArgumentIsAUsageError", {"--flash"}, true, 2, "", "unknown argument '--flash'"},
        ExitRow{"UsageErrorWinsOverHelp", {"--help", "x"}, true, 2, "", "usage: rendalo-probe"}),
    testing::RowName());

// A usage error is decided before any device path is opened, so no drive receives any command.
TEST_F(ProbeFixture, AUsageErrorSendsNoCommand) {
  probe::AddVirtualDrives(host, probe::CarriedIdentity(firmware));
  ASSERT_EQ(Run({"--bogus"}).status, probe::kExitUsage);
  EXPECT_TRUE(host.OpenedPaths().empty());
  EXPECT_TRUE(host.LetterDrive('D')->Commands().empty());
}

// A drive or a firmware file whose identity holds terminal controls, DEL or bytes above
// 7Fh: the listing shows them escaped and sends none of them raw to the terminal.
class ProbeHostileText : public ProbeFixture, public ::testing::WithParamInterface<testing::HostileText> {};

TEST_P(ProbeHostileText, ListsADriveIdentityWithoutARawControlByte) {
  const std::string& bytes = GetParam().bytes;
  sim::DriveConfig config;
  // The hostile bytes are split across the identity fields: the first 8 go to the vendor, the rest
  // to the product, and the first 4 also to the revision. A text of 8 bytes or fewer leaves the
  // product empty.
  config.vendor = bytes.substr(0, 8);
  config.product = bytes.size() > 8 ? bytes.substr(8) : std::string();
  config.revision = bytes.substr(0, 4);
  const sim::VirtualDrive& drive = host.AddLetterDrive('D', config);
  const ProbeRun run = Run({});
  ASSERT_EQ(run.status, probe::kExitListed) << run.out << run.err;
  // FirstRawByte returns npos when no raw control, DEL or high byte is present.
  const std::size_t raw = testing::FirstRawByte(run.out);
  EXPECT_EQ(raw, std::string::npos) << "raw byte at " << raw << " of:\n" << platform::PrintableText(run.out);
  // The identity as discovery holds it (a C string: a NUL ends it), shown escaped.
  const std::string identity = drive.IdentityText().c_str();
  EXPECT_NE(run.out.find("identity \"" + platform::PrintableText(identity) + "\""), std::string::npos)
      << platform::PrintableText(run.out);
}

TEST_P(ProbeHostileText, ShowsACarriedFirmwareIdentityWithoutARawControlByte) {
  testing::InquiryTemplate inquiry;
  inquiry.vendor = GetParam().bytes.substr(0, 8);
  inquiry.product = GetParam().bytes.size() > 8 ? GetParam().bytes.substr(8) : std::string();
  // This builds a one-segment container of 0x400 filler bytes with the hostile inquiry placed at
  // offset 64. The assert after it confirms that CarriedIdentity finds an identity there.
  std::vector<std::uint8_t> segment = testing::ContainerBuilder::Filler(0x400);
  testing::Place(segment, 64, inquiry.Bytes());
  testing::ContainerBuilder builder;
  builder.segments = {segment};
  const std::vector<std::uint8_t> slots = testing::TwoSlots(builder.Build());
  firmware = image::FirmwareSlots{slots.data(), testing::kFixtureKey};
  ASSERT_FALSE(probe::CarriedIdentity(firmware).empty());
  probe::AddVirtualDrives(host, probe::CarriedIdentity(firmware));
  const ProbeRun run = Run({});
  ASSERT_EQ(run.status, probe::kExitListed) << platform::PrintableText(run.out);
  const std::size_t raw = testing::FirstRawByte(run.out);
  EXPECT_EQ(raw, std::string::npos) << "raw byte at " << raw << " of:\n" << platform::PrintableText(run.out);
  EXPECT_NE(run.out.find("carried firmware: \"" + platform::PrintableText(probe::CarriedIdentity(firmware)) + "\""),
            std::string::npos)
      << platform::PrintableText(run.out);
}

// Each HostileTexts row runs both tests, one for the drive identity and one for the carried
// firmware identity.
INSTANTIATE_TEST_SUITE_P(Rows, ProbeHostileText, ::testing::ValuesIn(testing::HostileTexts()), testing::RowName());

}  // namespace
}  // namespace rendalo
