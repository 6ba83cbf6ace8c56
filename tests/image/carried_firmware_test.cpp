// The firmware this build carries: two slots in one block, slot 1 the placeholder, and
// (for the demo firmware of a default build) the container that start-up will read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/carried_firmware.h"
#include "image/container.h"
#include "image/descramble.h"
#include "tests/support/updater_fixture.h"
#include "update/active_container.h"

namespace rendalo {
namespace {

TEST(CarriedFirmware, SlotOneIsThePlaceholderDirectlyAfterSlotZero) {
  // Checks the memory the build carries: slot 0 is followed directly by slot 1, which must be the
  // placeholder whose exact byte pattern is checked below, and only slot 0 counts as a container.
  const image::FirmwareSlots carried = image::CarriedFirmware();
  ASSERT_NE(carried.Data, nullptr);
  // The carried block has to start on a 16-byte boundary.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(carried.Data) % 16, 0u);

  const std::uint8_t* slot1 = carried.Data + image::kContainerSize;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot1), 16), "VELK FILE TEMP2M");
  // Every header byte after the 16 text bytes of slot 1 is 0xBB.
  for (std::size_t i = 16; i < image::kHeaderSize; ++i) ASSERT_EQ(slot1[i], 0xBB) << "header byte " << i;
  for (std::size_t b = 0; b < image::kSegmentSlots; ++b) {
    const std::uint8_t* segment = slot1 + image::kHeaderSize + image::kSegmentSlotSize * b;
    for (std::size_t i = 0; i < image::kSegmentSlotSize; ++i) {
      // Each segment slot of the placeholder is filled with its own slot index, so slot 0 is all
      // zeros, slot 1 all ones, and so on up to kSegmentSlots - 1.
      ASSERT_EQ(segment[i], b) << "segment slot " << b << ", byte " << i;
    }
  }
  // The placeholder in slot 1 must not be counted, so only slot 0 makes the count of 1.
  EXPECT_EQ(image::CountContainers(carried.Data), 1);
}

class DemoFirmware : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef RENDALO_CARRIES_DEMO_FIRMWARE
    // Builds given RENDALO_FIRMWARE carry other bytes, so every DemoFirmware test is skipped
    // there.
    GTEST_SKIP() << "this build carries a firmware of its own (RENDALO_FIRMWARE)";
#endif
  }
};

TEST_F(DemoFirmware, HeaderDescribesEightSegmentsWithChecksumA6BF) {
  const image::FirmwareSlots carried = image::CarriedFirmware();
  const image::ContainerHeader h = image::ReadHeader(carried.Data);
  EXPECT_EQ(h.ContainerType, 0x20);
  EXPECT_EQ(h.Scrambled, 1);
  EXPECT_EQ(h.Checksum, 0xA6BF);
  EXPECT_EQ(h.SegmentCount, 8);
  const std::uint16_t lengths[8] = {55856, 45216, 56480, 50976, 59376, 56560, 29840, 65344};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(h.SegmentLength[i], lengths[i]) << "segment " << i;
  EXPECT_EQ(image::ComputeChecksum(carried.Data, h, carried.Key), 0xA6BF);
}

TEST_F(DemoFirmware, EverySegmentDescramblesToFirmwareBeginningWithTheSeedOffset) {
  const image::FirmwareSlots carried = image::CarriedFirmware();
  const image::ContainerHeader h = image::ReadHeader(carried.Data);
  for (std::size_t i = 0; i < h.SegmentCount; ++i) {
    SCOPED_TRACE(i);
    const auto stored = image::SegmentBytes(carried.Data, h, i);
    std::vector<std::uint8_t> work(stored.begin(), stored.end());
    image::Descramble(work.data(), work.size(), true, carried.Key);
    // Once descrambled with the carried key, each segment must begin with the key's SeedOffset
    // byte.
    EXPECT_EQ(work[0], carried.Key.SeedOffset);
    EXPECT_NE(stored[0], work[0]) << "the stored form should differ from the firmware";
  }
}

TEST_F(DemoFirmware, StartUpReadsTheIdentityOfQZT0108A) {
  testing::UpdaterFixture f;
  update::UpdaterContext& ctx = f.Begin();
  ctx.Firmware = image::CarriedFirmware();

  // Follows start-up order: count the containers, load the header of container 0, then scan it for
  // the identity that fills Edit1 and the INQUIRY bytes 38 and 39.
  ASSERT_EQ(update::CountContainers(ctx), 1);
  update::LoadActiveHeader(ctx, 0);
  update::ScanImageIdentity(ctx);

  EXPECT_EQ(f.form.Edit1.Text(), "VELK    QZT-0108A       1.10");
  EXPECT_EQ(f.state.ImageInquiryByte38, 'W');
  EXPECT_EQ(f.state.ImageInquiryByte39, 'A');
  EXPECT_FALSE(f.state.DesignMarkerFound);
  const auto seven = update::SegmentBytes(ctx, 7);
  // Segment 7 begins at a fixed slot offset in the active container, not at the sum of the lengths
  // of segments 0 to 6, which is 354304.
  EXPECT_EQ(seven.data(), f.state.ActiveContainer + 458816);
  EXPECT_EQ(seven.size(), 65344u);
}

}  // namespace
}  // namespace rendalo
