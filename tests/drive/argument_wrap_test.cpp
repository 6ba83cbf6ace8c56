// Arguments wider than their field: each command block takes a 16-bit argument modulo
// 65536 and a byte argument modulo 256, and asks for the wrapped length, never for the
// argument as given.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/host_fixture.h"
#include "tests/support/table_rows.h"

namespace rendalo {
namespace {

using drive::TAtapi;

// One case: a call made with arguments too wide for their fields, the twelve command block bytes
// it must produce, and the transfer length that the pass-through block and the drive must both
// see.
struct WrapRow {
  std::string name;
  std::function<std::uint8_t(TAtapi&, std::uint8_t*)> send;
  sim::Cdb bytes;
  std::uint32_t length;  // transfer length the request carries
};

class ArgumentWrap : public ::testing::TestWithParam<WrapRow> {};

// The length is checked twice: once on what TAtapi hands the host, and once on what the drive
// records. A block with correctly wrapped bytes but an unwrapped transfer length therefore still
// fails.
TEST_P(ArgumentWrap, SendsTheWrappedFieldAndAsksForTheWrappedLength) {
  testing::HostFixture f;
  f.host.AddLetterDrive('D', {});
  TAtapi& atapi = f.Start();
  // Discovery sends its own INQUIRY to D, so forgetting the calls here leaves only the command
  // under test.
  f.host.ForgetCalls();
  // The buffer is 0x20000 bytes, so even an unwrapped length such as 0x1FFFE fits in it, and a
  // wrong length shows up as a failed check.
  std::vector<std::uint8_t> buffer(0x20000, 0);

  GetParam().send(atapi, buffer.data());

  ASSERT_EQ(f.host.PassThroughCalls().size(), 1u);
  const auto& sptd = f.host.PassThroughCalls()[0].block.sptd;
  for (int i = 0; i < 12; ++i) EXPECT_EQ(sptd.Cdb[i], GetParam().bytes[i]) << "byte " << i;
  EXPECT_EQ(sptd.DataTransferLength, GetParam().length);
  const auto& drive_saw = f.host.LetterDrive('D')->Commands();
  ASSERT_EQ(drive_saw.size(), 1u);
  EXPECT_EQ(drive_saw[0].length, GetParam().length);
}

// Worked rows: a length of 0x10008 wraps to 0x0008, which appears in bytes 7–8 and as length 8; a
// class of 0x110 wraps to 0x10 in byte 4. In WriteFirmwareChunk(2, 0x0180, 0x180) the byte length
// 0x180 wraps to 0x80, so byte 11 and the transfer length both give 128. Region 0x103 and offset
// 0x1FF80 become 0x03 and 0xFF80. The two chunk reads ask for 256 bytes whatever their region and
// offset wrap to.
INSTANTIATE_TEST_SUITE_P(
    Commands, ArgumentWrap,
    ::testing::Values(
        WrapRow{"GetEventStatusLengthPast16Bits",
                [](TAtapi& a, std::uint8_t* b) { return a.GetEventStatus(b, 0x10, 0x10008); },
                {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0x00, 0x08, 0, 0, 0}, 8},
        WrapRow{"GetEventStatusClassPast8Bits",
                [](TAtapi& a, std::uint8_t* b) { return a.GetEventStatus(b, 0x110, 8); },
                {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0x00, 0x08, 0, 0, 0}, 8},
        WrapRow{"GetEventStatusLengthOf65536IsZero",
                [](TAtapi& a, std::uint8_t* b) { return a.GetEventStatus(b, 0x10, 0x10000); },
                {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0x00, 0x00, 0, 0, 0}, 0},
        WrapRow{"FirmwareWindowLengthPast16Bits",
                [](TAtapi& a, std::uint8_t* b) { return a.ReadFirmwareWindow(b, 0x1FFFE); },
                {0x5A, 0, 0x33, 0x56, 0x45, 0x10, 0, 0, 0xFF, 0xFE, 0, 0}, 65534},
        WrapRow{"FirmwareWindowLengthOf65536IsZero",
                [](TAtapi& a, std::uint8_t* b) { return a.ReadFirmwareWindow(b, 0x10000); },
                {0x5A, 0, 0x33, 0x56, 0x45, 0x10, 0, 0, 0x00, 0x00, 0, 0}, 0},
        WrapRow{"RegionChunkWriteLengthPast8Bits",
                [](TAtapi& a, std::uint8_t* b) { return a.WriteFirmwareChunk(b, 2, 0x0180, 0x180); },
                {0x5A, 0, 0x38, 0x56, 0x45, 0xA2, 0, 0x02, 0x01, 0x80, 0, 0x80}, 128},
        WrapRow{"RegionChunkWriteRegionAndOffsetWrap",
                [](TAtapi& a, std::uint8_t* b) { return a.WriteFirmwareChunk(b, 0x103, 0x1FF80, 128); },
                {0x5A, 0, 0x38, 0x56, 0x45, 0xA2, 0, 0x03, 0xFF, 0x80, 0, 0x80}, 128},
        WrapRow{"RegionChunkWriteLengthOf256IsZero",
                [](TAtapi& a, std::uint8_t* b) { return a.WriteFirmwareChunk(b, 2, 0x0100, 0x100); },
                {0x5A, 0, 0x38, 0x56, 0x45, 0xA2, 0, 0x02, 0x01, 0x00, 0, 0x00}, 0},
        WrapRow{"ChunkReadOffsetAndRegionWrap",
                [](TAtapi& a, std::uint8_t* b) { return a.ReadFirmwareChunk(b, 0x101, 0x1E0F0); },
                {0x5A, 0, 0x38, 0x56, 0x45, 0x11, 0xE0, 0xF0, 0, 0x01, 0, 0}, 256},
        WrapRow{"RomChunkReadOffsetAndRegionWrap",
                [](TAtapi& a, std::uint8_t* b) { return a.ReadFirmwareChunkRom(b, 0x107, 0x2FF00); },
                {0x5A, 0, 0x32, 0x56, 0x45, 0x10, 0xFF, 0x00, 0x07, 0, 0, 0}, 256}),
    [](const auto& tc) { return tc.param.name; });

}  // namespace
}  // namespace rendalo
