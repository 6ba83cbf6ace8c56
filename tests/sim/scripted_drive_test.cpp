// The scripted (hostile) drive answers each command the way its script says, falls back
// to its model when the script runs out, keeps the firmware it presented, and the
// virtual host puts it behind either path like any drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "drive/atapi.h"
#include "drive/command_set.h"
#include "sim/scripted_boxes.h"
#include "sim/scripted_drive.h"
#include "sim/virtual_host.h"
#include "tests/support/table_rows.h"

namespace rendalo {
namespace {

using sim::DriveModel;
using Delivery = DriveModel::Delivery;
using Bytes = std::vector<std::uint8_t>;

// One script and what it should make the scripted drive answer to a single INQUIRY.
struct ActionCase {
  const char* name;
  Bytes script;
  Delivery delivery;
  std::uint8_t status;
  sim::Sense sense;       // checked when has_sense
  bool has_sense;
  std::uint32_t error;    // host error of the two error deliveries
  // Only as many leading buffer bytes as this string holds are compared. Since the buffer starts
  // zeroed, four zero bytes here mean nothing was written to the buffer's start.
  std::string reply;      // the first bytes of the INQUIRY buffer afterwards
};

// All rows share this clock's type, but each test builds its own instance.
class ScriptedDriveTest : public ::testing::TestWithParam<ActionCase> {
 protected:
  sim::VirtualClock clock_;
};

// The scripted drive wraps a fresh VirtualDrive as its model. The script's first action decides
// how this one INQUIRY is answered.
TEST_P(ScriptedDriveTest, AnswersInquiryAsItsScriptSays) {
  const ActionCase& c = GetParam();
  sim::ScriptedDrive drive(c.script, std::make_unique<sim::VirtualDrive>(sim::DriveConfig{}, clock_));
  Bytes buffer(drive::kInquiryLength, 0);

  const DriveModel::Result result = drive.Execute(drive::cdb::Inquiry(), buffer.data(),
                                                  drive::kInquiryLength, drive::DirIn);

  EXPECT_EQ(result.delivery, c.delivery);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.has_sense, c.has_sense);
  if (c.has_sense) {
    EXPECT_EQ((sim::Sense{result.sense[2], result.sense[12], result.sense[13]}), c.sense);
  }
  EXPECT_EQ(result.error, c.error);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.reply.size())), c.reply);
}

// The model's INQUIRY reply: eight header bytes followed by the default vendor and product. The
// explicit length of 25 is needed because the text holds zero bytes, which would otherwise end the
// string at the first one.
const std::string kModelReply("\x05\x80\x00\x32\x1f\x00\x00\x00VELK    QZT-0108A", 25);

// The expected values show what each script does. A patch changes byte 8 from 'V' to 'Z' and keeps
// the rest of the model reply. A made-up reply of two bytes repeats them. A made-up CHECK
// CONDITION leaves the buffer zero. Undelivered, hung and gone commands leave the buffer
// untouched.
INSTANTIATE_TEST_SUITE_P(
    EveryAction, ScriptedDriveTest,
    ::testing::Values(
        ActionCase{"EmptyScriptLetsTheModelAnswer", {}, Delivery::kDelivered, 0, {}, false, 0, kModelReply},
        ActionCase{"ModelAction", {0x03}, Delivery::kDelivered, 0, {}, false, 0, kModelReply},
        ActionCase{"PatchesTheModelsReply", {0x04, 1, 0x00, 0x08, 'Z'}, Delivery::kDelivered, 0, {}, false, 0,
                   std::string("\x05\x80\x00\x32\x1f\x00\x00\x00ZELK", 12)},
        ActionCase{"MakesUpStatusAndSense", {0x05, 0x02, 0x01, 0x05, 0x24, 0x00, 0x00}, Delivery::kDelivered, 2,
                   {0x05, 0x24, 0x00}, true, 0, std::string(8, '\0')},
        ActionCase{"RepliesWithItsOwnBytes", {0x05, 0x00, 0x00, 0x02, 0xAB, 0xCD}, Delivery::kDelivered, 0, {},
                   false, 0, "\xAB\xCD\xAB\xCD"},
        ActionCase{"NeverArrives", {0x06, 0x00}, Delivery::kNotDelivered, 0, {}, false, 31, std::string(4, '\0')},
        ActionCase{"ArrivesButTheHostReportsAnError", {0x07, 0x00, 0x01}, Delivery::kDeliveredWithError, 0, {},
                   false, 121, kModelReply},
        ActionCase{"Hangs", {0x07, 0x01}, Delivery::kHang, 0, {}, false, 0, std::string(4, '\0')},
        ActionCase{"GoesAway", {0x07, 0x02}, Delivery::kNotDelivered, 0, {}, false, 1167, std::string(4, '\0')}),
    testing::RowName());

// A buffer of 4 extra bytes filled with 11h shows both halves of the rule. The two script bytes AB
// CD alternate across all kInquiryLength announced bytes, and the first byte past them stays 11h.
TEST(ScriptedDrive, ScriptedReplyFillsEveryByteTheCommandAnnounced) {
  sim::VirtualClock clock;
  const Bytes script = {0x05, 0x00, 0x00, 0x02, 0xAB, 0xCD};
  sim::ScriptedDrive drive(script, std::make_unique<sim::VirtualDrive>(sim::DriveConfig{}, clock));
  Bytes buffer(drive::kInquiryLength + 4, 0x11);

  drive.Execute(drive::cdb::Inquiry(), buffer.data(), drive::kInquiryLength, drive::DirIn);

  for (std::size_t i = 0; i < drive::kInquiryLength; ++i) {
    ASSERT_EQ(buffer[i], i % 2 == 0 ? 0xAB : 0xCD) << "byte " << i;
  }
  EXPECT_EQ(buffer[drive::kInquiryLength], 0x11) << "nothing past the announced length";
}

// The two-byte script is used up by the first command, yet the drive stays gone and later commands
// are still not delivered.
TEST(ScriptedDrive, GoneDriveStaysGoneAfterTheScriptRunsOut) {
  sim::VirtualClock clock;
  const Bytes script = {0x07, 0x02};
  sim::ScriptedDrive drive(script, std::make_unique<sim::VirtualDrive>(sim::DriveConfig{}, clock));
  drive.Execute(drive::cdb::TestUnitReady(), nullptr, 0, drive::DirNone);
  EXPECT_TRUE(drive.Gone());
  const DriveModel::Result later = drive.Execute(drive::cdb::TestUnitReady(), nullptr, 0, drive::DirNone);
  EXPECT_EQ(later.delivery, Delivery::kNotDelivered);
  EXPECT_EQ(drive.ScriptLeft(), 0u);
}

// The presented memory starts from the drive's own model each time. An earlier drive whose chunk
// read made byte 0 read 01h leaves no trace in a later one.
TEST(ScriptedDrive, ANewDrivePresentsItsModelsFirmwareWhateverAnEarlierOnePresented) {
  sim::VirtualClock clock;
  // The earlier drive makes up a whole chunk of 01h bytes at region 0, offset 0.
  const Bytes script = {0x05, 0x00, 0x00, 0x01, 0x01};
  std::vector<std::uint8_t> model;
  {
    sim::ScriptedDrive earlier(script, std::make_unique<sim::VirtualDrive>(sim::DriveConfig{}, clock));
    // The model's memory is copied while `earlier` still exists, since it goes away at the end of
    // the block.
    model.assign(earlier.Model().FirmwareMemory().begin(), earlier.Model().FirmwareMemory().end());
    Bytes chunk(drive::kChunkLength, 0);
    earlier.Execute(drive::cdb::ReadFirmwareChunk(0, 0), chunk.data(), drive::kChunkLength, drive::DirIn);
    ASSERT_EQ(earlier.PresentedMemory()[0], 0x01);
  }
  // Another identity, so its old firmware (which carries the identity) differs as well.
  sim::DriveConfig other;
  // A different product makes the two models' firmware differ, so the equality check below can
  // tell the later drive's own memory from anything left over.
  other.product = "QZT-0105A";
  sim::ScriptedDrive later({}, std::make_unique<sim::VirtualDrive>(other, clock));
  const auto own = later.Model().FirmwareMemory();
  // Without this difference, matching memories would prove nothing about leftovers.
  ASSERT_FALSE(std::equal(model.begin(), model.end(), own.begin()));
  ASSERT_EQ(later.PresentedMemory().size(), own.size());
  EXPECT_TRUE(std::equal(own.begin(), own.end(), later.PresentedMemory().begin()));
}

// A chunk read at region 0, offset 100h with one byte patched at 10h changes presented byte 110h
// only. A made-up read at region 1, offset 0 replaces that region's first 100h bytes with 01h.
TEST(ScriptedDrive, PresentedFirmwareIsWhatItsChunkReadsReturned) {
  sim::VirtualClock clock;
  // First read: the model answers with one byte patched; second read: made up whole.
  const Bytes script = {0x04, 1, 0x00, 0x10, 0x77, 0x05, 0x00, 0x00, 0x01, 0x01};
  sim::ScriptedDrive drive(script, std::make_unique<sim::VirtualDrive>(sim::DriveConfig{}, clock));
  const std::vector<std::uint8_t> model(drive.Model().FirmwareMemory().begin(),
                                        drive.Model().FirmwareMemory().end());
  ASSERT_TRUE(std::equal(model.begin(), model.end(), drive.PresentedMemory().begin()));
  // The expected sum below counts changes only at byte 110h and in region 1's first 100h bytes, so
  // these lengths have to take in both ranges.
  const std::uint16_t lengths[] = {0x200, 0x100};
  const std::uint16_t before = drive.PresentedSum(lengths);

  Bytes chunk(drive::kChunkLength, 0);
  drive.Execute(drive::cdb::ReadFirmwareChunk(0, 0x100), chunk.data(), drive::kChunkLength, drive::DirIn);
  drive.Execute(drive::cdb::ReadFirmwareChunk(1, 0x0), chunk.data(), drive::kChunkLength, drive::DirIn);

  const auto presented = drive.PresentedMemory();
  EXPECT_EQ(presented[0x110], 0x77);
  EXPECT_EQ(presented[0x10F], model[0x10F]);
  for (std::size_t i = 0; i < 0x100; ++i) ASSERT_EQ(presented[sim::VirtualDrive::kRegionSize + i], 0x01);
  // Each change adds new minus old byte value. The 32-bit unsigned arithmetic wraps modulo 2^32,
  // and the cast to 16 bits then gives the correct sum modulo 2^16, even when a difference such as
  // 01h minus a larger byte is negative.
  std::uint32_t expected = before;
  expected += 0x77u - model[0x110];
  for (std::size_t i = 0; i < 0x100; ++i) expected += 0x01u - model[sim::VirtualDrive::kRegionSize + i];
  EXPECT_EQ(drive.PresentedSum(lengths), static_cast<std::uint16_t>(expected));
  // Reads change only what is presented; the model keeps its original firmware.
  EXPECT_TRUE(std::equal(model.begin(), model.end(), drive.Model().FirmwareMemory().begin()))
      << "the model's own memory is not touched by reads";
}

// The virtual host puts a drive of any model behind both paths.
class AttachedDriveTest : public ::testing::TestWithParam<bool /* ASPI */> {};

// With the parameter true the drive sits behind ASPI, which needs the Win32 Windows platform id
// set first; otherwise it sits at drive letter D.
TEST_P(AttachedDriveTest, AnswersDiscoveryAndReportsItsCheckCondition) {
  sim::VirtualClock clock;
  sim::VirtualHost host(clock);
  sim::ScriptedBoxes boxes;
  // Discovery's INQUIRY goes to the model; the next command gets CHECK CONDITION 2/04/01.
  const Bytes script = {0x00, 0x05, 0x02, 0x01, 0x02, 0x04, 0x01, 0x00};
  auto drive = std::make_unique<sim::ScriptedDrive>(
      script, std::make_unique<sim::VirtualDrive>(sim::DriveConfig{}, clock));
  // The raw pointer is taken before ownership moves to the host, so the drive can still be checked
  // afterwards.
  sim::ScriptedDrive* scripted = drive.get();
  if (GetParam()) {
    host.SetPlatformId(platform::kPlatformWin32Windows);
    host.AttachAspiDrive(0, 1, 0, std::move(drive));
    EXPECT_EQ(host.AspiDriveModel(0, 1, 0), scripted);
    // The lookup for VirtualDrive objects gives null here, while the model lookup finds the
    // scripted drive.
    EXPECT_EQ(host.AspiDrive(0, 1, 0), nullptr) << "not a VirtualDrive";
  } else {
    host.AttachLetterDrive('D', std::move(drive));
    EXPECT_EQ(host.LetterDriveModel('D'), scripted);
    EXPECT_EQ(host.LetterDrive('D'), nullptr) << "not a VirtualDrive";
  }
  platform::DriveHost facilities = host.Host(boxes);
  drive::TAtapi atapi(facilities);

  // Discovery found exactly this drive, through its model's INQUIRY, and padded the vendor and
  // product into a 24-character identity.
  ASSERT_EQ(atapi.DriveCount(), 1);
  EXPECT_EQ(std::string(atapi.DriveTable(0).IdentityText), "VELK    QZT-0108A       ");
  const std::uint8_t status = atapi.TestUnitReady();
  EXPECT_EQ(status, GetParam() ? 4 : 2);  // SS_ERR on ASPI, the SCSI status on pass-through
  EXPECT_EQ(atapi.LastSense(), (drive::SenseTriple{0x02, 0x04, 0x01}));
  // Two commands: discovery's INQUIRY, which the script left to the model, and the TEST UNIT READY
  // answered 2/04/01.
  EXPECT_EQ(scripted->CommandCount(), 2u);
}

// TAtapi's discovery opens the letter's handle while a plain virtual drive sits at D. The drive is
// then replaced under that open handle.
TEST(AttachedDrive, ReplacingTheDriveAtALetterReachesTheNewOneThroughAnOpenHandle) {
  sim::VirtualClock clock;
  sim::VirtualHost host(clock);
  sim::ScriptedBoxes boxes;
  host.AddLetterDrive('D', sim::DriveConfig{});
  platform::DriveHost facilities = host.Host(boxes);
  drive::TAtapi atapi(facilities);  // discovery opens the letter's handle
  ASSERT_EQ(host.OpenHandles(), 1);

  const Bytes script = {0x05, 0x02, 0x01, 0x06, 0x29, 0x00, 0x00};
  // AttachLetterDrive returns the attached model; the static_cast holds because the model just
  // attached is a ScriptedDrive.
  auto& scripted = static_cast<sim::ScriptedDrive&>(host.AttachLetterDrive(
      'D', std::make_unique<sim::ScriptedDrive>(
               script, std::make_unique<sim::VirtualDrive>(sim::DriveConfig{}, clock))));

  // The command goes through the handle opened before the swap and still reaches the new drive: it
  // is that drive's first command, answered with its scripted 6/29/00.
  EXPECT_EQ(atapi.TestUnitReady(), 2);
  EXPECT_EQ(atapi.LastSense(), (drive::SenseTriple{0x06, 0x29, 0x00}));
  EXPECT_EQ(scripted.CommandCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, AttachedDriveTest, ::testing::Bool(),
                         [](const auto& tc) { return std::string(tc.param ? "Aspi" : "PassThrough"); });

}  // namespace
}  // namespace rendalo
