// The virtual drive answers as a drive would: a table of standard commands per tray
// state and kind, sense reporting, and the faults tests inject.
#include <gtest/gtest.h>

#include <algorithm>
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
  // Refills buffer_ with the 0xEE sentinel at exactly `length` bytes on every call; a zero length
  // sends no buffer at all, as commands without a data phase need.
  VirtualDrive::Result Run(const Cdb& cdb, std::uint32_t length = 0) {
    buffer_.assign(length, 0xEE);
    return drive_.Execute(cdb, length ? buffer_.data() : nullptr, length, length ? 8 : 0);
  }
  // Declared before drive_ so the clock exists when drive_ is built with it; the tests advance
  // this clock to move the drive's time.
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
  // Each tray state pairs a TEST UNIT READY answer with the media status that GET EVENT STATUS
  // NOTIFICATION reports for the same state; only the closed tray with a disc answers status 0
  // with empty sense.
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
    // Byte 2 carries the event class and byte 5 the media status of the returned event header.
    EXPECT_EQ(buffer_[2], 0x04);  // media class
    EXPECT_EQ(buffer_[5], c.media_status);
  }
}

TEST_F(VirtualDriveTest, RequestSenseReportsTheLastFailureThenTheCurrentState) {
  drive_.SetTray(Tray::kClosedWithDisc);
  // An opcode the drive doesn't know fails and leaves its sense pending for the next REQUEST
  // SENSE.
  Run(Cdb{0xFF});  // unknown command
  Run(kRequestSense, 18);
  EXPECT_EQ((Sense{buffer_[2], buffer_[12], buffer_[13]}), (Sense{5, 0x20, 0}));
  EXPECT_EQ(buffer_[0], 0x70);
  // The first REQUEST SENSE consumed the stored failure, so this one reports the present state:
  // disc loaded, key 0.
  Run(kRequestSense, 18);
  EXPECT_EQ(buffer_[2], 0);
}

TEST_F(VirtualDriveTest, NeverWritesPastTheGivenLength) {
  Run(kInquiry, 10);
  EXPECT_EQ(buffer_.size(), 10u);
  // The INQUIRY CDB allows 50 bytes, but only 10 are given, so transferred is the smaller of the
  // two.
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
    // Each kind gets a fresh drive sharing the fixture clock, since the kind is fixed by the
    // config at construction.
    VirtualDrive drive(config, clock_);
    std::vector<std::uint8_t> page(256, 0);
    ASSERT_EQ(drive.Execute(kModeSense2A, page.data(), 256, 8).status, 0);
    // The page starts at byte 8, after the 8-byte header that MODE SENSE(10) returns.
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
  // Pausing for the full busy span reaches the drive's deadline, so the next TEST UNIT READY sees
  // it ready.
  clock_.Pause(5000);
  EXPECT_EQ(Run(kTestUnitReady).status, 0);
}

TEST_F(VirtualDriveTest, UnitAttentionIsReportedOnceBeforeAnythingElse) {
  drive_.SetTray(Tray::kClosedWithDisc);
  drive_.SetUnitAttention(true);
  // The pending attention is reported ahead of the ready state and is cleared by being reported.
  EXPECT_EQ(SenseOf(Run(kTestUnitReady)), (Sense{6, 0x29, 0}));
  EXPECT_EQ(Run(kTestUnitReady).status, 0);
}

TEST_F(VirtualDriveTest, FaultsFireOnTheirCommandAfterSkippingAndForTheirCount) {
  drive_.SetTray(Tray::kClosedWithDisc);
  Fault fault;
  fault.match = Opcode(0x00);
  fault.sense = {5, 0x24, 0};
  // Trace: with skip 1 and times 2, the first TEST UNIT READY passes, the next two fail with
  // status 2, and the fourth passes again. The INQUIRY before them doesn't match the opcode, so it
  // consumes no skip.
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
  // Neither skip nor times is set here; matching command 0x4E makes the drive vanish, and from
  // then on even INQUIRY, which had just been delivered, is not.
  EXPECT_EQ(Run(Cdb{0x4E}).delivery, VirtualDrive::Delivery::kNotDelivered);
  EXPECT_EQ(Run(kInquiry, 50).delivery, VirtualDrive::Delivery::kNotDelivered);
}

TEST_F(VirtualDriveTest, VendorFrameIsNotMistakenForModeSense) {
  // The opcode and byte 2 match MODE SENSE(10) for page 0x2A, but the other bytes differ from
  // kModeSense2A, and the drive rejects the frame as an unknown command.
  const Cdb unknown_vendor{0x5A, 0, 0x2A, 0x56, 0x45, 0x99};
  EXPECT_EQ(SenseOf(Run(unknown_vendor, 256)), (Sense{5, 0x20, 0}));
}

// A disc with data: READ CAPACITY and READ(10) serve its blocks while the tray holds it.
struct DiscRead {
  const char* name;
  Tray tray;
  Cdb cdb;
  std::uint32_t length;
  std::uint8_t status;
  Sense sense;
  std::vector<std::uint8_t> data;  // the bytes expected at the buffer's start
};

// Block b of the test disc holds the byte b + 1 throughout; the image has 3 whole blocks
// and a partial one that cannot be read.
std::vector<std::uint8_t> TestDisc() {
  std::vector<std::uint8_t> disc;
  for (std::uint8_t block = 0; block < 3; ++block) disc.insert(disc.end(), kDiscBlockSize, block + 1);
  // The 100 trailing bytes make the image not a whole number of blocks, so block 3 exists only in
  // part.
  disc.insert(disc.end(), 100, 0x77);
  return disc;
}

class DiscReadTest : public ::testing::TestWithParam<DiscRead> {};

TEST_P(DiscReadTest, ServesTheDiscsBlocks) {
  const DiscRead& c = GetParam();
  VirtualClock clock;
  DriveConfig config;
  config.disc = TestDisc();
  config.tray = c.tray;
  VirtualDrive drive(config, clock);
  // The 16 extra sentinel bytes past c.length let the final check catch any write beyond the given
  // length.
  std::vector<std::uint8_t> buffer(c.length + 16, 0xEE);
  const auto r = drive.Execute(c.cdb, c.length ? buffer.data() : nullptr, c.length, c.length ? 8 : 0);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(SenseOf(r), c.sense);
  // On success, the transfer is the given length capped at the expected data's size. For example,
  // ShortBufferGetsOnlyWhatFits expects 100, not two blocks; a failure transfers nothing.
  EXPECT_EQ(r.transferred, c.status == 0 ? std::min(c.length, static_cast<std::uint32_t>(c.data.size())) : 0u);
  ASSERT_LE(c.data.size(), buffer.size());
  EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), buffer.begin()));
  // Nothing past the given length is touched.
  EXPECT_TRUE(std::all_of(buffer.begin() + c.length, buffer.end(), [](auto b) { return b == 0xEE; }));
}

std::vector<std::uint8_t> Blocks(std::initializer_list<std::uint8_t> fills) {
  std::vector<std::uint8_t> bytes;
  for (std::uint8_t fill : fills) bytes.insert(bytes.end(), kDiscBlockSize, fill);
  return bytes;
}

constexpr Cdb kReadCapacity{0x25};
// Only the low byte of the 4-byte big-endian address (byte 5) and of the 2-byte transfer length
// (byte 8) is set, so these helpers reach blocks 0 to 255.
constexpr Cdb Read10(std::uint8_t lba, std::uint8_t count) { return {0x28, 0, 0, 0, 0, lba, 0, 0, count}; }

INSTANTIATE_TEST_SUITE_P(
    VirtualDrive, DiscReadTest,
    ::testing::Values(
        DiscRead{"CapacityNamesTheLastWholeBlock", Tray::kClosedWithDisc, kReadCapacity, 8, 0, {},
                 {0, 0, 0, 2, 0, 0, 0x08, 0}},
        DiscRead{"ReadsOneBlock", Tray::kClosedWithDisc, Read10(1, 1), 2048, 0, {}, Blocks({2})},
        DiscRead{"ReadsTheLastTwoBlocks", Tray::kClosedWithDisc, Read10(1, 2), 4096, 0, {},
                 Blocks({2, 3})},
        DiscRead{"ShortBufferGetsOnlyWhatFits", Tray::kClosedWithDisc, Read10(0, 2), 100, 0, {},
                 std::vector<std::uint8_t>(100, 1)},
        DiscRead{"PartialBlockIsOutOfRange", Tray::kClosedWithDisc, Read10(3, 1), 2048, 2,
                 {5, 0x21, 0}, {}},
        DiscRead{"RangePastTheEnd", Tray::kClosedWithDisc, Read10(2, 2), 4096, 2, {5, 0x21, 0}, {}},
        DiscRead{"HugeAddressDoesNotWrap", Tray::kClosedWithDisc,
                 Cdb{0x28, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2}, 4096, 2, {5, 0x21, 0}, {}},
        DiscRead{"TrayOpenIsNotReady", Tray::kOpen, Read10(0, 1), 2048, 2, {2, 0x3A, 2}, {}},
        DiscRead{"NoCapacityWithTheTrayOpen", Tray::kOpen, kReadCapacity, 8, 2, {2, 0x3A, 2}, {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(VirtualDriveTest, DriveWithoutDiscDataKnowsNoReads) {
  // The fixture's default config carries no disc image, so reads are rejected as unknown commands
  // even with a disc in the tray.
  drive_.SetTray(Tray::kClosedWithDisc);
  EXPECT_EQ(SenseOf(Run(kReadCapacity, 8)), (Sense{5, 0x20, 0}));
  EXPECT_EQ(SenseOf(Run(Read10(0, 1), 2048)), (Sense{5, 0x20, 0}));
}

}  // namespace
}  // namespace rendalo::sim
