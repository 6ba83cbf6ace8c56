// Drive access over SG_IO on a real optical drive. Runs only when RENDALO_TEST_DEVICE
// names one (e.g. /dev/sr0) and sends standard commands only: INQUIRY, TEST UNIT READY,
// REQUEST SENSE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "drive/atapi.h"
#include "platform/linux/linux_host.h"
#include "sim/scripted_boxes.h"

namespace rendalo {
namespace {

class RealDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* device = std::getenv("RENDALO_TEST_DEVICE");
    if (device == nullptr || *device == '\0') {
      GTEST_SKIP() << "set RENDALO_TEST_DEVICE=/dev/srN to run against a real drive";
    }
    host = std::make_unique<linux_host::LinuxHost>(std::vector<std::string>{device});
    facilities = std::make_unique<platform::DriveHost>(host->Host(boxes));
    atapi = std::make_unique<drive::TAtapi>(*facilities);
  }

  sim::ScriptedBoxes boxes;
  std::unique_ptr<linux_host::LinuxHost> host;
  std::unique_ptr<platform::DriveHost> facilities;
  std::unique_ptr<drive::TAtapi> atapi;
};

TEST_F(RealDrive, IsDiscoveredAsLetterAWithItsInquiryIdentity) {
  ASSERT_EQ(atapi->DriveCount(), 1) << "the device is no CD-ROM block device or did not open";
  std::uint8_t inquiry[drive::kInquiryLength] = {};
  ASSERT_EQ(atapi->Inquiry(inquiry), 1);
  EXPECT_EQ(inquiry[0] & 0x1F, 0x05) << "peripheral device type of an optical drive";
  EXPECT_EQ(std::string(atapi->DriveTable(0).IdentityText),
            std::string(reinterpret_cast<const char*>(inquiry + 8), 24));
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(RealDrive, TestUnitReadyIsAnsweredByTheDrive) {
  ASSERT_EQ(atapi->DriveCount(), 1);
  const std::uint8_t status = atapi->TestUnitReady();
  // Ready (1) or CHECK CONDITION (2) with sense, but always an answer from the drive.
  ASSERT_TRUE(status == 1 || status == 2) << "status " << int{status};
  if (status == 2) {
    const drive::SenseTriple sense = atapi->LastSense();
    EXPECT_TRUE((sense.key & 0x0F) == 2 || (sense.key & 0x0F) == 6) << "sense key " << int{sense.key};
  }
  std::uint8_t sense_data[drive::kRequestSenseLength] = {};
  EXPECT_EQ(atapi->RequestSense(sense_data), 1);
  EXPECT_TRUE((sense_data[0] & 0x7F) == 0x70 || (sense_data[0] & 0x7F) == 0x71);
}

}  // namespace
}  // namespace rendalo
