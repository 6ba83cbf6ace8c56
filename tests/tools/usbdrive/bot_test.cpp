// The Bulk-Only Transport of rendalo-usbdrive over byte buffers: which command block
// wrappers are taken, how a refused one is never followed, and how each command's data
// phase and status come back.
#include "tools/usbdrive/bot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "sim/virtual_clock.h"
#include "sim/virtual_drive.h"
#include "tools/usbdrive/ffs_descriptors.h"

namespace rendalo::usbdrive {
namespace {

// Table rows print as their name in failure messages.
template <typename Row>
  requires requires(const Row& row) { row.name; }
// Constrained to types with a name member, so gtest prints each table row as its name instead of
// dumping its bytes. It is found by argument-dependent lookup because the row types live in this
// namespace.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

// Builds a 31-byte command block wrapper with MakeCbw. The default tag 0x1234 is the one every
// expected CSW below carries.
std::array<std::uint8_t, kCbwSize> Wrapper(std::uint32_t length, bool in, std::vector<std::uint8_t> cb,
                                           std::uint32_t tag = 0x1234) {
  return MakeCbw(tag, length, in, cb);
}

// --- The wrapper's checks -------------------------------------------------------------

struct CbwCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  CbwProblem problem;
};

// A well-formed INQUIRY wrapper (36 bytes in, 6-byte block) with one byte overwritten, so each
// case breaks one field. In the Bulk-Only layout, bytes 8-11 are the little-endian data length, 12
// the flags, 13 the LUN and 14 the block length. Edited(11, 0x01) thus makes the length
// 0x01000024.
std::vector<std::uint8_t> Edited(std::size_t at, std::uint8_t value) {
  const auto good = Wrapper(36, true, {0x12, 0, 0, 0, 36, 0});
  std::vector<std::uint8_t> bytes(good.begin(), good.end());
  bytes[at] = value;
  return bytes;
}

std::vector<std::uint8_t> Sized(std::size_t size) {
  const auto good = Wrapper(36, true, {0x12, 0, 0, 0, 36, 0});
  // The good wrapper cut or padded with zeros; filled in place rather than resized, which
  // GCC 12 at -O3 misreads as a copy out of bounds (-Warray-bounds).
  std::vector<std::uint8_t> bytes(size, 0);
  // Copies min(size, 31) bytes. Sized(31) is the good wrapper itself, and Sized(512) is it
  // followed by 481 zeros.
  std::copy_n(good.begin(), std::min(size, good.size()), bytes.begin());
  return bytes;
}

class CbwCheckTest : public ::testing::TestWithParam<CbwCase> {};

TEST_P(CbwCheckTest, NamesWhatIsWrongWithTheWrapper) {
  const CbwCase& c = GetParam();
  EXPECT_EQ(ParseCbw(c.bytes).problem, c.problem);
}

// 0x81 sets a reserved flag bit beside the direction bit. 0x10 sets the LUN byte's reserved upper
// bits. 0x26 sets bit 5 above the 5-bit block length of 6. Block lengths 1-16 pass, while 0 and 17
// fail.
INSTANTIATE_TEST_SUITE_P(
    Wrappers, CbwCheckTest,
    ::testing::Values(
        CbwCase{"WellFormedInquiry", Sized(31), CbwProblem::kNone},
        CbwCase{"OneByteShort", Sized(30), CbwProblem::kSize},
        CbwCase{"OneByteLong", Sized(32), CbwProblem::kSize},
        CbwCase{"Empty", {}, CbwProblem::kSize},
        CbwCase{"WholePacket", Sized(512), CbwProblem::kSize},
        CbwCase{"StatusSignatureInstead", Edited(3, 0x53), CbwProblem::kSignature},
        CbwCase{"ReservedFlagBit", Edited(12, 0x81), CbwProblem::kReservedBits},
        CbwCase{"ReservedLunBits", Edited(13, 0x10), CbwProblem::kReservedBits},
        CbwCase{"ReservedLengthBits", Edited(14, 0x26), CbwProblem::kReservedBits},
        CbwCase{"SecondLun", Edited(13, 0x01), CbwProblem::kLun},
        CbwCase{"NoCommandBlock", Edited(14, 0x00), CbwProblem::kCommandLength},
        CbwCase{"SeventeenByteBlock", Edited(14, 0x11), CbwProblem::kCommandLength},
        CbwCase{"SixteenByteBlock", Edited(14, 0x10), CbwProblem::kNone},
        CbwCase{"DataLengthBeyondTheLimit", Edited(11, 0x01), CbwProblem::kDataLength}),
    [](const auto& row) { return std::string(row.param.name); });

// The data length 0x00010203 travels as 03 02 01 00. Bytes 10 and 11 of the 12-byte block must
// survive, not just the first ten.
TEST(CbwFields, AreReadLittleEndianWithTheWholeCommandBlock) {
  const auto bytes = Wrapper(0x00010203, true, {0x5A, 0x00, 0x38, 0x56, 0x45, 0xA0, 0, 0xE8, 0, 0x80, 0xA6, 0xBF},
                             0xA1B2C3D4);
  const CbwCheck check = ParseCbw(bytes);
  ASSERT_TRUE(check.Meaningful());
  EXPECT_EQ(check.cbw.tag, 0xA1B2C3D4u);
  EXPECT_EQ(check.cbw.data_length, 0x00010203u);
  EXPECT_TRUE(check.cbw.data_in);
  EXPECT_EQ(check.cbw.cb_length, 12);
  EXPECT_EQ(check.cbw.cb[10], 0xA6);
  EXPECT_EQ(check.cbw.cb[11], 0xBF);
}

TEST(CswBytes, CarrySignatureTagResidueAndStatus) {
  const auto csw = MakeCsw(0x01020304, 0x00000110, CswStatus::kFailed);
  // The signature bytes, then tag 0x01020304 as 04 03 02 01, residue 0x110 as 10 01 00 00, and
  // status 1 for a failed command.
  const std::array<std::uint8_t, 13> expected = {0x55, 0x53, 0x42, 0x53, 0x04, 0x03, 0x02,
                                                 0x01, 0x10, 0x01, 0x00, 0x00, 0x01};
  EXPECT_EQ(csw, expected);
}

// --- The device over a drive ----------------------------------------------------------

// A drive that answers with a set result, fills data-in buffers with a pattern and keeps
// every command block and data-out byte it got.
class RecordingDrive : public sim::DriveModel {
 public:
  // Records every call. Direction 16 is a data-out command, as the trigger test checks, and its
  // buffer is copied. For direction 8 the buffer is filled with the pattern i*7+1.
  Result Execute(const sim::Cdb& cdb, std::uint8_t* data, std::uint32_t length,
                 std::uint8_t direction) override {
    cdbs.push_back(cdb);
    directions.push_back(direction);
    lengths.push_back(length);
    // Replaced on each data-out call, so only the last command's data is kept.
    if (direction == 16 && data != nullptr) out_data.assign(data, data + length);
    Result r = answer;
    if (direction == 8 && data != nullptr) {
      // Clamped to the buffer length so the pattern never writes past it: an answer of 2048 into a
      // 36-byte buffer fills 36 bytes.
      r.transferred = std::min(length, answer.transferred);
      for (std::uint32_t i = 0; i < r.transferred; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    // The drive reports gone only after it has run the command that vanished it, so exactly one
    // command reaches it.
    if (vanish) gone = true;
    return r;
  }
  bool Gone() const override { return gone; }

  Result answer;
  bool vanish = false;
  bool gone = false;
  std::vector<sim::Cdb> cdbs;
  std::vector<std::uint8_t> directions;
  std::vector<std::uint32_t> lengths;
  std::vector<std::uint8_t> out_data;
};

// The drive is declared before the device so it already exists when the device is built from it.
// clock_syncs counts calls of the device's callback.
class BotDeviceTest : public ::testing::Test {
 protected:
  RecordingDrive drive;
  int clock_syncs = 0;
  BotDevice device{drive, [this] { ++clock_syncs; }};
};

// A data-out command runs in two steps. OnCbw only asks to receive 128 bytes, and the drive runs
// when OnDataOut brings them. The CSW then reports residue 0, and the callback has fired once.
TEST_F(BotDeviceTest, HandsTheWholeTwelveByteBlockToTheDrive) {
  const std::vector<std::uint8_t> trigger = {0x5A, 0x00, 0x38, 0x56, 0x45, 0xA0, 0x00, 0xE8, 0x00, 0x80, 0xA6, 0xBF};
  const Transfer first = device.OnCbw(Wrapper(128, false, trigger));
  EXPECT_EQ(first.receive_out, 128u);
  EXPECT_TRUE(drive.cdbs.empty()) << "the command ran before its data arrived";

  std::vector<std::uint8_t> data(128);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  drive.answer.transferred = 128;
  const Transfer done = device.OnDataOut(data);
  ASSERT_EQ(drive.cdbs.size(), 1u);
  EXPECT_TRUE(std::equal(trigger.begin(), trigger.end(), drive.cdbs[0].begin()));
  EXPECT_EQ(drive.directions[0], 16);
  EXPECT_EQ(drive.out_data, data);
  ASSERT_TRUE(done.csw);
  EXPECT_EQ(*done.csw, MakeCsw(0x1234, 0, CswStatus::kPassed));
  EXPECT_EQ(clock_syncs, 1);
}

struct DataInCase {
  const char* name;
  std::uint32_t host_length;
  std::uint32_t drive_sends;
  std::uint32_t max_packet;
  bool zero_length_packet;
};

class DataInTest : public BotDeviceTest, public ::testing::WithParamInterface<DataInCase> {};

// A transfer shorter than the host asked that ends on a whole packet is closed with a zero-length
// packet. Examples: 2048 of 4096 at 512 is four full packets and gets one; 2047 ends in a short
// packet and gets none; a transfer of exactly the asked length gets none. The residue is what was
// not sent: 4096 - 2047 = 2049.
TEST_P(DataInTest, EndsAShortTransferThatFillsWholePacketsWithAZeroLengthPacket) {
  const DataInCase& c = GetParam();
  device.SetMaxPacket(c.max_packet);
  drive.answer.transferred = c.drive_sends;
  const Transfer t = device.OnCbw(Wrapper(c.host_length, true, {0xBE, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t.data_in.size(), std::min(c.drive_sends, c.host_length));
  EXPECT_EQ(t.zero_length_packet, c.zero_length_packet);
  EXPECT_FALSE(t.halt_in);
  ASSERT_TRUE(t.csw);
  const std::uint32_t residue = c.host_length - std::min(c.drive_sends, c.host_length);
  EXPECT_EQ(*t.csw, MakeCsw(0x1234, residue, CswStatus::kPassed));
}

// 0 of 36 counts as zero whole packets, so it needs a zero-length packet. 65534 is not a multiple
// of 512, so it does not.
INSTANTIATE_TEST_SUITE_P(
    Lengths, DataInTest,
    ::testing::Values(DataInCase{"AllThatWasAsked", 2048, 2048, 512, false},
                      DataInCase{"ShortOfWholePackets", 4096, 2048, 512, true},
                      DataInCase{"ShortInTheLastPacket", 4096, 2047, 512, false},
                      DataInCase{"NothingOfWhatWasAsked", 36, 0, 512, true},
                      DataInCase{"ShortOfWholeFullSpeedPackets", 96, 64, 64, true},
                      DataInCase{"ShortOfAFullSpeedPacket", 96, 36, 64, false},
                      DataInCase{"VendorWindowOneByteShort", 65535, 65534, 512, false}),
    [](const auto& row) { return std::string(row.param.name); });

// SCSI status 2 is CHECK CONDITION. No data was asked, so the residue is 0.
TEST_F(BotDeviceTest, ReportsACheckConditionAsAFailedCommandForTheHostToAskSense) {
  drive.answer.status = 2;
  const Transfer t = device.OnCbw(Wrapper(0, false, {0x00, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(t.csw);
  EXPECT_EQ(*t.csw, MakeCsw(0x1234, 0, CswStatus::kFailed));
}

// 0x08 is SCSI BUSY. Only byte 12, the CSW status byte, is checked.
TEST_F(BotDeviceTest, ReportsABusyStatusAsAFailedCommand) {
  drive.answer.status = 0x08;
  const Transfer t = device.OnCbw(Wrapper(0, false, {0x00, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(t.csw);
  EXPECT_EQ((*t.csw)[12], static_cast<std::uint8_t>(CswStatus::kFailed));
}

struct RefusedCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  bool expect_csw;  // a valid wrapper that is not meaningful gets a phase error
  bool halt_in;
  bool halt_out;
};

class RefusedWrapperTest : public BotDeviceTest, public ::testing::WithParamInterface<RefusedCase> {};

// Whatever the refusal, the wrapper is logged once and its log entry has no delivery.
TEST_P(RefusedWrapperTest, NeverReachesTheDrive) {
  const RefusedCase& c = GetParam();
  const Transfer t = device.OnCbw(c.bytes);
  EXPECT_TRUE(drive.cdbs.empty());
  EXPECT_EQ(t.halt_in, c.halt_in);
  EXPECT_EQ(t.halt_out, c.halt_out);
  EXPECT_EQ(t.receive_out, 0u);
  EXPECT_TRUE(t.data_in.empty());
  ASSERT_EQ(t.csw.has_value(), c.expect_csw);
  if (c.expect_csw) {
    EXPECT_EQ((*t.csw)[12], static_cast<std::uint8_t>(CswStatus::kPhaseError));
  }
  ASSERT_EQ(device.Log().size(), 1u);
  EXPECT_FALSE(device.Log()[0].delivery.has_value());
}

std::vector<std::uint8_t> Bytes(const std::array<std::uint8_t, kCbwSize>& a) { return {a.begin(), a.end()}; }

std::vector<std::uint8_t> WithByte(std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

// A wrapper that is not valid (wrong size or signature) gets no CSW and both halts. A valid one
// that is not meaningful gets a phase error. It halts only the endpoint of its data direction, or
// none when it moves no data.
INSTANTIATE_TEST_SUITE_P(
    Wrappers, RefusedWrapperTest,
    ::testing::Values(
        RefusedCase{"ShortWrapper", std::vector<std::uint8_t>(13, 0x55), false, true, true},
        RefusedCase{"BadSignature", WithByte(Bytes(Wrapper(36, true, {0x12, 0, 0, 0, 36, 0})), 0, 0x00), false,
                    true, true},
        RefusedCase{"SecondLunReadingData", WithByte(Bytes(Wrapper(36, true, {0x12, 0, 0, 0, 36, 0})), 13, 1),
                    true, true, false},
        RefusedCase{"SecondLunSendingData",
                    WithByte(Bytes(Wrapper(128, false, {0x5A, 0, 0x38, 0x56, 0x45, 0xA0})), 13, 1), true, false,
                    true},
        RefusedCase{"NoCommandBlockNoData", WithByte(Bytes(Wrapper(0, false, {0x00})), 14, 0), true, false,
                    false},
        RefusedCase{"DataBeyondTheLimit", Bytes(Wrapper(kMaxDataLength + 1, true, {0xBE})), true, true, false}),
    [](const auto& row) { return std::string(row.param.name); });

// 31 zero bytes lack the signature, so the device enters kRefused. Until OnClassReset it answers
// each later wrapper with both halts and no CSW, and never calls the drive.
TEST_F(BotDeviceTest, FollowsNoWrapperAfterAnInvalidOneUntilTheClassReset) {
  device.OnCbw(std::vector<std::uint8_t>(31, 0));
  EXPECT_EQ(device.CurrentPhase(), BotDevice::Phase::kRefused);
  const Transfer again = device.OnCbw(Wrapper(0, false, {0x00, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(again.csw);
  EXPECT_TRUE(again.halt_in && again.halt_out);
  EXPECT_TRUE(drive.cdbs.empty());

  device.OnClassReset();
  const Transfer after = device.OnCbw(Wrapper(0, false, {0x00, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(after.csw);
  EXPECT_EQ(drive.cdbs.size(), 1u);
}

// Data out before any wrapper announced it is handled like an invalid wrapper.
TEST_F(BotDeviceTest, RefusesDataOutThatNoWrapperAnnounced) {
  const Transfer t = device.OnDataOut(std::vector<std::uint8_t>(64, 0xAA));
  EXPECT_TRUE(t.halt_in && t.halt_out);
  EXPECT_FALSE(t.csw);
  EXPECT_TRUE(drive.cdbs.empty());
}

// The host announced 128 bytes but sent 100. The drive still runs once with those 100. The residue
// is 128 - 100 = 28 even though the drive reports 128 transferred.
TEST_F(BotDeviceTest, CountsDataTheHostCutShortAsResidue) {
  device.OnCbw(Wrapper(128, false, {0x5A, 0x00, 0x38, 0x56, 0x45, 0xA2}));
  drive.answer.transferred = 128;
  const Transfer t = device.OnDataOut(std::vector<std::uint8_t>(100, 0x11));
  ASSERT_EQ(drive.lengths.size(), 1u);
  ASSERT_TRUE(t.csw);
  EXPECT_EQ(*t.csw, MakeCsw(0x1234, 28, CswStatus::kPassed));
  EXPECT_EQ(std::count(drive.out_data.begin(), drive.out_data.end(), 0x11), 100);
}

// A hung command leaves the device in kHung with nothing to send. OnDisable, the function reset,
// lets the next wrapper run normally.
TEST_F(BotDeviceTest, AnswersNothingForAHungCommandUntilTheFunctionIsReset) {
  drive.answer.delivery = sim::DriveModel::Delivery::kHang;
  const Transfer t = device.OnCbw(Wrapper(8, true, {0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8, 0}));
  EXPECT_TRUE(t.hang);
  EXPECT_FALSE(t.csw);
  EXPECT_TRUE(t.data_in.empty());
  EXPECT_EQ(device.CurrentPhase(), BotDevice::Phase::kHung);
  device.OnDisable();
  drive.answer.delivery = sim::DriveModel::Delivery::kDelivered;
  EXPECT_TRUE(device.OnCbw(Wrapper(0, false, {0x00})).csw);
}

// The whole asked length, 36, is reported as residue, and the data-in endpoint is halted.
TEST_F(BotDeviceTest, TurnsAnUndeliveredCommandIntoAPhaseError) {
  drive.answer.delivery = sim::DriveModel::Delivery::kNotDelivered;
  const Transfer t = device.OnCbw(Wrapper(36, true, {0x12, 0, 0, 0, 36, 0}));
  EXPECT_TRUE(t.halt_in);
  ASSERT_TRUE(t.csw);
  EXPECT_EQ(*t.csw, MakeCsw(0x1234, 36, CswStatus::kPhaseError));
}

// The second wrapper is answered as gone without reaching the drive, so the drive saw one command.
TEST_F(BotDeviceTest, LeavesTheBusWhenTheDriveIsGone) {
  drive.vanish = true;
  const Transfer t = device.OnCbw(Wrapper(0, false, {0x00}));
  EXPECT_TRUE(t.gone);
  EXPECT_FALSE(t.csw);
  EXPECT_TRUE(device.OnCbw(Wrapper(0, false, {0x00})).gone);
  EXPECT_EQ(drive.cdbs.size(), 1u);
}

// Gone is final: no data out, class reset or disable brings the device back. The reset is still
// acknowledged rather than stalled.
TEST_F(BotDeviceTest, StaysGoneWhateverTheHostSendsAfterwards) {
  drive.vanish = true;
  ASSERT_TRUE(device.OnCbw(Wrapper(0, false, {0x00})).gone);
  EXPECT_TRUE(device.OnDataOut(std::vector<std::uint8_t>(31, 0)).gone);
  EXPECT_FALSE(device.OnSetup({kResetType, kMassStorageReset, 0, 0, 0}).stall);
  device.OnDisable();
  EXPECT_EQ(device.CurrentPhase(), BotDevice::Phase::kGone);
  EXPECT_TRUE(device.OnCbw(Wrapper(0, false, {0x00})).gone);
  EXPECT_EQ(drive.cdbs.size(), 1u);
}

// --- Command block lengths: what the kernel sends and what a hostile host may ----------

enum class BlockFate {
  kDelivered,   // reaches the drive
  kOwnRefusal,  // the server fails it itself: the drive could only read it cut short
  kPhaseError,  // the wrapper is not meaningful
};

struct BlockLengthCase {
  std::string name;
  std::uint8_t length_field;  // byte 14 of the wrapper, as sent
  // All 16 block bytes, copied to wrapper bytes 15-30 whatever the length field says.
  std::array<std::uint8_t, kMaxCommandBlock> cb;
  BlockFate fate;
};

// head's bytes, followed by tail repeated through byte 15.
std::array<std::uint8_t, kMaxCommandBlock> Block(std::initializer_list<std::uint8_t> head,
                                                 std::uint8_t tail = 0) {
  std::array<std::uint8_t, kMaxCommandBlock> cb{};
  cb.fill(tail);
  std::copy(head.begin(), head.end(), cb.begin());
  return cb;
}

// The drive reads only 12 bytes of a block. A 13- or 16-byte block whose later bytes hold
// something other than zero is failed by the device itself, while one ending in zeros is
// delivered. Lengths 17-31 fit the field's five bits but exceed 16, so they are phase errors.
std::vector<BlockLengthCase> BlockLengthCases() {
  const auto inquiry = Block({0x12, 0, 0, 0, 36, 0});
  std::vector<BlockLengthCase> cases = {
      {"SixBytes", 6, inquiry, BlockFate::kDelivered},
      {"TenBytes", 10, Block({0x28, 0, 0, 0, 0, 0x10, 0, 0, 1, 0}), BlockFate::kDelivered},
      {"TwelveBytes", 12, Block({0xA8, 0, 0, 0, 0, 0x10, 0, 0, 0, 1, 0, 0}), BlockFate::kDelivered},
      {"SixteenBytesEndingInZeros", 16, inquiry, BlockFate::kDelivered},
      // A host may leave anything past the length it gives: none of it is looked at.
      {"SixBytesFollowedByOtherBytes", 6, Block({0x12, 0, 0, 0, 36, 0}, 0xEE), BlockFate::kDelivered},
      {"TwelveBytesFollowedByOtherBytes", 12, Block({0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0}, 0xEE),
       BlockFate::kDelivered},
      {"ThirteenBytesUsingTheLast", 13, Block({0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0, 0x01}),
       BlockFate::kOwnRefusal},
      {"SixteenBytesUsingTheLast", 16, Block({0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}),
       BlockFate::kOwnRefusal},
      {"NoBytes", 0, inquiry, BlockFate::kPhaseError},
  };
  for (std::uint8_t length = 17; length <= 31; ++length) {
    cases.push_back({"LengthField" + std::to_string(length), length, Block({0x12}, 0xC3), BlockFate::kPhaseError});
  }
  return cases;
}

class BlockLengthTest : public BotDeviceTest, public ::testing::WithParamInterface<BlockLengthCase> {
 protected:
  // Starts from a 36-byte INQUIRY wrapper, then overwrites the length byte and every block byte.
  // Bytes past the stated length are therefore exactly the case's tail.
  std::vector<std::uint8_t> WrapperOf(const BlockLengthCase& c) {
    auto bytes = Bytes(Wrapper(36, true, {0x12}));
    bytes[14] = c.length_field;
    std::copy(c.cb.begin(), c.cb.end(), bytes.begin() + 15);
    return bytes;
  }
};

// A delivered block must match c.cb over the whole sim::Cdb, tail bytes included. A refusal by the
// device fails with residue 36, while a phase error also halts data in. Either way the device
// returns to kCommand.
TEST_P(BlockLengthTest, ReachesTheDriveOnlyWhenTheDriveCanReadItWhole) {
  const BlockLengthCase& c = GetParam();
  drive.answer.transferred = 36;
  const Transfer t = device.OnCbw(WrapperOf(c));
  ASSERT_TRUE(t.csw);
  switch (c.fate) {
    case BlockFate::kDelivered:
      ASSERT_EQ(drive.cdbs.size(), 1u);
      EXPECT_TRUE(std::equal(drive.cdbs[0].begin(), drive.cdbs[0].end(), c.cb.begin()));
      EXPECT_EQ(*t.csw, MakeCsw(0x1234, 0, CswStatus::kPassed));
      EXPECT_EQ(t.data_in.size(), 36u);
      break;
    case BlockFate::kOwnRefusal:
      EXPECT_TRUE(drive.cdbs.empty());
      EXPECT_EQ(*t.csw, MakeCsw(0x1234, 36, CswStatus::kFailed));
      break;
    case BlockFate::kPhaseError:
      EXPECT_TRUE(drive.cdbs.empty());
      EXPECT_EQ(*t.csw, MakeCsw(0x1234, 36, CswStatus::kPhaseError));
      EXPECT_TRUE(t.halt_in);
      break;
  }
  // The device takes the next wrapper as usual.
  EXPECT_EQ(device.CurrentPhase(), BotDevice::Phase::kCommand);
}

// The log shows the block as far as the wrapper holds one: a refused wrapper's length
// field may say up to 31 of its 16 bytes.
TEST_P(BlockLengthTest, LogsNoMoreOfTheBlockThanTheWrapperHolds) {
  const BlockLengthCase& c = GetParam();
  device.OnCbw(WrapperOf(c));
  ASSERT_EQ(device.Log().size(), 1u);
  const std::string line = LogLine(device.Log()[0]);
  const std::size_t from = line.find(" cb=");
  ASSERT_NE(from, std::string::npos) << line;
  const std::string cb = line.substr(from + 4, line.find(' ', from + 4) - from - 4);
  // The cb= field is the hex of the first min(length field, 16) block bytes. Length 31 shows 16
  // bytes (32 digits), and length 0 shows an empty field.
  const std::size_t shown = std::min<std::size_t>(c.length_field, kMaxCommandBlock);
  std::string expected;
  char two[3];
  for (std::size_t i = 0; i < shown; ++i) {
    std::snprintf(two, sizeof two, "%02x", c.cb[i]);
    expected += two;
  }
  EXPECT_EQ(cb, expected) << line;
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockLengthTest, ::testing::ValuesIn(BlockLengthCases()),
                         [](const auto& row) { return row.param.name; });

// Three bytes carry no block, so cb= is empty. The raw bytes end the line: " bytes=" is 7
// characters plus 6 hex digits, 13 in all.
TEST(LogLine, GivesEveryByteOfARefusedWrapper) {
  RecordingDrive drive;
  BotDevice device{drive};
  device.OnCbw(std::vector<std::uint8_t>{0x55, 0x53, 0x42});
  ASSERT_EQ(device.Log().size(), 1u);
  const std::string line = LogLine(device.Log()[0]);
  EXPECT_NE(line.find(" cb= "), std::string::npos) << line;
  EXPECT_NE(line.find("problem=\"not 31 bytes\""), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - 13), " bytes=555342") << line;
}

// --- Class requests ---------------------------------------------------------------------

struct SetupCase {
  const char* name;
  SetupRequest setup;
  bool stall;
  bool reset;
};

class ClassRequestTest : public BotDeviceTest, public ::testing::WithParamInterface<SetupCase> {};

// The device is first refused, so only a reset of the exact form can be seen to bring it back to
// kCommand. Get Max LUN answers one byte, 0, for a single LUN, and stalls carry no data.
TEST_P(ClassRequestTest, AnswersOnlyTheExactFormOfEachRequest) {
  const SetupCase& c = GetParam();
  device.OnCbw(std::vector<std::uint8_t>(31, 0));  // refused: only the class reset ends it
  ASSERT_EQ(device.CurrentPhase(), BotDevice::Phase::kRefused);
  const ControlReply reply = device.OnSetup(c.setup);
  EXPECT_EQ(reply.stall, c.stall);
  EXPECT_EQ(reply.reset, c.reset);
  if (!c.stall && !c.reset) {
    EXPECT_EQ(reply.data, std::vector<std::uint8_t>{0});
  } else {
    EXPECT_TRUE(reply.data.empty());
  }
  // No reply is ever longer than the length the host asked for.
  EXPECT_LE(reply.data.size(), c.setup.length);
  EXPECT_EQ(device.CurrentPhase(), c.reset ? BotDevice::Phase::kCommand : BotDevice::Phase::kRefused);
}

// Fields are request type, request, value, index and length. Get Max LUN is taken only as A1/FE
// with value and index 0 and length 1. The reset is taken only as 21/FF with all three zero. Any
// other form stalls.
INSTANTIATE_TEST_SUITE_P(
    Requests, ClassRequestTest,
    ::testing::Values(SetupCase{"GetMaxLun", {0xA1, 0xFE, 0, 0, 1}, false, false},
                      SetupCase{"GetMaxLunAskingForMore", {0xA1, 0xFE, 0, 0, 0xFFFF}, true, false},
                      SetupCase{"GetMaxLunAskingForNothing", {0xA1, 0xFE, 0, 0, 0}, true, false},
                      SetupCase{"GetMaxLunWithAValue", {0xA1, 0xFE, 1, 0, 1}, true, false},
                      SetupCase{"GetMaxLunOfAnotherInterface", {0xA1, 0xFE, 0, 1, 1}, true, false},
                      SetupCase{"GetMaxLunFromTheHost", {0x21, 0xFE, 0, 0, 1}, true, false},
                      SetupCase{"Reset", {0x21, 0xFF, 0, 0, 0}, false, true},
                      SetupCase{"ResetWithData", {0x21, 0xFF, 0, 0, 8}, true, false},
                      SetupCase{"ResetWithAValue", {0x21, 0xFF, 0x8000, 0, 0}, true, false},
                      SetupCase{"ResetOfAnotherInterface", {0x21, 0xFF, 0, 0xFF00, 0}, true, false},
                      SetupCase{"ResetAskingForData", {0xA1, 0xFF, 0, 0, 0}, true, false},
                      SetupCase{"ResetToTheDevice", {0x20, 0xFF, 0, 0, 0}, true, false},
                      SetupCase{"StandardGetDescriptor", {0x80, 0x06, 0x0100, 0, 18}, true, false},
                      SetupCase{"AllOnes", {0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF}, true, false}),
    [](const auto& row) { return std::string(row.param.name); });

// The stateful drive behind the device: sense after a failure, and a block longer than
// the 12 bytes it reads.
class BotOverVirtualDrive : public ::testing::Test {
 protected:
  sim::VirtualClock clock;
  // A default configuration, which the test below relies on to have no disc.
  sim::VirtualDrive drive{sim::DriveConfig{}, clock};
  BotDevice device{drive};

  // Sends REQUEST SENSE (0x03) for 18 bytes and returns the fixed-format sense data.
  std::vector<std::uint8_t> Sense() {
    const Transfer t = device.OnCbw(Wrapper(18, true, {0x03, 0, 0, 0, 18, 0}));
    EXPECT_TRUE(t.csw);
    return t.data_in;
  }
};

// In fixed-format sense, byte 2's low nibble is the key and byte 12 is the ASC: 02 and 3A mean no
// medium.
TEST_F(BotOverVirtualDrive, GivesTheDrivesSenseToTheRequestSenseAfterAFailure) {
  const Transfer tur = device.OnCbw(Wrapper(0, false, {0x00, 0, 0, 0, 0, 0}));  // no disc: 2/3A
  ASSERT_TRUE(tur.csw);
  EXPECT_EQ((*tur.csw)[12], static_cast<std::uint8_t>(CswStatus::kFailed));
  const auto sense = Sense();
  ASSERT_EQ(sense.size(), 18u);
  EXPECT_EQ(sense[2] & 0x0F, 0x02);
  EXPECT_EQ(sense[12], 0x3A);
}

// Byte 14 of this 16-byte block lies past the 12 bytes the drive reads, so the device fails it
// without running it. The residue is all 512, and the zero bytes sent end on a whole packet, hence
// the zero-length packet. The sense then given is key 05 with ASC 20h.
TEST_F(BotOverVirtualDrive, RefusesASixteenByteBlockTheDriveCouldOnlyReadCutShort) {
  std::vector<std::uint8_t> cb(16, 0);
  cb[0] = 0x85;
  cb[14] = 0xEC;
  const Transfer t = device.OnCbw(Wrapper(512, true, cb));
  ASSERT_TRUE(t.csw);
  EXPECT_EQ(*t.csw, MakeCsw(0x1234, 512, CswStatus::kFailed));
  EXPECT_TRUE(t.zero_length_packet);
  EXPECT_TRUE(drive.Commands().empty());
  const auto sense = Sense();
  ASSERT_EQ(sense.size(), 18u);
  EXPECT_EQ(sense[2] & 0x0F, 0x05);
  EXPECT_EQ(sense[12], 0x20);
  // That sense is told once; the next REQUEST SENSE is the drive's again.
  Sense();
  // Two REQUEST SENSE calls, one drive command: the device answered the first itself.
  EXPECT_EQ(drive.Commands().size(), 1u);
}

TEST(FunctionDescriptors, DeclareOneBulkOnlyInterfaceAtBothSpeeds) {
  const auto d = FunctionDescriptors();
  // 20 bytes before the first interface, then for full and high speed one interface descriptor (9
  // bytes) and two endpoint descriptors (7 bytes each).
  ASSERT_EQ(d.size(), 20u + 2 * (9 + 7 + 7));
  EXPECT_EQ(d[4] | d[5] << 8, static_cast<int>(d.size()));
  for (std::size_t speed = 0; speed < 2; ++speed) {
    SCOPED_TRACE(speed);
    const std::size_t at = 20 + speed * 23;
    // Interface class 08, subclass 06 and protocol 50 are USB mass storage, SCSI transparent
    // command set, Bulk-Only Transport.
    EXPECT_EQ(d[at + 5], 0x08);
    EXPECT_EQ(d[at + 6], 0x06);
    EXPECT_EQ(d[at + 7], 0x50);
    // Endpoint 0x81 is bulk in and 0x02 is bulk out. Each one's little-endian max packet size at
    // bytes 4-5 matches the speed.
    EXPECT_EQ(d[at + 9 + 2], 0x81);
    EXPECT_EQ(d[at + 16 + 2], 0x02);
    const int packet = speed == 0 ? kFullSpeedPacket : kHighSpeedPacket;
    EXPECT_EQ(d[at + 9 + 4] | d[at + 9 + 5] << 8, packet);
    EXPECT_EQ(d[at + 16 + 4] | d[at + 16 + 5] << 8, packet);
  }
  const auto s = FunctionStrings();
  EXPECT_EQ(s[4] | s[5] << 8, static_cast<int>(s.size()));
  EXPECT_EQ(s.back(), 0);
}

}  // namespace
}  // namespace rendalo::usbdrive
