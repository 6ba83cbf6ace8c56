// Each reader of the payload decides from the container's Scrambled byte whether to
// descramble its copy of a segment: the transfer and the identity scan only for 1, the
// region synchronisation for anything but 0 and 20h.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "update/active_container.h"
#include "tests/flash/flash_fixture.h"

namespace rendalo::testing {
namespace {

// The three payload readers under test. The identity scan is judged by the window's text, the
// other two by the bytes they send.
enum class Reader { kTransfer, kRegionSync, kIdentityScan };

struct ReaderRow {
  std::string name;
  Reader reader;
  std::uint8_t scrambled;
  bool descrambles;
};

class ScrambledChoice : public FlashTest, public ::testing::WithParamInterface<ReaderRow> {};

TEST_P(ScrambledChoice, DescramblesOnlyForItsOwnValues) {
  const ReaderRow& row = GetParam();
  sim::DriveConfig config;
  sim::RegionDescriptor region;
  // Segment 0, from 0x100, for 128 bytes: a single write piece whose data can be compared
  // directly.
  region.segment = 0;
  region.start = 0x100;
  region.length = 128;
  config.region = region;
  sim::VirtualDrive& drive = AddDrive(Path::kPassThrough, config);
  drive.LoadFirmware(std::vector<std::uint8_t>(8 * 65536, 0xA5));  // differs from both forms
  drive.SetRecordOutData(true);
  Ready();
  // The identity shown after Ready, under the container's own Scrambled value. It must not be
  // empty, or the scan rows could not tell a result from no result.
  const std::string identity = f_.form.Edit1.Text();
  ASSERT_FALSE(identity.empty());
  // Changed after Ready, so that only the reader under test sees the row's value.
  f_.state.ActiveHeader.Scrambled = row.scrambled;
  const auto stored = update::SegmentBytes(ctx(), 0);
  const std::vector<std::uint8_t> firmware = f_.CarriedFirmwareMemory();  // segment 0 first

  // What the reader used: segment 0's bytes from `from` for `count` bytes.
  std::vector<std::uint8_t> used;
  std::size_t from = 0;
  switch (row.reader) {
    case Reader::kTransfer: {
      flash::TransferImage(ctx());
      ASSERT_FALSE(drive.Commands().empty());
      used = drive.Commands()[0].data;
      break;
    }
    case Reader::kRegionSync: {
      flash::SyncDriveRegion(ctx());
      for (const auto& command : drive.Commands()) {
        // 0xA2 in byte 5 marks a region chunk write. With a one-piece region, one such command is
        // recorded.
        if (command.cdb[5] == 0xA2) used = command.data;
      }
      // The region starts at 0x100 of segment 0, so either form is compared from that offset.
      from = 0x100;
      break;
    }
    case Reader::kIdentityScan: {
      // Cleared so that afterwards the text shows only what this scan found: the identity when it
      // descrambled, and nothing otherwise.
      f_.form.Edit1.SetText("");
      update::ScanImageIdentity(ctx());
      EXPECT_EQ(f_.form.Edit1.Text(), row.descrambles ? identity : "");
      return;
    }
  }
  ASSERT_GE(used.size(), 128u);
  const std::uint8_t* expected = row.descrambles ? firmware.data() : stored.data();
  EXPECT_TRUE(std::equal(used.begin(), used.begin() + 128, expected + from))
      << (row.descrambles ? "expected the descrambled bytes" : "expected the stored bytes");
}

// Value 2 is where the readers part: region synchronisation descrambles it, while the transfer and
// the scan use the stored bytes.
INSTANTIATE_TEST_SUITE_P(
    Readers, ScrambledChoice,
    ::testing::Values(ReaderRow{"TransferZero", Reader::kTransfer, 0, false},
                      ReaderRow{"TransferBlank", Reader::kTransfer, 0x20, false},
                      ReaderRow{"TransferTwo", Reader::kTransfer, 2, false},
                      ReaderRow{"TransferOne", Reader::kTransfer, 1, true},
                      ReaderRow{"RegionSyncZero", Reader::kRegionSync, 0, false},
                      ReaderRow{"RegionSyncBlank", Reader::kRegionSync, 0x20, false},
                      ReaderRow{"RegionSyncTwo", Reader::kRegionSync, 2, true},
                      ReaderRow{"RegionSyncOne", Reader::kRegionSync, 1, true},
                      ReaderRow{"IdentityScanZero", Reader::kIdentityScan, 0, false},
                      ReaderRow{"IdentityScanBlank", Reader::kIdentityScan, 0x20, false},
                      ReaderRow{"IdentityScanTwo", Reader::kIdentityScan, 2, false},
                      ReaderRow{"IdentityScanOne", Reader::kIdentityScan, 1, true}),
    [](const auto& tc) { return tc.param.name; });

}  // namespace
}  // namespace rendalo::testing
