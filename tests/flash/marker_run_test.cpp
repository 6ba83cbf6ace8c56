// Whole runs of a firmware for the marker-check model: the design marker is written here
// as the bytes a firmware and a drive carry ("Dornvex Design" and "Dornvex ODD" in
// UTF-16LE), and the run goes on to the flash only when firmware and drive agree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/flash/flash_fixture.h"
#include "tests/support/container_builder.h"

namespace rendalo::testing {
namespace {

using ::testing::ElementsAreArray;
using Bytes = std::vector<std::uint8_t>;

// "Dornvex Design", each character followed by 00h.
const Bytes kDesignText = {0x44, 0x00, 0x6F, 0x00, 0x72, 0x00, 0x6E, 0x00, 0x76, 0x00, 0x65, 0x00, 0x78, 0x00,
                           0x20, 0x00, 0x44, 0x00, 0x65, 0x00, 0x73, 0x00, 0x69, 0x00, 0x67, 0x00, 0x6E, 0x00};
// "Dornvex ODD", each character followed by 00h.
const Bytes kOddText = {0x44, 0x00, 0x6F, 0x00, 0x72, 0x00, 0x6E, 0x00, 0x76, 0x00, 0x65,
                        0x00, 0x78, 0x00, 0x20, 0x00, 0x4F, 0x00, 0x44, 0x00, 0x44, 0x00};
// "Dornvex Design" in 8-bit characters: no marker.
const Bytes kEightBitText = {0x44, 0x6F, 0x72, 0x6E, 0x76, 0x65, 0x78, 0x20, 0x44, 0x65, 0x73, 0x69, 0x67, 0x6E};
// One character short of the marker, at its end: no marker.
const Bytes kShortText = {0x44, 0x00, 0x6F, 0x00, 0x72, 0x00, 0x6E, 0x00, 0x76, 0x00, 0x65, 0x00, 0x78, 0x00,
                          0x20, 0x00, 0x44, 0x00, 0x65, 0x00, 0x73, 0x00, 0x69, 0x00, 0x67, 0x00};

const std::vector<std::string> kVerified = {"Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"};
const std::vector<std::string> kRefused = {"This firmware doesn't support !!(10)"};

struct MarkerRunRow {
  std::string name;
  Bytes firmware_text;  // placed at an odd offset of segment 0; empty: none
  Bytes drive_text;     // placed in the drive's firmware window; empty: none
  std::size_t drive_at;
  bool marker_found;
  std::vector<std::string> log;
};

class MarkerRun : public FlashTest, public ::testing::WithParamInterface<MarkerRunRow> {};

TEST_P(MarkerRun, FlashesOnlyWhenFirmwareAndDriveAgree) {
  const MarkerRunRow& row = GetParam();
  ContainerBuilder builder;
  Bytes segment0 = ContainerBuilder::Filler(0x4000);
  InquiryTemplate inquiry;
  inquiry.product = "QZT-0105A";
  Place(segment0, 0x200, inquiry.Bytes());
  if (!row.firmware_text.empty()) Place(segment0, 0x1001, row.firmware_text);
  builder.segments = {segment0, ContainerBuilder::Filler(0x3000, 1)};
  f_.CarrySlots(TwoSlots(builder.Build()), kFixtureKey);

  sim::DriveConfig config;
  config.product = "QZT-0105A";
  sim::VirtualDrive& drive = AddDrive(Path::kPassThrough, config);
  Bytes window(65534, 0xA5);
  if (!row.drive_text.empty()) Place(window, row.drive_at, row.drive_text);
  drive.SetFirmwareWindow(window);
  Ready();
  f_.boxes.SetDefaultAnswer(platform::kIdCancel);

  flash::BitBtn2Click(ctx());

  EXPECT_EQ(f_.state.DesignMarkerFound, row.marker_found);
  EXPECT_TRUE(f_.state.MarkerCheckModel);
  EXPECT_THAT(Log(), ElementsAreArray(row.log));
  EXPECT_EQ(drive.Commits(), row.log == kVerified ? 1 : 0);
  const auto commands = Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "ReadWindow length 65534"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Markers, MarkerRun,
    ::testing::Values(
        MarkerRunRow{"MarkedFirmwareDriveWithDesignMarker", kDesignText, kDesignText, 0x2001, true, kVerified},
        MarkerRunRow{"MarkedFirmwareDriveWithOddMarker", kDesignText, kOddText, 0x0777,
                     true, kVerified},
        MarkerRunRow{"MarkedFirmwareDriveWithOddMarkerAtTheLastPosition", kDesignText, kOddText, 65534 - 22, true,
                     kVerified},
        MarkerRunRow{"MarkedFirmwareDriveWithoutMarker", kDesignText, {}, 0, true, kRefused},
        MarkerRunRow{"MarkedFirmwareDriveWithEightBitText", kDesignText, kEightBitText, 0x2001, true, kRefused},
        MarkerRunRow{"MarkedFirmwareDriveWithAShortText", kDesignText, kShortText, 0x2001, true, kRefused},
        MarkerRunRow{"FirmwareWithEightBitTextIsUnmarked", kEightBitText, {}, 0, false, kVerified},
        MarkerRunRow{"UnmarkedFirmwareDriveWithDesignMarker", {}, kDesignText, 0x2001, false, kRefused},
        MarkerRunRow{"UnmarkedFirmwareDriveWithoutMarker", {}, {}, 0, false, kVerified}),
    [](const auto& tc) { return tc.param.name; });

}  // namespace
}  // namespace rendalo::testing
