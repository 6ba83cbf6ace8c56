// Start-up checks and the window's own handlers: which drives are offered, what the
// user is told, and when the window closes by itself.
#include "tests/app/form_fixture.h"
#include "tests/support/container_builder.h"

namespace rendalo::testing {
namespace {

using ::testing::ElementsAre;

// The carried firmware's vendor and product, as padded INQUIRY fields, quoted in the WARNING that
// start-up shows.
const char kWarningForCarried[] =
    "This flash tool only supports\n\n VELK    QZT-0108A        \n\nDo you want to continue ?";

// Builds a one-segment container from 0x2000 filler bytes, with an INQUIRY template for `product`
// placed at offset 0x80. The slot tests show that this product is the one the WARNING then names.
std::vector<std::uint8_t> FirmwareFor(const std::string& product) {
  ContainerBuilder builder;
  std::vector<std::uint8_t> segment0 = ContainerBuilder::Filler(0x2000);
  InquiryTemplate inquiry;
  inquiry.product = product;
  Place(segment0, 0x80, inquiry.Bytes());
  builder.segments = {segment0};
  return builder.Build();
}

class StartupTest : public ::testing::Test {
 protected:
  FormFixture f_;
};

// Drives D..G sit at table rows 0..3, and only E and G carry QZT-0108A. So entries 0 and 1 map to
// rows 1 and 3, and the first entry's drive becomes current. Style 0x31 is OK/Cancel with a
// warning icon.
TEST_F(StartupTest, ListsMatchingDrivesInTableOrderAndMapsThemToTheirEntries) {
  f_.host.AddLetterDrive('D', DriveModel("QZT-0101A"));
  f_.host.AddLetterDrive('E', DriveModel("QZT-0108A", "1.00"));
  f_.host.AddLetterDrive('F', DriveModel("QZT-0102A"));
  f_.host.AddLetterDrive('G', DriveModel("QZT-0108A", "2.05"));
  app::TForm1& window = f_.CreateWindow();

  window.FormCreate();

  EXPECT_THAT(f_.Entries(), ElementsAre("VELK    QZT-0108A        1.00", "VELK    QZT-0108A        2.05"));
  EXPECT_EQ(window.State().DeviceMap[0], 1);
  EXPECT_EQ(window.State().DeviceMap[1], 3);
  EXPECT_EQ(f_.form.SelDevice.ItemIndex(), 0);
  EXPECT_EQ(f_.atapi->CurrentHandle(), f_.atapi->DriveTable(1).DeviceHandle);
  EXPECT_EQ(f_.form.StatusBar1.PanelText(), "VELK    QZT-0108A        1.00");
  EXPECT_EQ(f_.form.Form.Caption(), "QZT-0108A Firmware Updater");
  EXPECT_EQ(f_.form.Edit1.Text().substr(0, 24), "VELK    QZT-0108A       ");
  ASSERT_EQ(f_.boxes.Shown().size(), 1u);
  EXPECT_EQ(f_.boxes.Shown()[0].text, kWarningForCarried);
  EXPECT_EQ(f_.boxes.Shown()[0].caption, "WARNING");
  EXPECT_EQ(f_.boxes.Shown()[0].style, 0x31u);
  EXPECT_THAT(f_.form.ListBox1.Items(),
              ElementsAre("Important Notice: ", "1. Before flashing, ensure that there is no media in the drive.",
                          "2. Do not restart or shut down your system until it prompts you", "    to do so.",
                          "    Turning off your system in the midst of flashing will damage", "    your drive."));
  // 5 is the last of the six notice lines, so the newest line ends up selected.
  EXPECT_EQ(f_.form.ListBox1.ItemIndex(), 5);
  EXPECT_FALSE(window.State().CloseOnPaint);
}

// Matching is case-sensitive: "QZT-0108a" is not offered. After the WARNING an ERROR box follows,
// the caption falls back to the version title, and the first paint closes the window.
TEST_F(StartupTest, DriveDifferingOnlyInLetterCaseIsNotOfferedAndTheWindowCloses) {
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108a"));
  app::TForm1& window = f_.CreateWindow();
  window.FormCreate();

  EXPECT_TRUE(f_.Entries().empty());
  ASSERT_EQ(f_.boxes.Shown().size(), 2u);
  EXPECT_EQ(f_.boxes.Shown()[0].caption, "WARNING");
  EXPECT_EQ(f_.boxes.Shown()[1].text, "Can't find the device to upgrade !!");
  EXPECT_EQ(f_.boxes.Shown()[1].caption, "ERROR");
  EXPECT_EQ(f_.boxes.Shown()[1].style, 0x10u);
  EXPECT_TRUE(window.State().CloseOnPaint);
  EXPECT_EQ(f_.form.Form.Caption(), "Rendalo V1.10");
  EXPECT_TRUE(f_.form.ListBox1.Items().empty());
  window.FormPaint();
  EXPECT_TRUE(f_.form.Form.Closed());
}

// Cancel as the answer to the WARNING ends start-up before any drive is listed. Only that one box
// shows, and the window closes on its next paint.
TEST_F(StartupTest, CancelInTheWarningEndsEvenWithAMatchingDrive) {
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  f_.boxes.Answer(platform::kIdCancel);
  app::TForm1& window = f_.CreateWindow();
  window.FormCreate();
  EXPECT_TRUE(f_.Entries().empty());
  EXPECT_EQ(f_.boxes.Shown().size(), 1u);
  EXPECT_TRUE(window.State().CloseOnPaint);
}

// Slot one names QZT-0101A, which no drive has, so a second WARNING for slot two follows.
// ActiveContainer then points kContainerSize bytes into own_slots, where slot two begins.
TEST_F(StartupTest, SecondSlotIsTriedAfterASecondWarningWhenTheFirstMatchesNothing) {
  f_.CarrySlots(TwoSlots(FirmwareFor("QZT-0101A"), FirmwareFor("QZT-0108A")), kFixtureKey);
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  app::TForm1& window = f_.CreateWindow();
  window.FormCreate();

  ASSERT_EQ(f_.boxes.Shown().size(), 2u);
  EXPECT_EQ(f_.boxes.Shown()[0].text,
            "This flash tool only supports\n\n VELK    QZT-0101A        \n\nDo you want to continue ?");
  EXPECT_EQ(f_.boxes.Shown()[1].text, kWarningForCarried);
  EXPECT_THAT(f_.Entries(), ElementsAre("VELK    QZT-0108A        1.00"));
  EXPECT_EQ(window.State().ActiveContainer, f_.own_slots.data() + image::kContainerSize);
}

// When slot one already matches, slot two is never warned about, and ActiveContainer stays at the
// start of own_slots.
TEST_F(StartupTest, SecondSlotIsNotTriedWhenTheFirstMatches) {
  f_.CarrySlots(TwoSlots(FirmwareFor("QZT-0108A"), FirmwareFor("QZT-0108A")), kFixtureKey);
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  app::TForm1& window = f_.CreateWindow();
  window.FormCreate();
  EXPECT_EQ(f_.boxes.Shown().size(), 1u);
  EXPECT_EQ(window.State().ActiveContainer, f_.own_slots.data());
}

// Drives that exist but cannot be opened: one box names them all, after the WARNING and
// before the start-up checks end, whether or not another drive is offered.
struct RefusedRow {
  // Also becomes the generated test name through the instantiation's name function.
  std::string name;
  // Whether a separate, openable matching drive sits at D.
  bool matching_drive_opens;
  std::vector<std::pair<char, std::string>> refused;  // letter, the host's note
  std::string access_text;                           // empty: no "Drive access" box
  // The caption of every box shown, in the order shown.
  std::vector<std::string> captions;
};

class StartupWithRefusedDrives : public ::testing::TestWithParam<RefusedRow> {
 protected:
  FormFixture f_;
};

// Each refused letter holds a matching drive whose open fails with kAccessDenied and the row's
// note. The notes are joined with a blank line into one "Drive access" box, and an empty note adds
// no box at all.
TEST_P(StartupWithRefusedDrives, NamesThemInOneBoxBeforeTheChecksEnd) {
  const RefusedRow& row = GetParam();
  if (row.matching_drive_opens) f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  for (const auto& [letter, note] : row.refused) {
    f_.host.AddLetterDrive(letter, DriveModel("QZT-0108A"));
    f_.host.SetOpenError(letter, platform::error::kAccessDenied, note);
  }
  app::TForm1& window = f_.CreateWindow();
  window.FormCreate();

  std::vector<std::string> captions;
  for (const auto& box : f_.boxes.Shown()) captions.push_back(box.caption);
  EXPECT_EQ(captions, row.captions);
  for (const auto& box : f_.boxes.Shown()) {
    if (box.caption != "Drive access") continue;
    EXPECT_EQ(box.text, row.access_text);
    EXPECT_EQ(box.style, 0x30u);  // OK, warning icon
  }
  // The window closes on paint exactly when no drive was offered; refused drives never count as
  // offered.
  EXPECT_EQ(window.State().CloseOnPaint, !row.matching_drive_opens);
  EXPECT_EQ(f_.Entries().size(), row.matching_drive_opens ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StartupWithRefusedDrives,
    ::testing::Values(
        RefusedRow{"OnlyDriveRefused", false, {{'E', "/dev/sr1 cannot be opened"}},
                   "/dev/sr1 cannot be opened", {"WARNING", "Drive access", "ERROR"}},
        RefusedRow{"AnotherDriveIsOffered", true, {{'E', "/dev/sr1 cannot be opened"}},
                   "/dev/sr1 cannot be opened", {"WARNING", "Drive access"}},
        RefusedRow{"TwoRefusedInOneBox", false, {{'E', "note of E"}, {'F', "note of F"}},
                   "note of E\n\nnote of F", {"WARNING", "Drive access", "ERROR"}},
        RefusedRow{"RefusalWithoutNoteShowsNoBox", false, {{'E', ""}}, "", {"WARNING", "ERROR"}}),
    [](const auto& row_info) { return row_info.param.name; });

TEST_F(StartupTest, NoCarriedFirmwareShowsOnlyTheErrorBox) {
  // Both slots are zero-filled and carry no firmware: start-up shows only the ERROR box, with no
  // WARNING first, and leaves Edit1 empty.
  std::vector<std::uint8_t> empty(2 * image::kContainerSize, 0);
  f_.CarrySlots(empty, kFixtureKey);
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  app::TForm1& window = f_.CreateWindow();
  window.FormCreate();
  ASSERT_EQ(f_.boxes.Shown().size(), 1u);
  EXPECT_EQ(f_.boxes.Shown()[0].caption, "ERROR");
  EXPECT_TRUE(window.State().CloseOnPaint);
  EXPECT_EQ(f_.form.Edit1.Text(), "");
}

TEST_F(StartupTest, ProductOfSixteenCharactersFillsTheCaption) {
  // A sixteen-character product fills the whole INQUIRY product field, so no padding follows it in
  // the caption.
  f_.CarrySlots(TwoSlots(FirmwareFor("ABCDEFGHIJKLMNOP")), kFixtureKey);
  f_.host.AddLetterDrive('D', DriveModel("ABCDEFGHIJKLMNOP"));
  app::TForm1& window = f_.CreateWindow();
  window.FormCreate();
  EXPECT_EQ(f_.form.Form.Caption(), "ABCDEFGHIJKLMNOP Firmware Updater");
}

// Eight targets by two LUNs give 16 matching ASPI drives. Only the first ten get entries, and
// entry i maps to table row i.
TEST_F(StartupTest, AtMostTenMatchingDrivesAreListed) {
  f_.UseAspi();
  for (int target = 0; target < 8; ++target) {
    for (int lun = 0; lun < 2; ++lun) f_.host.AddAspiDrive(0, target, lun, DriveModel("QZT-0108A"));
  }
  app::TForm1& window = f_.CreateWindow();
  ASSERT_EQ(f_.atapi->DriveCount(), 16);
  window.FormCreate();
  EXPECT_EQ(f_.form.SelDevice.Count(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(window.State().DeviceMap[i], i);
}

// The window's own handlers.
class HandlerTest : public ::testing::Test {
 protected:
  // D does not match, so entries 0 and 1 map to E and F. ForgetCalls then drops what start-up
  // recorded, so each test counts only its own commands.
  void SetUp() override {
    f_.host.AddLetterDrive('D', DriveModel("QZT-0101A"));
    f_.host.AddLetterDrive('E', DriveModel("QZT-0108A", "1.00"));
    f_.host.AddLetterDrive('F', DriveModel("QZT-0108A", "1.02"));
    window_ = &f_.CreateWindow();
    window_->FormCreate();
    f_.host.ForgetCalls();
  }
  FormFixture f_;
  app::TForm1* window_ = nullptr;
};

// Entry 1 maps to row 2, drive F; the TestUnitReady that follows reaches F as its single recorded
// command.
TEST_F(HandlerTest, ChoosingTheSecondEntryMakesItsMappedDriveCurrent) {
  f_.form.SelDevice.SetItemIndex(1);
  window_->SelDeviceChange();
  EXPECT_EQ(f_.atapi->CurrentHandle(), f_.atapi->DriveTable(2).DeviceHandle);
  EXPECT_EQ(f_.form.StatusBar1.PanelText(), "VELK    QZT-0108A        1.02");
  f_.atapi->TestUnitReady();
  EXPECT_EQ(f_.host.LetterDrive('F')->Commands().size(), 1u);
}

// With no entries the change handler leaves the current handle as it was.
TEST_F(HandlerTest, ChangeOnAnEmptyListDoesNothing) {
  f_.form.SelDevice.Clear();
  const auto handle = f_.atapi->CurrentHandle();
  window_->SelDeviceChange();
  EXPECT_EQ(f_.atapi->CurrentHandle(), handle);
}

// Even an empty line is added, selected as the newest item and repainted. Activation then clears
// the selection to -1.
TEST_F(HandlerTest, LogSelectsItsNewestLineAndActivationClearsTheSelection) {
  window_->AddLog("");
  EXPECT_EQ(f_.form.ListBox1.Items().back(), "");
  EXPECT_EQ(f_.form.ListBox1.ItemIndex(), f_.form.ListBox1.Count() - 1);
  EXPECT_GT(f_.form.ListBox1.Repaints(), 0);
  window_->FormActivate();
  EXPECT_EQ(f_.form.ListBox1.ItemIndex(), -1);
}

TEST_F(HandlerTest, PaintWithoutCloseRequestKeepsTheWindow) {
  window_->FormPaint();
  EXPECT_FALSE(f_.form.Form.Closed());
}

TEST_F(HandlerTest, DoubleClickOnTheStatusBarShowsTheVersionUntilTheEnd) {
  window_->StatusBar1DblClick();
  EXPECT_EQ(f_.form.Form.Caption(), "Rendalo V1.10");
}

// E is current after start-up, so the hidden button sends it exactly one command, which leaves its
// tray open.
TEST_F(HandlerTest, HiddenSpeedButtonEjectsTheTray) {
  window_->SpeedButton1Click();
  ASSERT_EQ(f_.host.LetterDrive('E')->Commands().size(), 1u);
  EXPECT_EQ(f_.host.LetterDrive('E')->TrayState(), sim::Tray::kOpen);
}

// The exit button closes the window directly, without a message box.
TEST_F(HandlerTest, ExitClosesTheWindow) {
  window_->BitBtn3Click();
  EXPECT_TRUE(f_.form.Form.Closed());
}

}  // namespace
}  // namespace rendalo::testing
