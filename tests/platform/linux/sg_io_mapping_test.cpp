// The translation between the pass-through block and SG_IO, checked without a device.
#include "platform/linux/sg_io_mapping.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <string>

#include "platform/linux/error_codes.h"
#include "platform/os_types.h"
#include "tests/support/table_rows.h"
#include "tests/platform/inquiry_block.h"

namespace rendalo {
namespace {

using linux_host::BuildSgIo;
using linux_host::ErrnoCode;
using linux_host::FinishSgIo;
using linux_host::TransportCode;
using platform::PassThroughBlock;

// A request as TAtapi builds one: INQUIRY, 50 bytes in, 24 bytes of sense, 60 seconds.
struct Request {
  // Receives the transfer: the direction test expects the SG_IO data pointer to be this array
  // whenever a length is set, so the block built from it is expected to point its DataBuffer here.
  std::uint8_t data[64] = {};
  PassThroughBlock block;

  // InquiryBlock fills in the INQUIRY request around `data`. Cdb[11] is the twelfth and last
  // command byte, so a header that carried fewer than 12 bytes would lose the 0x7E.
  Request() : block(testing::InquiryBlock(data)) {
    block.sptd.Cdb[11] = 0x7E;  // marks the last byte, so a short copy shows
  }
  // The whole block serves as the output buffer. Sense offsets are therefore measured from its
  // start, and BuildSgIo checks them against the size passed with it.
  std::uint8_t* Out() { return reinterpret_cast<std::uint8_t*>(&block); }
  // Returns 0 when the header was filled. Any other value is the code of a refused request.
  std::uint32_t Build(sg_io_hdr_t* hdr) {
    return BuildSgIo(block.sptd, Out(), platform::kPassThroughBlockSize, hdr);
  }
};

// A code reporting a refused or undelivered request must differ from both of these platform error
// constants.
void ExpectNeverTakenAsDelivered(std::uint32_t code) {
  EXPECT_NE(code, platform::error::kSemTimeout);
  EXPECT_NE(code, platform::error::kIoDevice);
}

// TimeOutValue is in seconds and the header wants milliseconds: 60 becomes 60000. A zero
// iovec_count makes dxferp a single flat buffer rather than a scatter list.
TEST(SgIoRequest, CarriesTheCommandSenseBufferAndTimeOutOfTheBlock) {
  Request r;
  sg_io_hdr_t hdr;
  ASSERT_EQ(r.Build(&hdr), 0u);
  // 'S' is the interface id the Linux sg v3 interface requires.
  EXPECT_EQ(hdr.interface_id, 'S');
  EXPECT_EQ(hdr.cmd_len, 12);
  // The command pointer points into the block itself. Pointer equality is what shows that no copy
  // was made.
  EXPECT_EQ(hdr.cmdp, r.block.sptd.Cdb);
  EXPECT_EQ(hdr.cmdp[0], 0x12);
  EXPECT_EQ(hdr.cmdp[11], 0x7E);
  EXPECT_EQ(hdr.mx_sb_len, 24);
  EXPECT_EQ(hdr.sbp, r.block.SenseBuf);
  EXPECT_EQ(hdr.timeout, 60000u);
  EXPECT_EQ(hdr.iovec_count, 0);
  EXPECT_EQ(hdr.flags, 0u);
}

// data_in is the raw DataIn value put in the block. direction is the SG_DXFER constant expected in
// the header.
struct DirectionRow {
  std::string name;
  std::uint8_t data_in;
  std::uint32_t length;
  int direction;
};

class SgIoDirection : public ::testing::TestWithParam<DirectionRow> {};

// For a zero length the buffer is cleared as well, because a length without a buffer is refused. A
// zero-length transfer must then give a null dxferp.
TEST_P(SgIoDirection, MapsDirectionLengthAndBuffer) {
  const DirectionRow& row = GetParam();
  Request r;
  r.block.sptd.DataIn = row.data_in;
  r.block.sptd.DataTransferLength = row.length;
  if (row.length == 0) r.block.sptd.DataBuffer = nullptr;
  sg_io_hdr_t hdr;
  ASSERT_EQ(r.Build(&hdr), 0u);
  EXPECT_EQ(hdr.dxfer_direction, row.direction);
  EXPECT_EQ(hdr.dxfer_len, row.length);
  EXPECT_EQ(hdr.dxferp, row.length > 0 ? static_cast<void*>(r.data) : nullptr);
}

// DataIn 1 reads and 0 writes. DataIn 2 is accepted only with no data and maps to SG_DXFER_NONE.
// DataIn 1 with zero bytes keeps its direction but passes no buffer.
INSTANTIATE_TEST_SUITE_P(
    Rows, SgIoDirection,
    ::testing::Values(DirectionRow{"DataInReadsFromTheDevice", 1, 50, SG_DXFER_FROM_DEV},
                      DirectionRow{"DataOutWritesToTheDevice", 0, 64, SG_DXFER_TO_DEV},
                      DirectionRow{"UnspecifiedWithoutDataMovesNothing", 2, 0, SG_DXFER_NONE},
                      DirectionRow{"DataInOfZeroBytesSendsNoBuffer", 1, 0, SG_DXFER_FROM_DEV}),
    testing::RowName());

// seconds goes into TimeOutValue; ms is the expected header timeout.
struct TimeoutRow {
  std::string name;
  std::uint32_t seconds;
  unsigned int ms;
};

class SgIoTimeout : public ::testing::TestWithParam<TimeoutRow> {};

TEST_P(SgIoTimeout, GivesTheTimeOutInMilliseconds) {
  Request r;
  r.block.sptd.TimeOutValue = GetParam().seconds;
  sg_io_hdr_t hdr;
  ASSERT_EQ(r.Build(&hdr), 0u);
  EXPECT_EQ(hdr.timeout, GetParam().ms);
}

// Multiplying by 1000 must not wrap. 4294967 seconds gives 4294967000 ms, which still fits, but
// 4294968 gives 4294968000, past UINT_MAX (4294967295), so it is capped. 0xFFFFFFFF seconds is
// capped the same way.
INSTANTIATE_TEST_SUITE_P(Rows, SgIoTimeout,
                         ::testing::Values(TimeoutRow{"SixtySeconds", 60, 60000},
                                           TimeoutRow{"ZeroLeavesTheKernelDefault", 0, 0},
                                           TimeoutRow{"HugeValueIsCappedNotWrapped", 0xFFFFFFFFu, UINT_MAX},
                                           TimeoutRow{"JustPastTheCapIsCapped", 4294968u, UINT_MAX}),
                         testing::RowName());

// spoil breaks one field of an otherwise valid request. out_size defaults to the full block, so
// only the last row tests the buffer size.
struct RefusalRow {
  std::string name;
  std::function<void(Request&)> spoil;
  std::uint32_t out_size = platform::kPassThroughBlockSize;
};

class SgIoRefusal : public ::testing::TestWithParam<RefusalRow> {};

// Every spoiled request must be refused with ErrnoCode(EINVAL) before any header could be sent.
TEST_P(SgIoRefusal, RefusesARequestItCannotSendFaithfully) {
  const RefusalRow& row = GetParam();
  Request r;
  row.spoil(r);
  sg_io_hdr_t hdr;
  const std::uint32_t code = BuildSgIo(r.block.sptd, r.Out(), row.out_size, &hdr);
  EXPECT_EQ(code, ErrnoCode(EINVAL));
  ExpectNeverTakenAsDelivered(code);
}

// The structure length must be exactly 44, so 45 is refused. A command length of 0 or 17 is
// refused, and so is DataIn 3. DataIn 2 is refused here because the request still has 50 bytes.
// Offset 8 puts the sense inside the request structure, and 40 sense bytes run past the block.
// Adding 0xFFFFFFF0 and 24 in 32 bits would wrap to 8, so that row checks that the offset is not
// judged that way. The last row gives one byte less than offset plus the 24 sense bytes.
INSTANTIATE_TEST_SUITE_P(
    Rows, SgIoRefusal,
    ::testing::Values(
        RefusalRow{"WrongStructureLength", [](Request& r) { r.block.sptd.Length = 44 + 1; }},
        RefusalRow{"NoCommandBytes", [](Request& r) { r.block.sptd.CdbLength = 0; }},
        RefusalRow{"CommandLongerThanItsField", [](Request& r) { r.block.sptd.CdbLength = 17; }},
        RefusalRow{"UnknownDirection", [](Request& r) { r.block.sptd.DataIn = 3; }},
        RefusalRow{"UnspecifiedDirectionWithData", [](Request& r) { r.block.sptd.DataIn = 2; }},
        RefusalRow{"LengthWithoutBuffer", [](Request& r) { r.block.sptd.DataBuffer = nullptr; }},
        RefusalRow{"SenseBufferOverTheRequest",
                   [](Request& r) { r.block.sptd.SenseInfoOffset = 8; }},
        RefusalRow{"SenseBufferPastTheBlock",
                   [](Request& r) { r.block.sptd.SenseInfoLength = 40; }},
        RefusalRow{"SenseOffsetFarPastTheBlock",
                   [](Request& r) { r.block.sptd.SenseInfoOffset = 0xFFFFFFF0u; }},
        RefusalRow{"OutputBlockTooSmallForTheSense", [](Request&) {},
                   platform::kPassThroughSenseOffset + 23}),
    testing::RowName());

// The first seven fields stand for the kernel's answer; the last four are expected results.
// transferred defaults to 50, the request's own DataTransferLength.
struct OutcomeRow {
  std::string name;
  int ioctl_result = 0;
  int ioctl_errno = 0;
  std::uint8_t status = 0;
  std::uint16_t host = 0;
  std::uint16_t driver = 0;
  std::uint8_t sense_written = 0;
  int resid = 0;
  std::uint32_t code = 0;  // expected
  std::uint8_t scsi_status = 0;
  std::uint8_t sense_length = 0;
  std::uint32_t transferred = 50;
};

class SgIoOutcome : public ::testing::TestWithParam<OutcomeRow> {};

// The header is built first so it describes the request. Then the kernel's answer is written into
// it, and FinishSgIo copies the outcome back into the block.
TEST_P(SgIoOutcome, SeparatesCommandsThatReachedTheDriveFromThoseThatDidNot) {
  const OutcomeRow& row = GetParam();
  Request r;
  sg_io_hdr_t hdr;
  ASSERT_EQ(r.Build(&hdr), 0u);
  hdr.status = row.status;
  hdr.host_status = row.host;
  hdr.driver_status = row.driver;
  hdr.sb_len_wr = row.sense_written;
  hdr.resid = row.resid;

  const std::uint32_t code = FinishSgIo(row.ioctl_result, row.ioctl_errno, hdr, &r.block.sptd);
  EXPECT_EQ(code, row.code);
  // Only failure codes must avoid the two constants; success is 0.
  if (code != 0) ExpectNeverTakenAsDelivered(code);
  EXPECT_EQ(r.block.sptd.ScsiStatus, row.scsi_status);
  // The sense length is checked only when the ioctl itself succeeded, and the transfer count only
  // when the command counts as delivered.
  if (row.ioctl_result == 0) {
    EXPECT_EQ(r.block.sptd.SenseInfoLength, row.sense_length);
  }
  if (code == 0) {
    EXPECT_EQ(r.block.sptd.DataTransferLength, row.transferred);
  }
}

// A CHECK CONDITION status (0x02) with driver sense (0x08, also with bits 0x20 added) counts as
// delivered, and so does BUSY (0x08). A sense length of 200 is clipped to the 24 asked for. The
// transfer count is 50 minus resid, clamped: resid 20 gives 30, resid 80 gives 0 and resid -4
// gives 50. A nonzero host status, or driver status 0x06 or 0x07, gives TransportCode(host,
// driver) even when the status is 0x02. A failed ioctl gives ErrnoCode of its errno, or of EIO
// when errno is 0. Errno 121 still goes through ErrnoCode and must differ from both constants.
INSTANTIATE_TEST_SUITE_P(
    Rows, SgIoOutcome,
    ::testing::Values(
        OutcomeRow{.name = "GoodStatus"},
        OutcomeRow{.name = "CheckConditionWithSenseIsDelivered", .status = 0x02, .driver = 0x08,
                   .sense_written = 18, .scsi_status = 0x02, .sense_length = 18},
        OutcomeRow{.name = "SenseWithSuggestionBitsIsDelivered", .status = 0x02, .driver = 0x28,
                   .sense_written = 14, .scsi_status = 0x02, .sense_length = 14},
        OutcomeRow{.name = "BusyStatusIsTheDrivesAnswer", .status = 0x08, .scsi_status = 0x08,
                   .sense_length = 0},
        OutcomeRow{.name = "SenseLengthNeverExceedsWhatWasAskedFor", .status = 0x02, .driver = 0x08,
                   .sense_written = 200, .scsi_status = 0x02, .sense_length = 24},
        OutcomeRow{.name = "ShortTransferCountsWhatMoved", .resid = 20, .transferred = 30},
        OutcomeRow{.name = "ResidueBeyondTheLengthMovedNothing", .resid = 80, .transferred = 0},
        OutcomeRow{.name = "NegativeResidueMovedEverything", .resid = -4, .transferred = 50},
        OutcomeRow{.name = "HostTimeOutNeverReachedTheDrive", .status = 0x02, .host = 0x03,
                   .code = TransportCode(0x03, 0x00)},
        OutcomeRow{.name = "NoConnectionNeverReachedTheDrive", .host = 0x01,
                   .code = TransportCode(0x01, 0x00)},
        OutcomeRow{.name = "DriverTimeOutNeverReachedTheDrive", .driver = 0x06,
                   .code = TransportCode(0x00, 0x06)},
        OutcomeRow{.name = "DriverHardErrorNeverReachedTheDrive", .driver = 0x07,
                   .code = TransportCode(0x00, 0x07)},
        OutcomeRow{.name = "FailedIoctlGivesItsErrno", .ioctl_result = -1, .ioctl_errno = EIO,
                   .code = ErrnoCode(EIO)},
        OutcomeRow{.name = "FailedIoctlWithoutErrnoIsStillAnError", .ioctl_result = -1,
                   .code = ErrnoCode(EIO)},
        OutcomeRow{.name = "FailedIoctlWithTheErrnoOfAWindowsDeliveredCode", .ioctl_result = -1,
                   .ioctl_errno = 121, .code = ErrnoCode(121)}),
    testing::RowName());

}  // namespace
}  // namespace rendalo
