// Every command block byte for byte, with its direction and transfer length, as it
// reaches the drive through TAtapi.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/host_fixture.h"
#include "tests/support/table_rows.h"

namespace rendalo {
namespace {

using drive::TAtapi;

// One command: how to send it, its twelve expected block bytes, its direction code and its
// transfer length. PrintTo makes a failing case print by its name rather than by its contents.
struct CommandCase {
  std::string name;
  std::function<std::uint8_t(TAtapi&, std::uint8_t*)> send;
  sim::Cdb bytes;
  std::uint8_t direction;
  std::uint32_t length;
  friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
};

// Direction 8 maps to data in, 16 to data out and 0 to no data. WriteFirmwareBlockArgumentsWrap
// shows the wrapping: 0x105 becomes 0x05 in byte 6, 0x1F8 becomes 0xF8 in byte 7, 0x10080 becomes
// 0x0080 in bytes 8–9 and a length of 128, and 0x1A6BF becomes 0xA6BF in bytes 10–11.
std::vector<CommandCase> Cases() {
  return {
      {"TestUnitReady", [](TAtapi& a, std::uint8_t*) { return a.TestUnitReady(); },
       {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
      {"Inquiry", [](TAtapi& a, std::uint8_t* b) { return a.Inquiry(b); },
       {0x12, 0, 0, 0, 0x32, 0, 0, 0, 0, 0, 0, 0}, 8, 50},
      {"RequestSense", [](TAtapi& a, std::uint8_t* b) { return a.RequestSense(b); },
       {0x03, 0, 0, 0, 0x0E, 0, 0, 0, 0, 0, 0, 0}, 8, 14},
      {"EjectTray", [](TAtapi& a, std::uint8_t*) { return a.EjectTray(); },
       {0x1B, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
      {"StopPlayScan", [](TAtapi& a, std::uint8_t*) { return a.StopPlayScan(); },
       {0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
      {"StopUnit", [](TAtapi& a, std::uint8_t*) { return a.StopUnit(); },
       {0x1B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
      {"ReadCapabilitiesPage", [](TAtapi& a, std::uint8_t* b) { return a.ReadCapabilitiesPage(b); },
       {0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x00, 0, 0, 0}, 8, 256},
      {"GetEventStatusMediaClass", [](TAtapi& a, std::uint8_t* b) { return a.GetEventStatus(b, 0x10, 8); },
       {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0x00, 0x08, 0, 0, 0}, 8, 8},
      {"WriteFirmwareBlockSegment", [](TAtapi& a, std::uint8_t* b) { return a.WriteFirmwareBlock(b, 5, 3, 61440, 0); },
       {0x5A, 0, 0x38, 0x56, 0x45, 0xA0, 0x05, 0x03, 0xF0, 0x00, 0x00, 0x00}, 16, 61440},
      {"WriteFirmwareBlockTrigger", [](TAtapi& a, std::uint8_t* b) { return a.WriteFirmwareBlock(b, 4, 0xE8, 128, 0x1234); },
       {0x5A, 0, 0x38, 0x56, 0x45, 0xA0, 0x04, 0xE8, 0x00, 0x80, 0x12, 0x34}, 16, 128},
      {"WriteFirmwareBlockArgumentsWrap", [](TAtapi& a, std::uint8_t* b) { return a.WriteFirmwareBlock(b, 0x105, 0x1F8, 0x10080, 0x1A6BF); },
       {0x5A, 0, 0x38, 0x56, 0x45, 0xA0, 0x05, 0xF8, 0x00, 0x80, 0xA6, 0xBF}, 16, 128},
      {"ReadFirmwareChunk", [](TAtapi& a, std::uint8_t* b) { return a.ReadFirmwareChunk(b, 1, 0xE000); },
       {0x5A, 0, 0x38, 0x56, 0x45, 0x11, 0xE0, 0x00, 0x00, 0x01, 0x00, 0x00}, 8, 256},
      {"ReadFirmwareChunkRom", [](TAtapi& a, std::uint8_t* b) { return a.ReadFirmwareChunkRom(b, 1, 0xE000); },
       {0x5A, 0, 0x32, 0x56, 0x45, 0x10, 0xE0, 0x00, 0x01, 0x00, 0x00, 0x00}, 8, 256},
      {"ReadAreaDescriptor", [](TAtapi& a, std::uint8_t* b) { return a.ReadAreaDescriptor(b); },
       {0x5A, 0, 0x38, 0x56, 0x45, 0xA3, 0, 0, 0, 0, 0, 0}, 8, 65536},
      {"WriteFirmwareChunk", [](TAtapi& a, std::uint8_t* b) { return a.WriteFirmwareChunk(b, 2, 0x0180, 128); },
       {0x5A, 0, 0x38, 0x56, 0x45, 0xA2, 0x00, 0x02, 0x01, 0x80, 0x00, 0x80}, 16, 128},
      {"ReadFirmwareWindow", [](TAtapi& a, std::uint8_t* b) { return a.ReadFirmwareWindow(b, 65534); },
       {0x5A, 0, 0x33, 0x56, 0x45, 0x10, 0x00, 0x00, 0xFF, 0xFE, 0x00, 0x00}, 8, 65534},
  };
}

// Each case runs against both host paths, so one table pins down the encoding on the pass-through
// path and on the ASPI path.
class CommandBlockTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandBlockTest, ReachesThePassThroughPathWithExactBytesDirectionAndLength) {
  testing::HostFixture f;
  f.host.AddLetterDrive('D', {});
  TAtapi& atapi = f.Start();
  // Discovery's INQUIRY is forgotten so that the single recorded call is the command under test.
  f.host.ForgetCalls();
  // 65536 bytes covers the largest transfer in the table, ReadAreaDescriptor's.
  std::vector<std::uint8_t> buffer(65536, 0);

  GetParam().send(atapi, buffer.data());

  ASSERT_EQ(f.host.PassThroughCalls().size(), 1u);
  const auto& sptd = f.host.PassThroughCalls()[0].block.sptd;
  // Every command uses a twelve-byte block, and the four remaining bytes of the sixteen-byte field
  // must stay zero.
  EXPECT_EQ(sptd.CdbLength, 12);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(sptd.Cdb[i], GetParam().bytes[i]) << "byte " << i;
  }
  for (int i = 12; i < 16; ++i) EXPECT_EQ(sptd.Cdb[i], 0) << "byte " << i;
  EXPECT_EQ(sptd.DataTransferLength, GetParam().length);
  // The direction maps onto DataIn: 8 gives 1, 16 gives 0 and any other value gives 2.
  const std::uint8_t data_in = GetParam().direction == 8 ? 1 : GetParam().direction == 16 ? 0 : 2;
  EXPECT_EQ(sptd.DataIn, data_in);
  // A command without data must pass no buffer, and any command with data must pass one.
  EXPECT_EQ(sptd.DataBuffer == nullptr, GetParam().length == 0);
}

TEST_P(CommandBlockTest, ReachesTheAspiPathWithExactBytesFlagsAndLength) {
  testing::HostFixture f;
  f.UseAspi();
  f.host.AddAspiDrive(0, 1, 0, {});
  TAtapi& atapi = f.Start();
  f.host.ForgetCalls();
  std::vector<std::uint8_t> buffer(65536, 0);

  GetParam().send(atapi, buffer.data());

  ASSERT_EQ(f.host.AspiCalls().size(), 1u);
  const auto& srb = f.host.AspiCalls()[0].exec;
  // Each command goes as an execute request (command code 2) carrying the same twelve bytes as on
  // the pass-through path.
  EXPECT_EQ(srb.SRB_Cmd, 2);
  EXPECT_EQ(srb.SRB_CDBLen, 12);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(srb.CDBByte[i], GetParam().bytes[i]) << "byte " << i;
  }
  for (int i = 12; i < 16; ++i) EXPECT_EQ(srb.CDBByte[i], 0) << "byte " << i;
  EXPECT_EQ(srb.SRB_BufLen, GetParam().length);
  // The flags carry the case's direction with 0x40 added, whatever the direction is.
  EXPECT_EQ(srb.SRB_Flags, 0x40 | GetParam().direction);
}

INSTANTIATE_TEST_SUITE_P(AllCommands, CommandBlockTest, ::testing::ValuesIn(Cases()),
                         testing::RowName());

}  // namespace
}  // namespace rendalo
