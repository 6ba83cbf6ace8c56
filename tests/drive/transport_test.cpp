// ExecuteCommand on both host paths: the request blocks that reach the host, the status
// byte, sense data old and new, and what the user is shown when the host fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/faults.h"
#include "tests/support/host_fixture.h"
#include "tests/support/table_rows.h"

namespace rendalo {
namespace {

using platform::WaitResult;
using sim::Fault;

// Key 0x05, code 0x24, qualifier 0: the triple the check-condition cases inject and later expect
// back from LastSense.
constexpr sim::Sense kIllegalField{0x05, 0x24, 0x00};

TEST(PathChoice, UsesPassThroughExactlyOnTheNtPlatform) {
  struct Case {
    std::uint32_t platform_id;
    bool pass_through;
  };
  // Only id 2 selects pass-through; ids 0, 1 and 3 do not. Each id gets a fresh fixture, so one
  // choice cannot carry into the next.
  for (const Case c : {Case{2, true}, Case{1, false}, Case{0, false}, Case{3, false}}) {
    SCOPED_TRACE(c.platform_id);
    testing::HostFixture f;
    f.host.SetPlatformId(c.platform_id);
    EXPECT_EQ(f.Start().UsePassThrough(), c.pass_through);
  }
}

// --- Pass-through path --------------------------------------------------------------

class PassThroughTest : public ::testing::Test {
 protected:
  // A closed tray with a disc lets commands succeed by default. Forgetting calls after Start
  // leaves only the test's own commands in the record, which the one-call assertions rely on.
  void SetUp() override {
    sim::DriveConfig config;
    config.tray = sim::Tray::kClosedWithDisc;
    drive_ = &f_.host.AddLetterDrive('D', config);
    f_.Start();
    f_.host.ForgetCalls();
  }
  drive::TAtapi& atapi() { return *f_.atapi; }

  testing::HostFixture f_;
  sim::VirtualDrive* drive_ = nullptr;
};

// Inquiry into a 50-byte buffer reads from the drive, so DataIn is 1, DataTransferLength is 50 and
// DataBuffer is the caller's own buffer.
TEST_F(PassThroughTest, FillsTheRequestBlockFieldByField) {
  std::uint8_t buffer[50] = {};
  ASSERT_EQ(atapi().Inquiry(buffer), 1);

  ASSERT_EQ(f_.host.PassThroughCalls().size(), 1u);
  const auto& call = f_.host.PassThroughCalls()[0];
  EXPECT_EQ(call.code, 0x0004D014u);
  EXPECT_EQ(call.handle, atapi().CurrentHandle());
  const auto& sptd = call.block.sptd;
  // The structure's published layout for this process's pointer size.
  const std::uint16_t length = sizeof(void*) == 4 ? 44 : 56;
  const std::uint32_t sense_offset = sizeof(void*) == 4 ? 48 : 60;
  const std::uint32_t block_size = sizeof(void*) == 4 ? 80 : 96;
  // In and out sizes both equal the whole block, not just the structure's Length: 80 bytes with
  // 4-byte pointers or 96 with 8-byte ones.
  EXPECT_EQ(call.in_size, block_size);
  EXPECT_EQ(call.out_size, block_size);
  EXPECT_EQ(sptd.Length, length);
  EXPECT_EQ(sptd.SenseInfoOffset, sense_offset);
  EXPECT_EQ(sptd.ScsiStatus, 0);
  EXPECT_EQ(sptd.PathId, 0);
  EXPECT_EQ(sptd.TargetId, 0);
  EXPECT_EQ(sptd.Lun, 0);
  EXPECT_EQ(sptd.CdbLength, 12);
  EXPECT_EQ(sptd.SenseInfoLength, 24);
  EXPECT_EQ(sptd.DataIn, 1);
  EXPECT_EQ(sptd.DataTransferLength, 50u);
  EXPECT_EQ(sptd.TimeOutValue, 60u);
  EXPECT_EQ(sptd.DataBuffer, buffer);
  EXPECT_EQ(call.block.Filler, 0u);
  EXPECT_EQ(buffer[8], 'V');  // the data did arrive
}

TEST_F(PassThroughTest, MapsDirectionCodesToDataIn) {
  struct Case {
    std::uint8_t direction;
    std::uint8_t data_in;
  };
  std::uint8_t buffer[16] = {};
  // Only codes 8 and 16 map to 1 and 0. Codes 0, 4 and 24 (which sets both bits) all give 2.
  for (const Case c : {Case{0, 2}, Case{8, 1}, Case{16, 0}, Case{4, 2}, Case{24, 2}}) {
    SCOPED_TRACE(static_cast<int>(c.direction));
    f_.host.ForgetCalls();
    atapi().ExecuteCommand(drive::cdb::TestUnitReady(), buffer, 0, c.direction);
    ASSERT_EQ(f_.host.PassThroughCalls().size(), 1u);
    EXPECT_EQ(f_.host.PassThroughCalls()[0].block.sptd.DataIn, c.data_in);
  }
}

struct StatusCase {
  std::string name;
  Fault fault;
  std::uint8_t expected_status;
  std::string expected_box;  // empty: no box
  friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
};

class PassThroughStatusTest : public PassThroughTest,
                              public ::testing::WithParamInterface<StatusCase> {};

// Status and message box come from one command; a row with an empty expected_box asserts that
// nothing at all was shown.
TEST_P(PassThroughStatusTest, ReportsTheStatusByteAndShowsOnlyRealSystemErrors) {
  drive_->AddFault(GetParam().fault);
  EXPECT_EQ(atapi().TestUnitReady(), GetParam().expected_status);
  if (GetParam().expected_box.empty()) {
    EXPECT_TRUE(f_.boxes.Shown().empty());
  } else {
    ASSERT_EQ(f_.boxes.Shown().size(), 1u);
    EXPECT_EQ(f_.boxes.Shown()[0].text, GetParam().expected_box);
  }
}

Fault StatusFault(std::uint8_t status) { return testing::StatusOn(sim::AnyCommand(), status); }
Fault SenseFault(sim::Sense sense) { return testing::SenseOn(sim::AnyCommand(), sense); }
Fault TransportFault(std::uint32_t error) { return testing::TransportOn(sim::AnyCommand(), error); }
Fault DeliveredWithError(std::uint32_t error) {
  return testing::DeliveredWithErrorOn(sim::AnyCommand(), error);
}

// Good gives 1 and check condition gives 2, while drive statuses 4 and 8 pass through. Host errors
// 121 and 1117 still count as delivered (1). Any other host error gives 0 plus a box with the
// system text, or, for 9999, the fallback naming error 317.
INSTANTIATE_TEST_SUITE_P(
    StatusMapping, PassThroughStatusTest,
    ::testing::Values(
        StatusCase{"GoodIsOne", StatusFault(0), 1, ""},
        StatusCase{"CheckConditionIsTwo", SenseFault(kIllegalField), 2, ""},
        StatusCase{"DriveStatusFourPassesThrough", StatusFault(4), 4, ""},
        StatusCase{"BusyStatusPassesThrough", StatusFault(8), 8, ""},
        StatusCase{"SemaphoreTimeoutCountsAsDelivered", DeliveredWithError(121), 1, ""},
        StatusCase{"IoDeviceErrorCountsAsDelivered", DeliveredWithError(1117), 1, ""},
        StatusCase{"OtherSystemErrorIsZeroWithItsText", TransportFault(31), 0,
                   "A device attached to the system is not functioning.\r\n\n"},
        StatusCase{"UnknownErrorTextFallsBack", TransportFault(9999), 0,
                   "Format message failed.  Error: 317\n"}),
    testing::RowName());

// Error 1117 yields to the drive's own status: with a check condition the result is 2, with no box
// and the sense of an empty closed tray.
TEST_F(PassThroughTest, IoDeviceErrorWithCheckConditionGivesTheDriveStatusWithoutMessage) {
  // The drive is not ready (tray closed, no disc) and the host reports 1117 as well.
  drive_->SetTray(sim::Tray::kClosedEmpty);
  Fault fault = DeliveredWithError(1117);
  drive_->AddFault(fault);
  EXPECT_EQ(atapi().TestUnitReady(), 2);
  EXPECT_TRUE(f_.boxes.Shown().empty());
  EXPECT_EQ(atapi().LastSense(), (drive::SenseTriple{0x02, 0x3A, 0x01}));
}

// On this path a command that ends well resets LastSense to zeros, unlike on the ASPI path below.
TEST_F(PassThroughTest, SenseIsClearedByTheNextCommand) {
  drive_->AddFault(SenseFault(kIllegalField));
  ASSERT_EQ(atapi().StopPlayScan(), 2);
  EXPECT_EQ(atapi().LastSense(), (drive::SenseTriple{0x05, 0x24, 0x00}));
  ASSERT_EQ(atapi().StopPlayScan(), 1);
  EXPECT_EQ(atapi().LastSense(), (drive::SenseTriple{0, 0, 0}));
}

// 0x25 reaches LastSense unmasked, so callers clear the flag bits with WithoutKeyFlags before
// naming a condition.
TEST_F(PassThroughTest, SenseKeyByteIsHandedOverWithItsFlagBits) {
  drive_->AddFault(SenseFault({0x25, 0x1A, 0x00}));  // ILI + illegal request
  atapi().StopPlayScan();
  EXPECT_EQ(atapi().LastSense().key, 0x25);
}

// The text is 79 characters plus CR LF, 81 in all. The box shows the fallback with error 122
// instead of the system text, and the status is still 0.
TEST_F(PassThroughTest, SystemTextTooLongForItsBufferShowsTheFallbackWithTheFormatError) {
  f_.host.SetErrorText(31, std::string(79, 'x') + "\r\n");
  drive_->AddFault(TransportFault(31));
  EXPECT_EQ(atapi().TestUnitReady(), 0);
  ASSERT_EQ(f_.boxes.Shown().size(), 1u);
  EXPECT_EQ(f_.boxes.Shown()[0].text, "Format message failed.  Error: 122\n");
}

// With no drive the handle is kNoHandle, and the command takes the host-error route: status 0 and
// the invalid-handle text.
TEST(PassThroughWithoutDrive, ShowsTheInvalidHandleTextAndReturnsZero) {
  testing::HostFixture f;
  drive::TAtapi& atapi = f.Start();
  ASSERT_EQ(atapi.DriveCount(), 0);
  EXPECT_EQ(atapi.CurrentHandle(), platform::kNoHandle);
  EXPECT_EQ(atapi.TestUnitReady(), 0);
  ASSERT_EQ(f.boxes.Shown().size(), 1u);
  EXPECT_EQ(f.boxes.Shown()[0].text, "The handle is invalid.\r\n\n");
}

// --- ASPI path -----------------------------------------------------------------------

class AspiTest : public ::testing::Test {
 protected:
  // UseAspi comes before Start. The drive sits at adapter 1, target 3, LUN 0, which the
  // request-block test reads back.
  void SetUp() override {
    f_.UseAspi();
    drive_ = &f_.host.AddAspiDrive(1, 3, 0, {});
    f_.Start();
    f_.host.ForgetCalls();
  }
  drive::TAtapi& atapi() { return *f_.atapi; }
  // Returns the address of the first execute request recorded, or nullptr if there is none, so an
  // abort can be checked to name that very request.
  const void* ExecRequestAddress() {
    for (const auto& call : f_.host.AspiCalls()) {
      if (call.command == platform::kScExecScsiCmd) return call.request;
    }
    return nullptr;
  }

  testing::HostFixture f_;
  sim::VirtualDrive* drive_ = nullptr;
};

// RequestSense into 14 bytes goes out as command 2 with the drive's adapter and target, flags
// 0x48, and buffer and sense lengths both 14.
TEST_F(AspiTest, FillsTheRequestBlockFieldByField) {
  std::uint8_t buffer[14] = {};
  ASSERT_EQ(atapi().RequestSense(buffer), 1);
  ASSERT_EQ(f_.host.AspiCalls().size(), 1u);
  const auto& srb = f_.host.AspiCalls()[0].exec;
  EXPECT_EQ(srb.SRB_Cmd, 2);
  EXPECT_EQ(srb.SRB_HaId, 1);
  EXPECT_EQ(srb.SRB_Target, 3);
  EXPECT_EQ(srb.SRB_Lun, 0);
  EXPECT_EQ(srb.SRB_Flags, 0x48);
  EXPECT_EQ(srb.SRB_Hdr_Rsvd, 0u);
  EXPECT_EQ(srb.SRB_BufLen, 14u);
  // Packed fields: read by value, never bound to a reference.
  const std::uint8_t* data = srb.SRB_BufPointer;
  const void* post = srb.SRB_PostProc;
  EXPECT_EQ(data, buffer);
  EXPECT_EQ(srb.SRB_SenseLen, 14);
  EXPECT_EQ(srb.SRB_CDBLen, 12);
  EXPECT_NE(post, nullptr);
  for (std::uint8_t b : srb.SRB_Rsvd2) EXPECT_EQ(b, 0);
  // One event per command, closed again.
  EXPECT_EQ(f_.host.OpenHandles(), 0);
}

// Without a buffer the flags lack the 0x08 present when data is read, leaving 0x40, and the buffer
// pointer is null.
TEST_F(AspiTest, CommandWithoutDataGoesOutWithFlags40) {
  atapi().TestUnitReady();
  ASSERT_EQ(f_.host.AspiCalls().size(), 1u);
  EXPECT_EQ(f_.host.AspiCalls()[0].exec.SRB_Flags, 0x40);
  const std::uint8_t* data = f_.host.AspiCalls()[0].exec.SRB_BufPointer;
  EXPECT_EQ(data, nullptr);
}

// Success is 1, but a check condition and a request that never reached the drive both give 4. Only
// LastTargetStatus tells them apart (2 or 0), and no box is shown in any case.
TEST_F(AspiTest, StatusMapping) {
  struct Case {
    const char* name;
    Fault fault;
    std::uint8_t status;
    std::uint8_t target_status;
  };
  const Case cases[] = {
      {"good", StatusFault(0), 1, 0},
      {"check condition", SenseFault(kIllegalField), 4, 2},
      {"request never reached the drive", TransportFault(31), 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drive_->ClearFaults();
    drive_->AddFault(c.fault);
    EXPECT_EQ(atapi().StopPlayScan(), c.status);
    EXPECT_EQ(atapi().LastTargetStatus(), c.target_status);
  }
  EXPECT_TRUE(f_.boxes.Shown().empty());
}

// An unchanged fixture clock shows no wait happened, and the event is still closed.
TEST_F(AspiTest, RequestEndedAtOnceReturnsItsStatusWithoutWaiting) {
  f_.host.SetAspiCompletion(sim::AspiCompletion::kImmediate);
  drive_->AddFault(SenseFault(kIllegalField));
  const auto before = f_.clock.NowMs();
  EXPECT_EQ(atapi().StopPlayScan(), 4);
  EXPECT_EQ(f_.clock.NowMs(), before);
  EXPECT_EQ(f_.host.OpenHandles(), 0);
}

// A hung request is waited for exactly 30000 ms, then aborted once on the same adapter with flags
// 0, naming the execute request's address. The status is 4 and the event is closed.
TEST_F(AspiTest, TimeOutSendsExactlyOneAbortNamingTheRequestAndReturnsFour) {
  Fault hang;
  hang.kind = Fault::Kind::kHang;
  drive_->AddFault(hang);
  const auto before = f_.clock.NowMs();

  EXPECT_EQ(atapi().TestUnitReady(), 4);

  EXPECT_EQ(f_.clock.NowMs() - before, 30000u);
  int aborts = 0;
  for (const auto& call : f_.host.AspiCalls()) {
    if (call.command != platform::kScAbortSrb) continue;
    ++aborts;
    const void* to_abort = call.abort.SRB_ToAbort;
    EXPECT_EQ(to_abort, ExecRequestAddress());
    EXPECT_EQ(call.abort.SRB_HaId, 1);
    EXPECT_EQ(call.abort.SRB_Flags, 0);
  }
  EXPECT_EQ(aborts, 1);
  EXPECT_EQ(f_.host.OpenHandles(), 0);
}

// If the completion event cannot be made, no request is sent and the result is 4.
TEST_F(AspiTest, NoEventMeansStatusFourAndNothingSent) {
  f_.host.SetEventCreationFails(true);
  EXPECT_EQ(atapi().TestUnitReady(), 4);
  EXPECT_TRUE(f_.host.AspiCalls().empty());
}

// The second StopPlayScan ends with 1, yet LastSense still holds the first command's triple.
TEST_F(AspiTest, SenseStaysFromTheLastCommandThatReportedIt) {
  drive_->AddFault(SenseFault(kIllegalField));
  atapi().StopPlayScan();
  ASSERT_EQ(atapi().StopPlayScan(), 1);
  EXPECT_EQ(atapi().LastSense(), (drive::SenseTriple{0x05, 0x24, 0x00}));
}

// Without the ASPI library the command gives 4 before anything is sent, and LastSense and
// LastTargetStatus stay at their zero defaults.
TEST(AspiWithoutLibrary, ExecuteCommandReturnsFourAndSendsNothing) {
  testing::HostFixture f;
  f.UseAspi();
  f.host.AddAspiDrive(0, 0, 0, {});
  f.host.SetAspiLibraryPresent(false);
  drive::TAtapi& atapi = f.Start();
  EXPECT_EQ(atapi.TestUnitReady(), 4);
  EXPECT_TRUE(f.host.AspiCalls().empty());
  EXPECT_EQ(atapi.LastSense(), (drive::SenseTriple{}));
  EXPECT_EQ(atapi.LastTargetStatus(), 0);
}

}  // namespace
}  // namespace rendalo
