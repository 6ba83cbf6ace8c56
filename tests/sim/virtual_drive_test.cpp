// The virtual drive answers as a drive would: a table of standard commands per tray
// state and kind, sense reporting, and the faults tests inject.
#include <gtest/gtest.h>

#include <vector>

#include "sim/virtual_drive.h"

namespace rendalo::sim {
namespace {

constexpr Cdb kTestUnitReady{0x00};
constexpr Cdb kRequestSense{0x03, 0, 0, 0, 18};
constexpr Cdb kInquiry{0x12, 0, 0, 0, 50};
constexpr Cdb kModeSense2A{0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x00};
constexpr Cdb kMediaEvents{0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8};

Sense SenseOf(const VirtualDrive::Result& r) { return {r.sense[2], r.sense[12], r.sense[13]}; }

class VirtualDriveTest : public ::testing::Test {
 protected:
  VirtualDrive::Result Run(const Cdb& cdb, std::uint32_t length = 0) {
    buffer_.assign(length, 0xEE);
    return drive_.Execute(cdb, length ? buffer_.data() : nullptr, length, length ? 8 : 0);
  }
  VirtualClock clock_;
  VirtualDrive drive_{DriveConfig{}, clock_};
  std::vector<std::uint8_t> buffer_;
};

TEST_F(VirtualDriveTest, TestUnitReadyFollowsTheTray) {
  struct Case {
    Tray tray;
    std::uint8_t status;
    Sense sense;
    std::uint8_t media_status;
  };
  for (const Case c : {Case{Tray::kOpen, 2, {2, 0x3A, 2}, 0x01},
                       Case{Tray::kClosedEmpty, 2, {2, 0x3A, 1}, 0x00},
                       Case{Tray::kClosedWithDisc, 0, {}, 0x02}}) {
    SCOPED_TRACE(static_cast<int>(c.tray));
    drive_.SetTray(c.tray);
    const auto tur = Run(kTestUnitReady);
    EXPECT_EQ(tur.status, c.status);
    EXPECT_EQ(SenseOf(tur), c.sense);
    const auto events = Run(kMediaEvents, 8);
    EXPECT_EQ(events.status, 0);
    EXPECT_EQ(buffer_[2], 0x04);  // media class
    EXPECT_EQ(buffer_[5], c.media_status);
  }
}

TEST_F(VirtualDriveTest, RequestSenseReportsTheLastFailureThenTheCurrentState) {
  drive_.SetTray(Tray::kClosedWithDisc);
  Run(Cdb{0xFF});  // unknown command
  Run(kRequestSense, 18);
  EXPECT_EQ((Sense{buffer_[2], buffer_[12], buffer_[13]}), (Sense{5, 0x20, 0}));
  EXPECT_EQ(buffer_[0], 0x70);
  Run(kRequestSense, 18);
  EXPECT_EQ(buffer_[2], 0);
}

TEST_F(VirtualDriveTest, NeverWritesPastTheGivenLength) {
  Run(kInquiry, 10);
  EXPECT_EQ(buffer_.size(), 10u);
  const auto r = drive_.Execute(kInquiry, buffer_.data(), 10, 8);
  EXPECT_EQ(r.transferred, 10u);
}

TEST_F(VirtualDriveTest, CapabilitiesPageByKind) {
  struct Case {
    DriveKind kind;
    bool dvd_read, cd_write, dvd_write;
  };
  for (const Case c : {Case{DriveKind::kDvdRom, true, false, false}, Case{DriveKind::kCdRw, false, true, false},
                       Case{DriveKind::kCombo, true, true, false}, Case{DriveKind::kDvdWriter, true, true, true}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    DriveConfig config;
    config.kind = c.kind;
    VirtualDrive drive(config, clock_);
    std::vector<std::uint8_t> page(256, 0);
    ASSERT_EQ(drive.Execute(kModeSense2A, page.data(), 256, 8).status, 0);
    EXPECT_EQ(page[8], 0x2A);
    EXPECT_EQ((page[10] & 0x08) != 0, c.dvd_read);
    EXPECT_EQ((page[11] & 0x01) != 0, c.cd_write);
    EXPECT_EQ((page[11] & 0x10) != 0, c.dvd_write);
  }
}

TEST_F(VirtualDriveTest, BusyDriveAnswersNotReadyUntilItsTimeHasPassed) {
  drive_.SetTray(Tray::kClosedWithDisc);
  drive_.SetBusyFor(5000);
  EXPECT_EQ(SenseOf(Run(kTestUnitReady)), (Sense{2, 4, 1}));
  EXPECT_EQ(Run(kInquiry, 50).status, 0);  // identity still answers
  clock_.Pause(5000);
  EXPECT_EQ(Run(kTestUnitReady).status, 0);
}

TEST_F(VirtualDriveTest, UnitAttentionIsReportedOnceBeforeAnythingElse) {
  drive_.SetTray(Tray::kClosedWithDisc);
  drive_.SetUnitAttention(true);
  EXPECT_EQ(SenseOf(Run(kTestUnitReady)), (Sense{6, 0x29, 0}));
  EXPECT_EQ(Run(kTestUnitReady).status, 0);
}

TEST_F(VirtualDriveTest, FaultsFireOnTheirCommandAfterSkippingAndForTheirCount) {
  drive_.SetTray(Tray::kClosedWithDisc);
  Fault fault;
  fault.match = Opcode(0x00);
  fault.sense = {5, 0x24, 0};
  fault.skip = 1;
  fault.times = 2;
  drive_.AddFault(fault);
  EXPECT_EQ(Run(kInquiry, 50).status, 0);  // other commands unaffected
  EXPECT_EQ(Run(kTestUnitReady).status, 0);
  EXPECT_EQ(Run(kTestUnitReady).status, 2);
  EXPECT_EQ(Run(kTestUnitReady).status, 2);
  EXPECT_EQ(Run(kTestUnitReady).status, 0);
}

TEST_F(VirtualDriveTest, VanishedDriveReachesNoCommandAgain) {
  Fault fault;
  fault.kind = Fault::Kind::kVanish;
  fault.match = Opcode(0x4E);
  drive_.AddFault(fault);
  EXPECT_EQ(Run(kInquiry, 50).delivery, VirtualDrive::Delivery::kDelivered);
  EXPECT_EQ(Run(Cdb{0x4E}).delivery, VirtualDrive::Delivery::kNotDelivered);
  EXPECT_EQ(Run(kInquiry, 50).delivery, VirtualDrive::Delivery::kNotDelivered);
}

TEST_F(VirtualDriveTest, VendorFrameIsNotMistakenForModeSense) {
  const Cdb unknown_vendor{0x5A, 0, 0x2A, 0x56, 0x45, 0x99};
  EXPECT_EQ(SenseOf(Run(unknown_vendor, 256)), (Sense{5, 0x20, 0}));
}

}  // namespace
}  // namespace rendalo::sim
