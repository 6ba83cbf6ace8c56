// Drive discovery on both host paths: order, limits, what is recorded per drive, and
// how a missing or broken ASPI layer is met.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/drive_builder.h"
#include "tests/support/host_fixture.h"
#include "tests/support/table_rows.h"

namespace rendalo {
namespace {

using platform::kScGetDevType;
using testing::DriveModel;

// Returns one entry's identity text as a string, for comparison with the blank-padded expectations
// below.
std::string Identity(const drive::TAtapi& atapi, int entry) {
  return atapi.DriveTable(entry).IdentityText;
}

// Counts the device-type queries the ASPI layer received, which measures how far the bus scan
// went.
int DeviceTypeQueries(const sim::VirtualHost& host) {
  int count = 0;
  for (const auto& call : host.AspiCalls()) count += call.command == kScGetDevType ? 1 : 0;
  return count;
}

// --- Pass-through path ----------------------------------------------------------------

TEST(LetterScan, ListsCdRomLettersInOrderAndSelectsTheFirst) {
  // C is marked as a fixed disk and is never opened. E and D are added out of order but come out
  // in letter order.
  testing::HostFixture f;
  f.host.SetDriveType('C', platform::kDriveFixed);
  f.host.AddLetterDrive('E', DriveModel("QZT-0102A"));
  f.host.AddLetterDrive('D', DriveModel("QZT-0101A"));
  drive::TAtapi& atapi = f.Start();

  ASSERT_EQ(atapi.DriveCount(), 2);
  EXPECT_EQ(Identity(atapi, 0), "VELK    QZT-0101A       ");
  EXPECT_EQ(Identity(atapi, 1), "VELK    QZT-0102A       ");
  EXPECT_EQ(std::string(atapi.DriveTable(0).RevisionText), "1.00");
  // After discovery the first entry is current, and only the two CD-ROM letters have been opened.
  EXPECT_EQ(atapi.CurrentHandle(), atapi.DriveTable(0).DeviceHandle);
  EXPECT_EQ(f.host.OpenedPaths(), (std::vector<std::string>{"\\\\.\\D:", "\\\\.\\E:"}));
  EXPECT_TRUE(f.boxes.Shown().empty());
}

// Each of the six letters is opened and gets exactly one INQUIRY, but the count stops at four.
TEST(LetterScan, SixDrivesAreAllQueriedButOnlyFourListed) {
  testing::HostFixture f;
  for (char letter : std::string("DEFGHI")) {
    f.host.AddLetterDrive(letter, DriveModel(std::string("QZT-010") + letter));
  }
  drive::TAtapi& atapi = f.Start();

  EXPECT_EQ(atapi.DriveCount(), 4);
  EXPECT_EQ(f.host.OpenedPaths().size(), 6u);
  for (char letter : std::string("DEFGHI")) {
    SCOPED_TRACE(letter);
    const auto& commands = f.host.LetterDrive(letter)->Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].cdb[0], 0x12);
  }
  // Entry 3 is G, the fourth letter in order.
  EXPECT_EQ(Identity(atapi, 3), "VELK    QZT-010G        ");
  // The unlisted fifth entry holds whichever came last.
  EXPECT_EQ(Identity(atapi, 4), "VELK    QZT-010I        ");
}

// Even with a drive present, Z is never opened; Y is the only letter examined.
TEST(LetterScan, NeverExaminesZ) {
  testing::HostFixture f;
  f.host.AddLetterDrive('Z', {});
  f.host.AddLetterDrive('Y', {});
  drive::TAtapi& atapi = f.Start();
  EXPECT_EQ(atapi.DriveCount(), 1);
  EXPECT_EQ(f.host.OpenedPaths(), (std::vector<std::string>{"\\\\.\\Y:"}));
}

// A letter whose open is refused leaves no entry and no message box, and the next letter takes
// entry 0.
TEST(LetterScan, SkipsALetterThatCannotBeOpenedSilently) {
  testing::HostFixture f;
  f.host.AddLetterDrive('D', DriveModel("QZT-0101A"));
  f.host.AddLetterDrive('E', DriveModel("QZT-0102A"));
  f.host.SetOpenError('D', platform::error::kAccessDenied);
  drive::TAtapi& atapi = f.Start();
  ASSERT_EQ(atapi.DriveCount(), 1);
  EXPECT_EQ(Identity(atapi, 0), "VELK    QZT-0102A       ");
  EXPECT_TRUE(f.boxes.Shown().empty());
}

// A drive that exists but cannot be opened is kept for the window with what the host says
// about it; discovery itself shows nothing, and a refusal the host says nothing about is
// not kept.
TEST(LetterScan, KeepsTheHostsNoteOfEachDriveThatCouldNotBeOpened) {
  // E and G are refused with a note and F without one. Only the two notes are kept, in letter
  // order.
  testing::HostFixture f;
  f.host.AddLetterDrive('D', DriveModel("QZT-0101A"));
  f.host.AddLetterDrive('E', DriveModel("QZT-0102A"));
  f.host.AddLetterDrive('F', DriveModel("QZT-0103A"));
  f.host.AddLetterDrive('G', DriveModel("QZT-0104A"));
  f.host.SetOpenError('E', platform::error::kAccessDenied, "note of E");
  f.host.SetOpenError('F', platform::error::kAccessDenied);
  f.host.SetOpenError('G', platform::error::kAccessDenied, "note of G");
  drive::TAtapi& atapi = f.Start();
  ASSERT_EQ(atapi.DriveCount(), 1);
  EXPECT_EQ(Identity(atapi, 0), "VELK    QZT-0101A       ");
  EXPECT_EQ(atapi.OpenFailures(), (std::vector<std::string>{"note of E", "note of G"}));
  EXPECT_TRUE(f.boxes.Shown().empty());

  // A second scan starts from nothing.
  atapi.FindDrives();
  // The rescan still reports two notes, not four, so the earlier list is replaced rather than
  // appended to.
  EXPECT_EQ(atapi.OpenFailures(), (std::vector<std::string>{"note of E", "note of G"}));
}

TEST(LetterScan, KeepsTheBlanksOfTheIdentityFields) {
  testing::HostFixture f;
  // The identity holds an eight-character vendor field and a sixteen-character product field, both
  // blank-padded. "ABCD" plus four blanks, then "QZT-0108A" plus seven blanks, makes 24
  // characters. The revision "1.1" becomes "1.1 " in its four characters.
  sim::DriveConfig config = DriveModel("QZT-0108A", "1.1");
  config.vendor = "ABCD";
  f.host.AddLetterDrive('D', config);
  drive::TAtapi& atapi = f.Start();
  EXPECT_EQ(Identity(atapi, 0), "ABCD    QZT-0108A       ");
  EXPECT_EQ(Identity(atapi, 0).size(), 24u);
  EXPECT_EQ(std::string(atapi.DriveTable(0).RevisionText), "1.1 ");
}

TEST(LetterScan, DriveWhoseInquiryFailsIsListedWithEmptyTextsAfterOneMessage) {
  testing::HostFixture f;
  // A transport failure with a general-failure error on the INQUIRY keeps the drive listed with
  // empty texts, and shows exactly one message box.
  sim::Fault fault;
  fault.kind = sim::Fault::Kind::kTransport;
  fault.error = platform::error::kGenFailure;
  f.host.AddLetterDrive('D', {}).AddFault(fault);
  drive::TAtapi& atapi = f.Start();
  ASSERT_EQ(atapi.DriveCount(), 1);
  EXPECT_EQ(Identity(atapi, 0), "");
  EXPECT_EQ(std::string(atapi.DriveTable(0).RevisionText), "");
  EXPECT_EQ(f.boxes.Shown().size(), 1u);
}

// With no drives, entry 0 is still selected: no handle, and adapter, target and LUN all 0.
TEST(LetterScan, WithoutDrivesEntryZeroIsSelectedAndEmpty) {
  testing::HostFixture f;
  drive::TAtapi& atapi = f.Start();
  EXPECT_EQ(atapi.DriveCount(), 0);
  EXPECT_EQ(atapi.CurrentHandle(), platform::kNoHandle);
  EXPECT_EQ(atapi.CurrentHostAdapter(), 0);
  EXPECT_EQ(atapi.CurrentTarget(), 0);
  EXPECT_EQ(atapi.CurrentLun(), 0);
}

// Both letters' handles are open after discovery, and teardown closes exactly one of them.
TEST(LetterScan, TeardownClosesTheLastOpenedHandle) {
  testing::HostFixture f;
  f.host.AddLetterDrive('D', {});
  f.host.AddLetterDrive('E', {});
  f.Start();
  EXPECT_EQ(f.host.OpenHandles(), 2);
  f.atapi.reset();
  EXPECT_EQ(f.host.OpenHandles(), 1);  // D's handle ends with the process
}

// Selecting entry 1 sends the next command to E's drive alone; D receives nothing.
TEST(SelectDrive, CopiesTheEntrysAddressAndHandle) {
  testing::HostFixture f;
  f.host.AddLetterDrive('D', {});
  f.host.AddLetterDrive('E', {});
  drive::TAtapi& atapi = f.Start();
  atapi.SelectDrive(1);
  EXPECT_EQ(atapi.CurrentHandle(), atapi.DriveTable(1).DeviceHandle);
  f.host.ForgetCalls();
  atapi.TestUnitReady();
  EXPECT_EQ(f.host.LetterDrive('E')->Commands().size(), 1u);
  EXPECT_TRUE(f.host.LetterDrive('D')->Commands().empty());
}

// --- Both paths: a drive that answers INQUIRY with a unit attention ---------------------

enum class HostPath { kPassThrough, kAspi };
// Gives the host path a readable name in parameter output.
void PrintTo(HostPath path, std::ostream* os) { *os << (path == HostPath::kAspi ? "Aspi" : "PassThrough"); }

// One INQUIRY scenario, which runs on each host path.
struct AttentionRow {
  const char* name;
  std::vector<sim::Fault> faults;  // on the drive's INQUIRY
  int inquiries;                   // INQUIRYs the drive receives
  std::string identity;            // what discovery records
};

// Builds a fault that answers INQUIRY (opcode 0x12) with the given sense for the given number of
// times. The rows show the drive answering normally afterwards.
sim::Fault InquiryAnswered(sim::Sense sense, int times) {
  sim::Fault fault;
  fault.match = sim::Opcode(0x12);
  fault.kind = sim::Fault::Kind::kSense;
  fault.sense = sense;
  fault.times = times;
  return fault;
}

const sim::Sense kMediumChanged{0x06, 0x28, 0x00};
const sim::Sense kReset{0x06, 0x29, 0x00};
const std::string kListedIdentity = "VELK    QZT-0108A       ";

// The instance name is the path followed by the row name, for example AspiResetOnceIsListed.
std::string AttentionRowName(const ::testing::TestParamInfo<std::tuple<HostPath, AttentionRow>>& tc) {
  const HostPath path = std::get<0>(tc.param);
  return std::string(path == HostPath::kAspi ? "Aspi" : "PassThrough") + std::get<1>(tc.param).name;
}

class InquiryAttention
    : public ::testing::TestWithParam<std::tuple<HostPath, AttentionRow>> {};

TEST_P(InquiryAttention, IsAskedOnceMoreAndOnlyOnce) {
  const auto& [path, row] = GetParam();
  testing::HostFixture f;
  if (path == HostPath::kAspi) f.UseAspi();
  sim::VirtualDrive& drive = path == HostPath::kAspi ? f.host.AddAspiDrive(0, 1, 0, DriveModel("QZT-0108A"))
                                                     : f.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  // Faults are added in row order, so the first listed fault answers the first INQUIRY.
  for (const sim::Fault& fault : row.faults) drive.AddFault(fault);
  drive::TAtapi& atapi = f.Start();

  // The drive is in the table whatever its INQUIRY said; only with its identity does the
  // start-up list show it.
  ASSERT_EQ(atapi.DriveCount(), 1);
  // A listed identity comes with the revision "1.00"; an empty identity comes with an empty
  // revision.
  EXPECT_EQ(Identity(atapi, 0), row.identity);
  EXPECT_EQ(std::string(atapi.DriveTable(0).RevisionText), row.identity.empty() ? "" : "1.00");
  int inquiries = 0;
  for (const auto& command : drive.Commands()) inquiries += command.cdb[0] == 0x12 ? 1 : 0;
  EXPECT_EQ(inquiries, row.inquiries);
  // The command count equals the INQUIRY count, so discovery sends the drive nothing but INQUIRYs.
  EXPECT_EQ(drive.Commands().size(), static_cast<std::size_t>(row.inquiries));
  EXPECT_TRUE(f.boxes.Shown().empty());
}

// A unit attention, whether medium changed or reset, earns exactly one more INQUIRY. A second
// attention, or a not-ready answer after the first, gets no third INQUIRY. A not-ready first
// answer is not retried at all. A drive left without an answer keeps its entry but has an empty
// identity, and no message box is shown.
INSTANTIATE_TEST_SUITE_P(
    BothPaths, InquiryAttention,
    ::testing::Combine(
        ::testing::Values(HostPath::kPassThrough, HostPath::kAspi),
        ::testing::Values(
            AttentionRow{"AnsweringDriveIsAskedOnce", {}, 1, kListedIdentity},
            AttentionRow{"MediumChangedOnceIsListed", {InquiryAnswered(kMediumChanged, 1)}, 2, kListedIdentity},
            AttentionRow{"ResetOnceIsListed", {InquiryAnswered(kReset, 1)}, 2, kListedIdentity},
            AttentionRow{"AttentionTwiceIsNotListedAfterTwoInquiries", {InquiryAnswered(kMediumChanged, 2)}, 2, ""},
            AttentionRow{"AttentionThenNotReadyIsNotAskedAThirdTime",
                         {InquiryAnswered(kMediumChanged, 1), InquiryAnswered({0x02, 0x04, 0x01}, 1)}, 2, ""},
            AttentionRow{"NotReadyIsNotAskedAgain", {InquiryAnswered({0x02, 0x04, 0x01}, 1)}, 1, ""})),
    AttentionRowName);

// --- ASPI path --------------------------------------------------------------------------

class AspiScan : public ::testing::Test {
 protected:
  // Every test in this fixture runs on the ASPI path.
  void SetUp() override { f_.UseAspi(); }
  testing::HostFixture f_;
};

// The drives are added out of order; the table orders them by adapter, then target, then LUN.
TEST_F(AspiScan, ListsByAdapterThenTargetThenLun) {
  f_.host.AddAspiDrive(1, 0, 0, DriveModel("QZT-0102A"));
  f_.host.AddAspiDrive(0, 5, 0, DriveModel("QZT-0101A"));
  f_.host.AddAspiDrive(0, 5, 1, DriveModel("QZT-0103A"));
  drive::TAtapi& atapi = f_.Start();

  ASSERT_EQ(atapi.DriveCount(), 3);
  EXPECT_EQ(Identity(atapi, 0), "VELK    QZT-0101A       ");
  EXPECT_EQ(Identity(atapi, 1), "VELK    QZT-0103A       ");
  EXPECT_EQ(Identity(atapi, 2), "VELK    QZT-0102A       ");
  EXPECT_EQ(atapi.DriveTable(2).AdapterNo, 1);
  EXPECT_EQ(atapi.DriveTable(1).LunNo, 1);
  // Entries found on the ASPI path carry no device handle.
  EXPECT_EQ(atapi.DriveTable(0).DeviceHandle, platform::kNoHandle);
  // Entry 0 is current: adapter 0, target 5, LUN 0.
  EXPECT_EQ(atapi.CurrentHostAdapter(), 0);
  EXPECT_EQ(atapi.CurrentTarget(), 5);
  EXPECT_EQ(atapi.CurrentLun(), 0);
  // Adapter 1 holds a drive, so two adapters are scanned, each at eight targets by eight LUNs: 2 ×
  // 8 × 8 = 128 queries. The library is loaded exactly once.
  EXPECT_EQ(DeviceTypeQueries(f_.host), 2 * 8 * 8);
  EXPECT_EQ(f_.host.LibraryLoads(), (std::vector<std::string>{"C:\\WINDOWS\\SYSTEM\\WNASPI32.DLL"}));
}

// The query for adapter 0, target 2, LUN 3 must have zero flags and both reserved fields zeroed.
TEST_F(AspiScan, FillsTheDeviceTypeQueryBlock) {
  f_.host.AddAspiDrive(0, 2, 3, {});
  f_.Start();
  const auto& calls = f_.host.AspiCalls();
  const auto it = std::find_if(calls.begin(), calls.end(), [](const auto& c) {
    return c.command == kScGetDevType && c.gdev.SRB_Target == 2 && c.gdev.SRB_Lun == 3;
  });
  ASSERT_NE(it, calls.end());
  EXPECT_EQ(it->gdev.SRB_HaId, 0);
  EXPECT_EQ(it->gdev.SRB_Flags, 0);
  EXPECT_EQ(it->gdev.SRB_Hdr_Rsvd, 0u);
  EXPECT_EQ(it->gdev.SRB_Rsvd1, 0);
}

// The disk's type is queried but it gets no command; every execute request goes to target 1.
TEST_F(AspiScan, DeviceOfAnotherTypeIsNeitherListedNorAsked) {
  f_.host.AddAspiDevice(0, 0, 0, 0);  // a hard disk
  f_.host.AddAspiDrive(0, 1, 0, {});
  drive::TAtapi& atapi = f_.Start();
  EXPECT_EQ(atapi.DriveCount(), 1);
  EXPECT_EQ(atapi.DriveTable(0).TargetNo, 1);
  for (const auto& call : f_.host.AspiCalls()) {
    if (call.command == platform::kScExecScsiCmd) {
      EXPECT_EQ(call.exec.SRB_Target, 1);
    }
  }
}

// Adds 32 drives: targets 0–7, each with LUNs 0–3.
TEST_F(AspiScan, StopsListingAtTheTablesTwentyEntries) {
  for (int target = 0; target < 8; ++target) {
    for (int lun = 0; lun < 4; ++lun) f_.host.AddAspiDrive(0, target, lun, {});
  }
  drive::TAtapi& atapi = f_.Start();
  EXPECT_EQ(atapi.DriveCount(), 20);
  // The twentieth drive is target 4, LUN 3; nothing after it is asked.
  EXPECT_EQ(atapi.DriveTable(19).TargetNo, 4);
  EXPECT_EQ(atapi.DriveTable(19).LunNo, 3);
  // Targets 0–3 are each queried at all eight LUNs (32 queries), then target 4 at LUNs 0–3 (4
  // more). The scan stops after the twentieth drive, at 36 queries.
  EXPECT_EQ(DeviceTypeQueries(f_.host), 4 * 8 + 4);
}

TEST_F(AspiScan, GivesUpOnAQueryStuckPendingAfterThirtySecondsAndGoesOn) {
  // The query at target 0, LUN 0 never leaves its pending state.
  f_.host.SetDeviceTypeQueryStuck(0, 0, 0);
  f_.host.AddAspiDrive(0, 1, 0, {});
  drive::TAtapi& atapi = f_.Start();
  EXPECT_EQ(atapi.DriveCount(), 1);
  EXPECT_EQ(atapi.DriveTable(0).TargetNo, 1);
  // Thirty seconds of virtual time pass on the stuck query, within a 2000 ms margin. A pump count
  // above a thousand shows the wait goes in many small steps rather than one blocking call.
  EXPECT_GE(f_.clock.NowMs(), 30000u);
  EXPECT_LE(f_.clock.NowMs(), 32000u);
  EXPECT_GT(f_.clock.PumpCount(), 1000u);
}

// One way of making the ASPI library unusable, and how many library loads that leads to.
struct BrokenLibraryCase {
  std::string name;
  std::function<void(sim::VirtualHost&)> setup;
  std::size_t load_attempts;
};

class AspiLibraryTest : public ::testing::TestWithParam<BrokenLibraryCase> {};

// Every kind of broken library gives the same single message, no ASPI calls, no drives, and no
// library left loaded.
TEST_P(AspiLibraryTest, UnusableLibraryGivesOneMessageAndNoScan) {
  testing::HostFixture f;
  f.UseAspi();
  f.host.AddAspiDrive(0, 0, 0, {});
  GetParam().setup(f.host);
  drive::TAtapi& atapi = f.Start();

  ASSERT_EQ(f.boxes.Shown().size(), 1u);
  EXPECT_EQ(f.boxes.Shown()[0].text, "WNASPI32.DLL not found");
  EXPECT_EQ(atapi.DriveCount(), 0);
  EXPECT_TRUE(f.host.AspiCalls().empty());
  EXPECT_FALSE(atapi.AspiLoaded());
  EXPECT_FALSE(f.host.AspiLibraryLoaded());
  EXPECT_EQ(f.host.LibraryLoads().size(), GetParam().load_attempts);
}

// A library missing either entry point is still loaded once before being given up. A system
// directory that is too long ("C:\" plus 47 characters, 50 in all) or unknown leads to no load
// attempt.
INSTANTIATE_TEST_SUITE_P(
    Broken, AspiLibraryTest,
    ::testing::Values(
        BrokenLibraryCase{"Missing", [](sim::VirtualHost& h) { h.SetAspiLibraryPresent(false); }, 1},
        BrokenLibraryCase{"WithoutSupportInfo",
                          [](sim::VirtualHost& h) { h.RemoveAspiEntryPoint("GetASPI32SupportInfo"); }, 1},
        BrokenLibraryCase{"WithoutSendCommand",
                          [](sim::VirtualHost& h) { h.RemoveAspiEntryPoint("SendASPI32Command"); }, 1},
        BrokenLibraryCase{"SystemDirectoryTooLong",
                          [](sim::VirtualHost& h) { h.SetSystemDirectory("C:\\" + std::string(47, 'D')); }, 0},
        BrokenLibraryCase{"SystemDirectoryUnknown", [](sim::VirtualHost& h) { h.SetSystemDirectory(""); }, 0}),
    testing::RowName());

TEST(AspiLibrary, SystemDirectoryOfFortyNineCharactersStillLoads) {
  testing::HostFixture f;
  f.UseAspi();
  // "C:\" plus 46 characters makes 49, one fewer than the rejected case, so the length limit falls
  // between 49 and 50.
  f.host.SetSystemDirectory("C:\\" + std::string(46, 'D'));
  f.host.AddAspiDrive(0, 0, 0, {});
  EXPECT_EQ(f.Start().DriveCount(), 1);
  EXPECT_TRUE(f.boxes.Shown().empty());
}

// The library stays loaded while TAtapi exists, and destroying TAtapi unloads it.
TEST(AspiLibrary, TeardownUnloadsIt) {
  testing::HostFixture f;
  f.UseAspi();
  f.Start();
  EXPECT_TRUE(f.host.AspiLibraryLoaded());
  f.atapi.reset();
  EXPECT_FALSE(f.host.AspiLibraryLoaded());
}

}  // namespace
}  // namespace rendalo
