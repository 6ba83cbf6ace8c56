// The ASPI path when the layer itself fails: a wait for a request that ends without its
// event (time-out or WAIT_FAILED) aborts the request once and reports SS_ERR, and the bus
// scan lists only what the layer reports as a completed query of a CD/DVD device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/faults.h"
#include "tests/support/host_fixture.h"
#include "tests/support/table_rows.h"

namespace rendalo {
namespace {

// How the wait on the request's event ends: the event arrives, the wait runs out of time, or the
// wait call itself fails.
enum class WaitEnd { kSignalled, kTimeout, kFailed };

// Expected outcome for each ending: the status StopPlayScan returns, how many abort requests reach
// the layer, and how far the virtual clock moves.
struct WaitRow {
  std::string name;
  WaitEnd end;
  std::uint8_t status;
  int aborts;
  std::uint64_t waited_ms;
};

class AspiWaitEnd : public ::testing::TestWithParam<WaitRow> {
 protected:
  // The drive sits at adapter 0, target 2, LUN 0. The start-up scan's calls are forgotten so that
  // only StopPlayScan's calls remain.
  void SetUp() override {
    f_.UseAspi();
    drive_ = &f_.host.AddAspiDrive(0, 2, 0, {});
    f_.Start();
    f_.host.ForgetCalls();
  }
  testing::HostFixture f_;
  sim::VirtualDrive* drive_ = nullptr;
};

TEST_P(AspiWaitEnd, AbortsTheRequestOnceUnlessItsEventCame) {
  const WaitRow& row = GetParam();
  // The hang fault stops the drive from ever completing, so the wait runs its full time.
  // FailWaits(1) makes the next wait report failure at once instead.
  if (row.end == WaitEnd::kTimeout) {
    drive_->AddFault(testing::FaultOn(sim::AnyCommand(), sim::Fault::Kind::kHang));
  } else if (row.end == WaitEnd::kFailed) {
    f_.host.FailWaits(1);
  }
  const auto before = f_.clock.NowMs();

  EXPECT_EQ(f_.atapi->StopPlayScan(), row.status);

  EXPECT_EQ(f_.clock.NowMs() - before, row.waited_ms);
  int aborts = 0;
  const void* exec_request = nullptr;
  // exec_request holds the most recent execute request, so each abort is checked against the
  // request sent just before it. Each abort must also carry its own command code 3 and adapter 0.
  for (const auto& call : f_.host.AspiCalls()) {
    if (call.command == platform::kScExecScsiCmd) exec_request = call.request;
    if (call.command != platform::kScAbortSrb) continue;
    ++aborts;
    const void* to_abort = call.abort.SRB_ToAbort;
    EXPECT_EQ(to_abort, exec_request);
    EXPECT_EQ(call.abort.SRB_Cmd, 3);
    EXPECT_EQ(call.abort.SRB_HaId, 0);
  }
  EXPECT_EQ(aborts, row.aborts);
  EXPECT_EQ(f_.host.OpenHandles(), 0);  // the event is closed whatever the wait gave
}

// When the event arrives: status 1 and no abort. Otherwise: status 4 and one abort. Only the
// time-out advances the clock, by 30000 ms; a failed wait returns at 0 ms.
INSTANTIATE_TEST_SUITE_P(
    Waits, AspiWaitEnd,
    ::testing::Values(WaitRow{"EventSignalled", WaitEnd::kSignalled, 1, 0, 0},
                      WaitRow{"WaitTimesOut", WaitEnd::kTimeout, 4, 1, 30000},
                      WaitRow{"WaitFails", WaitEnd::kFailed, 4, 1, 0}),
    [](const auto& tc) { return tc.param.name; });

// What the bus scan makes of one address, by the query's status and device type.
struct ScanRow {
  std::string name;
  std::uint8_t query_status;
  std::uint8_t device_type;
  bool inquiry_fails;
  bool listed;
  std::string identity;  // when listed
  std::string revision;
};

class AspiScanListing : public ::testing::TestWithParam<ScanRow> {};

// Being listed and being asked go together: an address that is not listed must get no INQUIRY at
// all, and a listed one gets exactly one.
TEST_P(AspiScanListing, ListsOnlyACompletedQueryOfACdDvdDevice) {
  const ScanRow& row = GetParam();
  testing::HostFixture f;
  f.UseAspi();
  sim::DriveConfig config;
  config.product = "QZT-0102A";
  config.revision = "1.07";
  sim::VirtualDrive& drive = f.host.AddAspiDrive(0, 3, 0, config);
  // The drive added above gives a completed query of a CD/DVD type, so a row overrides the status
  // or type only where it differs from that.
  if (row.query_status != platform::kSsComp) f.host.SetDeviceTypeQueryStatus(0, 3, 0, row.query_status);
  if (row.device_type != platform::kDtypeCdrom) f.host.AddAspiDevice(0, 3, 0, row.device_type);
  // The fault answers the INQUIRY with sense data instead of identity, for the row where the drive
  // should still be listed.
  if (row.inquiry_fails) drive.AddFault(testing::SenseOn(sim::Opcode(0x12), {0x04, 0x44, 0x00}));

  drive::TAtapi& atapi = f.Start();

  ASSERT_EQ(atapi.DriveCount(), row.listed ? 1 : 0);
  int inquiries = 0;
  for (const auto& call : f.host.AspiCalls()) {
    if (call.command == platform::kScExecScsiCmd && call.exec.CDBByte[0] == 0x12) ++inquiries;
  }
  EXPECT_EQ(inquiries, row.listed ? 1 : 0);
  if (!row.listed) return;
  EXPECT_EQ(std::string(atapi.DriveTable(0).IdentityText), row.identity);
  EXPECT_EQ(std::string(atapi.DriveTable(0).RevisionText), row.revision);
  EXPECT_EQ(atapi.DriveTable(0).TargetNo, 3);
  EXPECT_TRUE(f.boxes.Shown().empty());
}

// Only a query with status 0x01 and type 5 is listed. The error, aborted and no-device statuses
// are dropped, and so are the disk and WORM types. A failing INQUIRY still leaves the drive
// listed, with empty identity and revision texts and no message box.
INSTANTIATE_TEST_SUITE_P(
    Queries, AspiScanListing,
    ::testing::Values(
        ScanRow{"CompletedCdDvdDevice", 0x01, 5, false, true, "VELK    QZT-0102A       ", "1.07"},
        ScanRow{"CompletedDiskDevice", 0x01, 0, false, false, "", ""},
        ScanRow{"CompletedWormDevice", 0x01, 4, false, false, "", ""},
        ScanRow{"QueryEndedInError", 0x04, 5, false, false, "", ""},
        ScanRow{"QueryAborted", 0x02, 5, false, false, "", ""},
        ScanRow{"NoDeviceAtTheAddress", 0x82, 5, false, false, "", ""},
        ScanRow{"InquiryFailsListedWithEmptyTexts", 0x01, 5, true, true, "", ""}),
    [](const auto& tc) { return tc.param.name; });

}  // namespace
}  // namespace rendalo
