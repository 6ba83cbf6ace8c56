// The compatibility rules: every accept and refuse case with its exact log line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "flash/update_sequence.h"
#include "image/compatibility_rules.h"
#include "image/identity_scan.h"
#include "sim/virtual_drive.h"
#include "tests/support/drive_builder.h"
#include "tests/support/table_rows.h"
#include "tests/support/updater_fixture.h"
#include "update/active_container.h"

namespace rendalo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
using testing::ContainerBuilder;
using testing::DriveModel;


// The log expected from one refusal: exactly one line.
Lines Refused(const char* line) { return {line}; }

// --- Model list -----------------------------------------------------------------------

struct ModelCase {
  std::string name;
  std::string vendor;
  std::string product;
  bool accepted;
};

class ModelList : public ::testing::TestWithParam<ModelCase> {};

// An accepted drive must leave the log empty; a refused one must leave only the model-list refusal
// line.
TEST_P(ModelList, HoldsRestrictedDrivesToTheListedModels) {
  testing::UpdaterFixture f;
  const Bytes inquiry = sim::MakeInquiryData(DriveModel(GetParam().product, "1.00", GetParam().vendor));
  EXPECT_EQ(image::CheckModelList(inquiry.data(), f.report), GetParam().accepted);
  EXPECT_EQ(f.Log(), GetParam().accepted ? Lines{} : Refused(image::kModelListRefusal));
}

// The vendor has to match whole and in the same case, while the product only has to start with a
// listed model. "QZT-0105A-EXTRA" passes, "QZT-0108" is one character short and fails, and "VELKX"
// fails even with a listed product.
const ModelCase kModelCases[] = {
    {"AcceptsAListedModel", "VELK", "QZT-0105A", true},
    {"AcceptsAListedModelFollowedByMoreCharacters", "VELK", "QZT-0105A-EXTRA", true},
    {"RefusesAModelMissingFromTheList", "VELK", "QZT-0104A", false},
    {"RefusesAVendorDifferingInCase", "Velk", "QZT-0108A", false},
    {"RefusesAModelDifferingInCase", "VELK", "qzt-0108a", false},
    {"RefusesAModelOneCharacterShort", "VELK", "QZT-0108", false},
    {"RefusesAnotherVendorWithAListedModel", "VELKX", "QZT-0108A", false},
};

INSTANTIATE_TEST_SUITE_P(Inquiry, ModelList, ::testing::ValuesIn(kModelCases),
                         testing::RowName());

TEST(ModelList, AcceptsEveryRow) {
  // QZT-0104A is left out here because the table above expects it to be refused.
  for (const std::string product : {"QZT-0101A", "QZT-0102A", "QZT-0103A", "QZT-0105A", "QZT-0106A",
                                    "QZT-0108A"}) {
    SCOPED_TRACE(product);
    testing::UpdaterFixture f;
    const Bytes inquiry = sim::MakeInquiryData(DriveModel(product));
    EXPECT_TRUE(image::CheckModelList(inquiry.data(), f.report));
    EXPECT_TRUE(f.Log().empty());
  }
}

// A drive is restricted only when byte 38 is 'W' and byte 39 is '0'. Swapped bytes, a lowercase
// 'w', another byte 39, or zeros are all not restricted.
TEST(RestrictedFamily, IsTheDriveWhoseBytes38And39ReadW0) {
  struct Case {
    std::uint8_t b38, b39;
    bool restricted;
  };
  for (const Case c : {Case{'W', '0', true}, Case{'W', '1', false}, Case{'0', 'W', false},
                       Case{'w', '0', false}, Case{0, 0, false}}) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.b38)) + static_cast<char>(c.b39));
    sim::DriveConfig config = DriveModel("QZT-0104A");
    config.inquiry_byte38 = c.b38;
    config.inquiry_byte39 = c.b39;
    EXPECT_EQ(image::IsRestrictedFamily(sim::MakeInquiryData(config).data()), c.restricted);
  }
}

// --- Marker-check model ---------------------------------------------------------------

struct MarkerModelCase {
  std::string name;
  std::vector<std::string> entries;
  // Index given to SetItemIndex; -1 means no entry is selected.
  int selected;
  bool set;
};

class MarkerCheckModel : public ::testing::TestWithParam<MarkerModelCase> {};

// IsMarkerCheckModel reads only the text of the entry SelDevice has selected, whatever the other
// entries say.
TEST_P(MarkerCheckModel, FollowsTheSelectedEntrysProduct) {
  testing::UpdaterFixture f;
  for (const auto& entry : GetParam().entries) f.form.SelDevice.Add(entry);
  f.form.SelDevice.SetItemIndex(GetParam().selected);
  EXPECT_EQ(image::IsMarkerCheckModel(f.report.SelectedEntryText()), GetParam().set);
}

// The product field only has to begin with QZT-0105A, so "QZT-0105AB" still counts. An entry cut
// off before the whole model, or no selection at all, gives false.
const MarkerModelCase kMarkerModelCases[] = {
    {"SetForTheMarkerCheckModel", {"VELK    QZT-0105A       1.00"}, 0, true},
    {"SetForAProductThatGoesOnAfterTheModel", {"VELK    QZT-0105AB      1.00"}, 0, true},
    {"NotSetForAnotherModel", {"VELK    QZT-0108A       1.00"}, 0, false},
    {"NotSetForAModelDifferingInCase", {"VELK    qzt-0105a       1.00"}, 0, false},
    {"NotSetForAnEntryTooShort", {"VELK    QZT-0105"}, 0, false},
    {"FollowsTheSelectedEntryNotTheFirst",
     {"VELK    QZT-0108A       1.00", "VELK    QZT-0105A       1.00"}, 1, true},
    {"NotSetWithoutASelection", {"VELK    QZT-0105A       1.00"}, -1, false},
};

INSTANTIATE_TEST_SUITE_P(SelDevice, MarkerCheckModel, ::testing::ValuesIn(kMarkerModelCases),
                         testing::RowName());

TEST(MarkerCheckModel, StaysSetForLaterDrives) {
  // Two runs that stop at the identity rule (no firmware identity shown): the first on
  // the marker-check model sets the flag, the second on another model leaves it set.
  testing::UpdaterFixture f;
  f.host.AddLetterDrive('D', DriveModel("QZT-0105A"));
  auto& ctx = f.Begin();
  f.form.SelDevice.Add("VELK    QZT-0105A       1.00");
  f.form.SelDevice.Add("VELK    QZT-0108A       1.00");
  f.form.SelDevice.SetItemIndex(0);
  // Edit1 is never filled, so the run stops at the identity rule after the marker-check flag has
  // been set for the selected QZT-0105A entry.
  flash::RunUpdate(ctx);
  EXPECT_TRUE(f.state.MarkerCheckModel);
  f.form.SelDevice.SetItemIndex(1);
  flash::RunUpdate(ctx);
  // Selecting the QZT-0108A entry and running again does not clear the flag set by the first run.
  EXPECT_TRUE(f.state.MarkerCheckModel);
  EXPECT_EQ(f.Log(), Lines({image::kIdentityRefusal, image::kIdentityRefusal}));
}

// --- Firmware identity against the selected drive ------------------------------------

struct IdentityCase {
  std::string name;
  std::string firmware;  // Edit1
  sim::DriveConfig drive;
  bool accepted;
};

class ImageIdentity : public ::testing::TestWithParam<IdentityCase> {};

// CheckImageIdentity compares the vendor and product fields of the firmware identity with the
// drive's table entry and ignores the revision. A refusal adds exactly one identity line to the
// log.
TEST_P(ImageIdentity, ComparesVendorAndProductExactly) {
  testing::UpdaterFixture f;
  f.host.AddLetterDrive('D', GetParam().drive);
  f.Begin();

  EXPECT_EQ(image::CheckImageIdentity(GetParam().firmware, &f.atapi->DriveTable(0), f.report),
            GetParam().accepted);
  EXPECT_EQ(f.Log(), GetParam().accepted ? Lines{} : Refused(image::kIdentityRefusal));
}

// Unlike the model list, the product here has to match exactly: "QZT-0108A-B" is refused. An
// identity that is empty, or that ends before the drive's fields do, is refused as well.
const IdentityCase kIdentityCases[] = {
    {"AcceptsTheSameModelWithAnotherRevision", "VELK    QZT-0108A       1.10",
     DriveModel("QZT-0108A", "1.00"), true},
    {"AcceptsAnIdentityWithoutRevision", "VELK    QZT-0108A       ", DriveModel("QZT-0108A"), true},
    {"RefusesADriveWhoseVendorDiffersInCase", "VELK    QZT-0108A       1.10",
     DriveModel("QZT-0108A", "1.00", "Velk"), false},
    {"RefusesADriveWhoseProductDiffersInCase", "VELK    QZT-0108A       1.10",
     DriveModel("QZT-0108a"), false},
    {"RefusesAnotherModel", "VELK    QZT-0108A       1.10", DriveModel("QZT-0106A"), false},
    {"RefusesAProductDifferingAfterTheModelName", "VELK    QZT-0108A       1.10",
     DriveModel("QZT-0108A-B"), false},
    {"RefusesAnEmptyIdentity", "", DriveModel("QZT-0108A"), false},
    {"RefusesAnIdentityShorterThanTheDrives", "VELK    QZT-0108A", DriveModel("QZT-0108A"), false},
};

INSTANTIATE_TEST_SUITE_P(Drive, ImageIdentity, ::testing::ValuesIn(kIdentityCases),
                         testing::RowName());

TEST(ImageIdentity, ComparesWithTheDriveThatDeviceMapNames) {
  testing::UpdaterFixture f;
  f.host.AddLetterDrive('D', DriveModel("QZT-0101A"));
  f.host.AddLetterDrive('E', DriveModel("QZT-0108A"));
  auto& ctx = f.Begin();
  f.form.Edit1.SetText("VELK    QZT-0108A       1.10");
  f.form.SelDevice.Add("VELK    QZT-0108A       1.00");
  f.form.SelDevice.SetItemIndex(0);

  // DeviceMap[0] turns the selected entry into a drive-table index; index 1 is drive E, whose
  // product is QZT-0108A, so the check passes.
  f.state.DeviceMap[0] = 1;
  EXPECT_EQ(flash::SelectedDrive(ctx), &f.atapi->DriveTable(1));
  EXPECT_TRUE(image::CheckImageIdentity(f.report.FirmwareIdentity(), flash::SelectedDrive(ctx), f.report));
  // Index 0 points to drive D, a QZT-0101A, so the same identity is refused. Only this second call
  // adds a log line.
  f.state.DeviceMap[0] = 0;
  EXPECT_FALSE(image::CheckImageIdentity(f.report.FirmwareIdentity(), flash::SelectedDrive(ctx), f.report));
  EXPECT_EQ(f.Log(), Refused(image::kIdentityRefusal));
}

TEST(ImageIdentity, RefusesASelectionThatNamesNoDrive) {
  struct Case {
    const char* name;
    int selected;
    std::int32_t map_entry;
  };
  // With no selection, a negative map entry, or an index equal to the table size, SelectedDrive
  // gives nullptr, and CheckImageIdentity must refuse and log rather than read a drive.
  for (const Case c : {Case{"no entry selected", -1, 0}, Case{"negative map entry", 0, -1},
                       Case{"map entry past the drive table", 0, drive::kDriveTableSize}}) {
    SCOPED_TRACE(c.name);
    testing::UpdaterFixture f;
    f.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
    auto& ctx = f.Begin();
    f.form.Edit1.SetText("VELK    QZT-0108A       1.10");
    f.form.SelDevice.Add("VELK    QZT-0108A       1.00");
    f.form.SelDevice.SetItemIndex(c.selected);
    f.state.DeviceMap[0] = c.map_entry;
    EXPECT_EQ(flash::SelectedDrive(ctx), nullptr);
    EXPECT_FALSE(image::CheckImageIdentity(f.report.FirmwareIdentity(), flash::SelectedDrive(ctx), f.report));
    EXPECT_EQ(f.Log(), Refused(image::kIdentityRefusal));
  }
}

// --- Design marker: firmware against drive --------------------------------------------

enum class DriveMarker { kNone, kOdd, kDesign };

struct DesignCase {
  std::string name;
  bool firmware_marked;  // DesignMarkerFound before the check
  DriveMarker drive_marker;
  // Offset in the window where the drive's marker, if there is one, is placed.
  std::size_t marker_at;
  bool read_fails;
  bool accepted;
  // Before the marker: each marker cut short of its last byte, and a lone first byte.
  bool decoys_before = false;
};

class DesignMarkerRule : public ::testing::TestWithParam<DesignCase> {};

TEST_P(DesignMarkerRule, AcceptsOnlyWhenFirmwareAndDriveAgree) {
  const auto& c = GetParam();
  testing::UpdaterFixture f;
  sim::VirtualDrive& drive = f.host.AddLetterDrive('D', DriveModel("QZT-0105A"));
  // A window of 65534 bytes gives search positions 0 through 65533. The 0x11 filler is meant not
  // to form either marker.
  Bytes window(65534, 0x11);
  if (c.drive_marker == DriveMarker::kOdd) testing::Place(window, c.marker_at, image::kOddMarker);
  if (c.drive_marker == DriveMarker::kDesign) testing::Place(window, c.marker_at, image::kDesignMarker);
  if (c.decoys_before) {
    // Decoys at 300, 200 and 100 bytes before the real marker: each marker missing its last byte,
    // and a lone first byte. A search that accepts a partial match would stop at one of them.
    testing::Place(window, c.marker_at - 300, Bytes(image::kDesignMarker.begin(), image::kDesignMarker.end() - 1));
    testing::Place(window, c.marker_at - 200, Bytes(image::kOddMarker.begin(), image::kOddMarker.end() - 1));
    window[c.marker_at - 100] = image::kDesignMarker[0];
  }
  drive.SetFirmwareWindow(window);

  // A firmware without the design marker: only the preset flag says whether it is marked.
  ContainerBuilder b;
  Bytes segment = ContainerBuilder::Filler(2048);
  testing::Place(segment, 64, testing::InquiryTemplate{}.Bytes());
  b.segments = {segment};
  auto& ctx = f.Begin(testing::TwoSlots(b.Build()));
  update::LoadActiveHeader(ctx, 0);
  f.state.DesignMarkerFound = c.firmware_marked;
  if (c.read_fails) {
    // The matched vendor command gets sense 05/24/00 on every call, so the window read fails and
    // the marker counts as not found.
    drive.AddFault({.match = sim::VendorCommand(0x33, 0x10), .kind = sim::Fault::Kind::kSense,
                    .sense = {0x05, 0x24, 0x00}, .times = -1});
  }
  // Starting the bar at -1 makes the final position come only from the search itself.
  f.form.ProgressBar1.SetPosition(-1);
  const auto pumps_before = f.clock.ProcessCount();

  // The rule accepts exactly when the firmware flag agrees with whether the drive showed either
  // marker; a failed read counts as no marker.
  EXPECT_EQ(flash::CheckDesignMarker(ctx), c.accepted);
  EXPECT_EQ(f.Log(), c.accepted ? Lines{} : Refused(image::kDesignMarkerRefusal));

  // One message pump and one progress step per position searched.
  const bool found = c.drive_marker != DriveMarker::kNone && !c.read_fails;
  // When the marker is found, the search stops at its position, so a marker at 12345 gives a bar
  // at 12345 and 12346 message pumps. Otherwise every position is searched, which gives 65533 and
  // 65534 pumps; a failed read also runs the whole search.
  const int last_position = found ? static_cast<int>(c.marker_at) : 65533;
  EXPECT_EQ(f.form.ProgressBar1.Min(), 0);
  EXPECT_EQ(f.form.ProgressBar1.Max(), 65533);
  EXPECT_EQ(f.form.ProgressBar1.Position(), last_position);
  EXPECT_EQ(f.clock.ProcessCount() - pumps_before, static_cast<std::uint64_t>(last_position) + 1);
}

const DesignCase kDesignCases[] = {
    {"MarkedFirmwareOnADriveWithTheOddMarker", true, DriveMarker::kOdd, 12345, false, true},
    {"MarkedFirmwareOnADriveWithTheDesignMarker", true, DriveMarker::kDesign, 0, false, true},
    {"MarkedFirmwareOnADriveMarkedAtTheLastPosition", true, DriveMarker::kOdd, 65512, false, true},
    {"MarkedFirmwareOnAnUnmarkedDrive", true, DriveMarker::kNone, 0, false, false},
    {"MarkedFirmwareWhenTheWindowCannotBeRead", true, DriveMarker::kDesign, 100, true, false},
    {"PlainFirmwareOnADriveWithTheDesignMarker", false, DriveMarker::kDesign, 4097, false, false},
    {"PlainFirmwareOnADriveWithTheOddMarker", false, DriveMarker::kOdd, 2, false, false},
    {"PlainFirmwareOnAnUnmarkedDrive", false, DriveMarker::kNone, 0, false, true},
    {"PlainFirmwareWhenTheWindowCannotBeRead", false, DriveMarker::kOdd, 100, true, true},
    {"MarkedFirmwareOnADriveWithDecoysBeforeItsMarker", true, DriveMarker::kDesign, 30000, false, true, true},
    {"MarkedFirmwareOnADriveWithDecoysOnly", true, DriveMarker::kNone, 30000, false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Drive, DesignMarkerRule, ::testing::ValuesIn(kDesignCases),
                         testing::RowName());

TEST(DesignMarkerRule, ScansTheFirmwareAgainFirst) {
  testing::UpdaterFixture f;
  sim::VirtualDrive& drive = f.host.AddLetterDrive('D', DriveModel("QZT-0105A"));
  Bytes window(65534, 0);
  testing::Place(window, 777, image::kDesignMarker);
  drive.SetFirmwareWindow(window);

  ContainerBuilder b;
  Bytes segment = ContainerBuilder::Filler(8192);
  testing::InquiryTemplate t;
  t.product = "QZT-0105A";
  testing::Place(segment, 64, t.Bytes());
  // The marker in the firmware segment at 5001 is what the check's own scan has to find; the test
  // leaves DesignMarkerFound at its default before the call.
  testing::Place(segment, 5001, image::kDesignMarker);
  b.segments = {segment};
  auto& ctx = f.Begin(testing::TwoSlots(b.Build()));
  update::LoadActiveHeader(ctx, 0);
  f.form.Edit1.SetText("stale");

  EXPECT_TRUE(flash::CheckDesignMarker(ctx));
  EXPECT_TRUE(f.state.DesignMarkerFound);
  // The rescan replaces the stale Edit1 text with the identity from the segment's template.
  EXPECT_EQ(f.form.Edit1.Text(), "VELK    QZT-0105A       1.10");
}

// --- Drive family (4) -----------------------------------------------------------------

struct FamilyCase {
  std::string name;
  std::uint8_t drive38, drive39;
  bool inquiry_fails;
  // Whether a refusal is written to the log; when false, the check refuses without a log line.
  bool report;
  bool accepted;
};

class ImageFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(ImageFamily, ComparesInquiryBytes38And39WithTheFirmwares) {
  const auto& c = GetParam();
  testing::UpdaterFixture f;
  sim::DriveConfig config = DriveModel("QZT-0108A");
  config.inquiry_byte38 = c.drive38;
  config.inquiry_byte39 = c.drive39;
  // A failed INQUIRY leaves its zeroed reply buffer.
  const Bytes inquiry = c.inquiry_fails ? Bytes(drive::kInquiryLength, 0) : sim::MakeInquiryData(config);

  // CheckImageFamily accepts only when the drive's bytes 38 and 39 equal the firmware's 'W' and
  // 'A'. It logs the family refusal only when it refuses with reporting on.
  EXPECT_EQ(image::CheckImageFamily(inquiry.data(), 'W', 'A', c.report, f.report), c.accepted);
  EXPECT_EQ(f.Log(), !c.accepted && c.report ? Refused(image::kImageFamilyRefusal) : Lines{});
}

const FamilyCase kFamilyCases[] = {
    {"AcceptsEqualBytes", 'W', 'A', false, true, true},
    {"RefusesAnotherByte39AndReports", 'W', '0', false, true, false},
    {"RefusesAnotherByte38Silently", 'X', 'A', false, false, false},
    {"RefusesWhenInquiryFails", 'W', 'A', true, true, false},
};

INSTANTIATE_TEST_SUITE_P(Drive, ImageFamily, ::testing::ValuesIn(kFamilyCases),
                         testing::RowName());

}  // namespace
}  // namespace rendalo
