// The virtual drive answers the maker's vendor commands as a drive would: segments are
// staged and committed by a checksummed trigger, the drive reboots into the new firmware,
// quirky drives refuse triggers the way real ones do, reads follow the drive's dialect,
// and no command block reaches outside the firmware memory or the host's buffer.
#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "drive/command_set.h"
#include "sim/virtual_drive.h"
#include "tests/support/table_rows.h"

namespace rendalo::sim {
namespace {

namespace cmd = drive::cdb;
using Bytes = std::vector<std::uint8_t>;

// Direction values passed to Execute: 8 for data in from the drive, 16 for data out to it.
constexpr std::uint8_t kIn = 8, kOut = 16;
constexpr std::size_t kRegion = VirtualDrive::kRegionSize;
// Index of the drive's own area in the flat firmware memory. The combo test reads the same bytes
// with a chunk read of region 1 at E000h.
constexpr std::size_t kPrivateAt = VirtualDrive::kPrivateRegion * kRegion + VirtualDrive::kPrivateOffset;

// All zeros. SenseOf returns this when a result carries no sense, so a good answer compares equal
// to it.
constexpr Sense kReady{};
constexpr Sense kBecomingReady{2, 0x04, 0x01};
constexpr Sense kNoMedium{2, 0x3A, 0x00};
constexpr Sense kPowerOnReset{6, 0x29, 0x00};
constexpr Sense kInvalidOpcode{5, 0x20, 0x00};
constexpr Sense kInvalidField{5, 0x24, 0x00};
constexpr Sense kParameterLengthError{5, 0x1A, 0x00};
constexpr Sense kInvalidParameter{5, 0x26, 0x00};


// Takes the key, ASC and ASCQ from fixed-format sense bytes 2, 12 and 13.
Sense SenseOf(const VirtualDrive::Result& r) {
  return r.has_sense ? Sense{r.sense[2], r.sense[12], r.sense[13]} : kReady;
}

// A new firmware of eight segments as the updater sends it: segment 1 shorter than E000h
// (so the drive's own area lies beyond it), one segment of odd length, and an INQUIRY
// template in segment 0 with revision "2.00" and code 'W' 'B'.
struct NewFirmware {
  Bytes image;  // 8 x 64 KiB, zero beyond each segment's length
  // Segment 4's FFFEh and segment 2's F000h are the longest. Segment 7's 2345h is the odd length,
  // which makes the last 256-byte read of it a partial one.
  std::array<std::uint16_t, 8> lengths{0xC000, 0x9000, 0xF000, 0x8000, 0xFFFE, 0x4000, 0x0100, 0x2345};
  std::uint16_t checksum = 0;

  // Each segment is filled with a pattern mixing offset and segment number. The INQUIRY template
  // is then placed at 800h of segment 0. The checksum is summed only after that, so the template's
  // 40 bytes count toward it.
  NewFirmware() : image(VirtualDrive::kRegions * kRegion, 0) {
    std::uint32_t sum = 0;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      for (std::size_t i = 0; i < lengths[s]; ++i) {
        auto byte = static_cast<std::uint8_t>(i * 13 + s * 29 + (i >> 7));
        if (byte == 0x05) byte = 0x06;  // no stray INQUIRY template
        image[s * kRegion + i] = byte;
      }
    }
    DriveConfig identity;
    identity.revision = "2.00";
    identity.inquiry_byte39 = 'B';
    identity.additional_length = 0x5B;
    const Bytes inquiry = MakeInquiryData(identity);
    std::copy_n(inquiry.begin(), 40, image.begin() + 0x0800);
    // Bytes are added into a 32-bit total so that no byte sum wraps early. Only each segment's
    // first `lengths[s]` bytes count, and the low 16 bits become the checksum.
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      sum = std::accumulate(image.begin() + s * kRegion, image.begin() + s * kRegion + lengths[s], sum);
    }
    checksum = static_cast<std::uint16_t>(sum);
  }
  // Pads with zeros past the segment's length. For example, Segment(1, F000h) copies 9000h bytes
  // and zeros the remaining 6000h, and zeros leave a byte sum unchanged.
  Bytes Segment(std::size_t s, std::size_t length) const {
    Bytes out(length, 0);
    std::copy_n(image.begin() + s * kRegion, std::min<std::size_t>(length, lengths[s]), out.begin());
    return out;
  }
  // The 16-bit byte sum of one segment. Taking it off the checksum leaves the sum of the other
  // seven segments.
  std::uint16_t SumOf(std::size_t s) const {
    return static_cast<std::uint16_t>(
        std::accumulate(image.begin() + s * kRegion, image.begin() + s * kRegion + lengths[s], 0u));
  }
};

// A drive with a disc in (ready when idle), its clock, and the commands an updater sends.
struct Rig {
  // clock is declared before drive, so it is built first and the drive's constructor receives a
  // live clock.
  explicit Rig(DriveConfig config = WithDisc()) : drive(config, clock) {}
  static DriveConfig WithDisc() {
    DriveConfig config;
    config.tray = Tray::kClosedWithDisc;
    return config;
  }

  // The bytes are kept in `sent`, so they stay alive through the call and a case can inspect them
  // afterwards. An empty vector is passed as a null buffer of length 0.
  VirtualDrive::Result Send(const Cdb& cdb, Bytes bytes) {
    sent = std::move(bytes);
    return drive.Execute(cdb, sent.empty() ? nullptr : sent.data(),
                         static_cast<std::uint32_t>(sent.size()), kOut);
  }
  // Prefilled with EEh, so any zero seen afterwards was written by the drive rather than left
  // over.
  VirtualDrive::Result Receive(const Cdb& cdb, std::uint32_t length) {
    received.assign(length, 0xEE);
    return drive.Execute(cdb, received.data(), length, kIn);
  }
  Sense Tur() { return SenseOf(drive.Execute(cmd::TestUnitReady(), nullptr, 0, 0)); }

  // Stages segment s with mode 5 and block number s. A length of 0 means the segment's full
  // length, and a longer length is zero-padded by Segment.
  VirtualDrive::Result Stage(const NewFirmware& fw, std::size_t s, std::size_t length = 0) {
    const std::size_t n = length ? length : fw.lengths[s];
    return Send(cmd::WriteFirmwareBlock(5, static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(n), 0),
                fw.Segment(s, n));
  }
  // Returns void because gtest's ASSERT only works in void functions. A failure ends StageAll, not
  // the calling test.
  void StageAll(const NewFirmware& fw) {
    for (std::size_t s = 0; s < 8; ++s) ASSERT_EQ(Stage(fw, s).status, 0) << "segment " << s;
  }
  // The trigger carries 128 bytes, the start of the last segment sent.
  VirtualDrive::Result Trigger(std::uint32_t mode, std::uint32_t code, std::uint32_t param) {
    // Across the tests, codes E8h and F8h with mode 4 or 5 commit eight segments, E1h commits one,
    // and E0h, E9h and FFh are refused, matching the test names that read the low four bits as a
    // segment count.
    return Send(cmd::WriteFirmwareBlock(mode, code, 0x80, param), Bytes(128, 0x5C));
  }

  VirtualClock clock;
  VirtualDrive drive;
  Bytes sent, received;
};

// Copies the drive's firmware memory so it can be compared later.
Bytes Memory(const VirtualDrive& drive) {
  return Bytes(drive.FirmwareMemory().begin(), drive.FirmwareMemory().end());
}

TEST(VirtualDriveFlash, CommitsStagedFirmwareOnAMatchingTriggerAndRebootsIntoIt) {
  const NewFirmware fw;
  struct Trigger {
    std::uint32_t mode, code;
  };
  // Three trigger forms that all commit: mode 4 or 5 with code E8h, and mode 5 with F8h.
  for (const Trigger t : {Trigger{4, 0xE8}, Trigger{5, 0xE8}, Trigger{5, 0xF8}}) {
    SCOPED_TRACE(::testing::Message() << "mode " << t.mode << " code " << std::hex << t.code);
    Rig rig;
    const Bytes old = Memory(rig.drive);
    rig.StageAll(fw);
    EXPECT_EQ(Memory(rig.drive), old) << "staging alone writes nothing";

    const auto trigger = rig.Trigger(t.mode, t.code, fw.checksum);
    ASSERT_EQ(trigger.status, 0);
    EXPECT_EQ(rig.drive.Commits(), 1);
    EXPECT_EQ(rig.drive.RefusedTriggers(), 0);

    // Rebooting: not ready to everything but identity, for exactly the reboot time.
    EXPECT_EQ(rig.Tur(), kBecomingReady);
    EXPECT_EQ(SenseOf(rig.Receive(cmd::ReadFirmwareChunk(0, 0), 256)), kBecomingReady);
    rig.clock.Pause(rig.drive.Config().reboot_ms - 1);
    EXPECT_EQ(rig.Tur(), kBecomingReady);
    rig.clock.Pause(1);
    EXPECT_EQ(rig.Tur(), kPowerOnReset);
    EXPECT_EQ(rig.Tur(), kReady);

    // Vendor and product stay the same, while the revision at bytes 32 to 35 and byte 39 come from
    // the template committed in segment 0.
    ASSERT_EQ(rig.Receive(cmd::Inquiry(), 50).status, 0);
    EXPECT_EQ(std::string(rig.received.begin() + 8, rig.received.begin() + 36),
              "VELK    QZT-0108A       2.00");
    EXPECT_EQ(rig.received[39], 'B');
    EXPECT_EQ(rig.drive.IdentityText(), "VELK    QZT-0108A       ");
    EXPECT_EQ(rig.drive.Config().revision, "2.00");

    // Memory is the new firmware, except the drive's own bytes, which it kept.
    Bytes expected = fw.image;
    // The expected memory is the new image with the drive's own bytes put back from the old
    // memory.
    std::copy_n(old.begin() + kPrivateAt, VirtualDrive::kPrivateSize, expected.begin() + kPrivateAt);
    EXPECT_EQ(Memory(rig.drive), expected);
    EXPECT_EQ(rig.drive.FirmwareSum(fw.lengths), fw.checksum);
    // Only SetRecordOutData(true) makes the drive keep the data of out commands.
    EXPECT_TRUE(rig.drive.Commands().back().data.empty()) << "recording is off by default";
  }
}

// Reads every segment back in 256-byte chunks and sums only the bytes inside each length. For
// segment 7 (2345h) the last read at 2300h counts 45h bytes, and for segment 4 (FFFEh) the last at
// FF00h counts FEh. The total matches because segment 1's length of 9000h keeps the retained own
// bytes outside every summed range.
TEST(VirtualDriveFlash, ReadBackAfterTheRebootSumsToTheChecksum) {
  const NewFirmware fw;
  Rig rig;
  rig.StageAll(fw);
  ASSERT_EQ(rig.Trigger(4, 0xE8, fw.checksum).status, 0);
  rig.clock.Pause(rig.drive.Config().reboot_ms);
  ASSERT_EQ(rig.Tur(), kPowerOnReset);
  std::uint32_t sum = 0;
  for (std::uint32_t s = 0; s < 8; ++s) {
    for (std::uint32_t offset = 0; offset < fw.lengths[s]; offset += 256) {
      ASSERT_EQ(rig.Receive(cmd::ReadFirmwareChunk(s, offset), 256).status, 0);
      const std::uint32_t take = std::min<std::uint32_t>(256, fw.lengths[s] - offset);
      sum = std::accumulate(rig.received.begin(), rig.received.begin() + take, sum);
    }
  }
  EXPECT_EQ(static_cast<std::uint16_t>(sum), fw.checksum);
}

// Drives reuse the buffers of drives destroyed before them: nothing of those may show.
TEST(VirtualDriveFlash, ADriveMadeAfterAnotherStartsAsNewWhateverTheOtherLeft) {
  const NewFirmware fw;
  Bytes old_firmware;
  {
    Rig first;
    old_firmware = Memory(first.drive);
    first.StageAll(fw);
    ASSERT_EQ(first.Trigger(4, 0xE8, fw.checksum).status, 0);
    ASSERT_NE(Memory(first.drive), old_firmware);
    first.clock.Pause(first.drive.Config().reboot_ms);
    ASSERT_EQ(first.Tur(), kPowerOnReset);
    first.StageAll(fw);  // staged again, never triggered: left behind in full
  }
  Rig second;
  // The second drive starts with the first drive's original firmware, not with what the first one
  // committed.
  EXPECT_EQ(Memory(second.drive), old_firmware);
  // One short segment staged: the trigger's sum holds exactly its bytes, none left over.
  const std::size_t length = 0x100;
  ASSERT_EQ(second.Stage(fw, 0, length).status, 0);
  const Bytes segment = fw.Segment(0, length);
  const auto sum = static_cast<std::uint16_t>(std::accumulate(segment.begin(), segment.end(), 0u));
  EXPECT_EQ(second.Trigger(4, 0xE1, sum).status, 0);
  EXPECT_EQ(second.drive.Commits(), 1);
}

// `send` performs a case's steps and returns the result of its last command.
struct RefusalCase {
  std::string name;
  std::function<VirtualDrive::Result(Rig&, const NewFirmware&)> send;  // the last result
  Sense sense;
};

class RefusedWriteBlock : public ::testing::TestWithParam<RefusalCase> {};

// A refused write leaves no commit, the old memory and identity, and a ready drive that is not
// rebooting.
TEST_P(RefusedWriteBlock, LeavesTheOldFirmwareAndTheDriveReady) {
  const NewFirmware fw;
  Rig rig;
  const Bytes old = Memory(rig.drive);
  const std::string identity = rig.drive.IdentityText();
  const auto result = GetParam().send(rig, fw);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(SenseOf(result), GetParam().sense);
  EXPECT_EQ(rig.drive.Commits(), 0);
  EXPECT_EQ(Memory(rig.drive), old);
  EXPECT_EQ(rig.drive.IdentityText(), identity);
  EXPECT_EQ(rig.Tur(), kReady);
}

INSTANTIATE_TEST_SUITE_P(
    VirtualDriveFlash, RefusedWriteBlock,
    ::testing::Values(
        RefusalCase{"ChecksumOffByOne",
                    [](Rig& rig, const NewFirmware& fw) {
                      rig.StageAll(fw);
                      return rig.Trigger(4, 0xE8, fw.checksum + 1u);
                    },
                    kInvalidParameter},
        RefusalCase{"SegmentNeverSentEvenWhenTheSumFits",
                    [](Rig& rig, const NewFirmware& fw) {
                      // Segment 5 is never sent, and its sum is taken off the checksum. The
                      // trigger's sum therefore matches the seven segments actually staged, and
                      // the refusal can come only from the missing segment.
                      for (std::size_t s = 0; s < 8; ++s) {
                        if (s != 5) rig.Stage(fw, s);
                      }
                      return rig.Trigger(4, 0xE8, static_cast<std::uint16_t>(fw.checksum - fw.SumOf(5)));
                    },
                    kInvalidParameter},
        RefusalCase{"StagingWithModeFour",
                    [](Rig& rig, const NewFirmware& fw) {
                      // Mode 4 is accepted only for triggers; staging uses mode 5.
                      return rig.Send(cmd::WriteFirmwareBlock(4, 0, 0x100, 0), fw.Segment(0, 0x100));
                    },
                    kInvalidField},
        RefusalCase{"StagingBlockEight",
                    [](Rig& rig, const NewFirmware& fw) {
                      // Only blocks 0 to 7 can be staged.
                      return rig.Send(cmd::WriteFirmwareBlock(5, 8, 0x100, 0), fw.Segment(0, 0x100));
                    },
                    kInvalidField},
        RefusalCase{"TriggerOf127Bytes",
                    [](Rig& rig, const NewFirmware& fw) {
                      rig.StageAll(fw);
                      // A trigger that announces and sends 127 bytes is refused; triggers carry
                      // 128 bytes.
                      return rig.Send(cmd::WriteFirmwareBlock(4, 0xE8, 127, fw.checksum), Bytes(127, 0));
                    },
                    kInvalidField},
        RefusalCase{"TriggerWithModeSix",
                    [](Rig& rig, const NewFirmware& fw) {
                      rig.StageAll(fw);
                      return rig.Trigger(6, 0xE8, fw.checksum);
                    },
                    kInvalidField},
        RefusalCase{"TriggerForNoSegment",
                    [](Rig& rig, const NewFirmware& fw) {
                      rig.StageAll(fw);
                      return rig.Trigger(4, 0xE0, 0);
                    },
                    kInvalidField},
        RefusalCase{"TriggerForNineSegments",
                    [](Rig& rig, const NewFirmware& fw) {
                      rig.StageAll(fw);
                      return rig.Trigger(4, 0xE9, fw.checksum);
                    },
                    kInvalidField},
        RefusalCase{"BlockAnnouncingMoreBytesThanSent",
                    [](Rig& rig, const NewFirmware& fw) {
                      // The block announces 1000h bytes but the host gives only 800h, which the
                      // drive answers with a parameter length error instead of reading past the
                      // host's bytes.
                      rig.sent = fw.Segment(0, 0x800);
                      return rig.drive.Execute(cmd::WriteFirmwareBlock(5, 0, 0x1000, 0), rig.sent.data(),
                                               0x800, kOut);
                    },
                    kParameterLengthError}),
    testing::RowName());


// A combo drive gets segment 1 padded to 61440 bytes, with the 16 bytes the updater read
// from region 1 at E000h sent back in place. The drive keeps its own bytes whatever
// arrives there, and leaves them out of the trigger's sum.
TEST(VirtualDriveFlash, ComboDriveKeepsItsOwnBytesAndLeavesThemOutOfTheSum) {
  const NewFirmware fw;
  for (const bool send_probe_bytes : {true, false}) {
    SCOPED_TRACE(send_probe_bytes ? "probe bytes sent back" : "other bytes sent");
    DriveConfig config = Rig::WithDisc();
    config.kind = DriveKind::kCombo;
    Rig rig(config);
    // Recording lets the test compare the exact bytes the drive received for segment 1.
    rig.drive.SetRecordOutData(true);
    const Bytes old = Memory(rig.drive);
    const Bytes own(old.begin() + kPrivateAt, old.begin() + kPrivateAt + 16);
    // None of the own bytes is zero, so they cannot be confused with the zero padding that
    // Segment(1, F000h) puts at E000h.
    ASSERT_TRUE(std::none_of(own.begin(), own.end(), [](std::uint8_t b) { return b == 0; }));

    // A chunk read at region 1, E000h returns the drive's own bytes, as an updater would read them
    // before writing.
    ASSERT_EQ(rig.Receive(cmd::ReadFirmwareChunk(1, 0xE000), 256).status, 0);
    EXPECT_TRUE(std::equal(own.begin(), own.end(), rig.received.begin()));

    // Segment 0 is sent as FFFEh bytes, zero-padded past its C000h, and the padding adds nothing
    // to the sum. Segments 2 and 4 go at exactly their lengths, and the rest padded to FFFEh.
    ASSERT_EQ(rig.Stage(fw, 0, 0xFFFE).status, 0);
    Bytes segment1 = fw.Segment(1, 0xF000);
    if (send_probe_bytes) {
      std::copy_n(rig.received.begin(), 16, segment1.begin() + 0xE000);
    } else {
      std::fill_n(segment1.begin() + 0xE000, 16, 0xFF);
    }
    ASSERT_EQ(rig.Send(cmd::WriteFirmwareBlock(5, 1, 0xF000, 0), segment1).status, 0);
    EXPECT_EQ(rig.drive.Commands().back().data, segment1);
    ASSERT_EQ(rig.Stage(fw, 2, 0xF000).status, 0);
    for (std::size_t s = 3; s < 8; ++s) ASSERT_EQ(rig.Stage(fw, s, 0xFFFE).status, 0);

    // The trigger's checksum ignores the 16 bytes at E000h. It holds in both variants only if the
    // drive leaves whatever arrived there out of the sum.
    ASSERT_EQ(rig.Trigger(5, 0xE8, fw.checksum).status, 0);
    EXPECT_EQ(rig.drive.Commits(), 1);
    const Bytes now = Memory(rig.drive);
    EXPECT_TRUE(std::equal(own.begin(), own.end(), now.begin() + kPrivateAt));
    EXPECT_EQ(rig.drive.FirmwareSum(fw.lengths), fw.checksum);
  }
}

// One trigger's code and the sense it should be answered with.
struct QuirkStep {
  std::uint32_t code;
  Sense answer;
};
struct QuirkCase {
  std::string name;
  TriggerQuirk quirk;
  std::vector<QuirkStep> triggers;  // the last one commits
  Sense while_rebooting;
  Sense after_reboot;  // first answer once the reboot time has passed
  bool ready_at_last;
};

class TriggerQuirks : public ::testing::TestWithParam<QuirkCase> {};

// All segments are staged once, and then every trigger carries the same correct checksum. Only the
// last trigger commits, and each one before it is counted as refused while the drive stays idle.
TEST_P(TriggerQuirks, RefuseCommitAndComeBackAsTheDriveWould) {
  const QuirkCase& c = GetParam();
  const NewFirmware fw;
  DriveConfig config = Rig::WithDisc();
  config.trigger_quirk = c.quirk;
  Rig rig(config);
  const Bytes old = Memory(rig.drive);
  rig.StageAll(fw);
  for (std::size_t i = 0; i < c.triggers.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "trigger " << i + 1);
    const bool last = i + 1 == c.triggers.size();
    const auto result = rig.Trigger(5, c.triggers[i].code, fw.checksum);
    EXPECT_EQ(SenseOf(result), c.triggers[i].answer);
    EXPECT_EQ(rig.drive.Commits(), last ? 1 : 0);
    if (!last) {
      EXPECT_EQ(Memory(rig.drive), old);
      EXPECT_EQ(rig.Tur(), kReady) << "a refused trigger leaves the drive idle";
    }
  }
  EXPECT_EQ(rig.drive.RefusedTriggers(), static_cast<int>(c.triggers.size()) - 1);
  EXPECT_EQ(rig.drive.FirmwareSum(fw.lengths), fw.checksum);
  EXPECT_EQ(rig.Tur(), c.while_rebooting);
  // Ten minutes pass. A plain drive then gives after_reboot once, and the following TEST UNIT
  // READY shows whether the drive became ready. NeverComesBack stays at 2/04/01 throughout.
  rig.clock.Pause(10 * 60 * 1000);
  EXPECT_EQ(rig.Tur(), c.after_reboot);
  EXPECT_EQ(rig.Tur() == kReady, c.ready_at_last);
}

// The retry quirk refuses the first E8h trigger with an invalid field. Further E8h retries get a
// parameter length error, and only F8h commits. The medium quirk answers 2/3A/00 instead of
// 2/04/01 while rebooting.
INSTANTIATE_TEST_SUITE_P(
    VirtualDriveFlash, TriggerQuirks,
    ::testing::Values(
        QuirkCase{"PlainDrive", TriggerQuirk::kNone, {{0xE8, kReady}}, kBecomingReady, kPowerOnReset, true},
        QuirkCase{"FirstTriggerRefused",
                  TriggerQuirk::kFirstTriggerRefused,
                  {{0xE8, kInvalidField}, {0xE8, kReady}},
                  kBecomingReady,
                  kPowerOnReset,
                  true},
        QuirkCase{"RetryAnsweredWithParameterLengthError",
                  TriggerQuirk::kRetryParameterLengthError,
                  {{0xE8, kInvalidField}, {0xE8, kParameterLengthError}, {0xE8, kParameterLengthError},
                   {0xF8, kReady}},
                  kBecomingReady,
                  kPowerOnReset,
                  true},
        QuirkCase{"MediumNotPresentAfterTrigger",
                  TriggerQuirk::kMediumNotPresentAfterTrigger,
                  {{0xE8, kReady}},
                  kNoMedium,
                  kPowerOnReset,
                  true},
        QuirkCase{"NeverComesBack",
                  TriggerQuirk::kNeverComesBack,
                  {{0xE8, kReady}},
                  kBecomingReady,
                  kBecomingReady,
                  false}),
    testing::RowName());

struct DialectCase {
  std::string name;
  DriveKind kind;
  bool rom_dialect;  // answers 32h/10h and refuses 38h/11h; else the reverse
};

class ReadDialects : public ::testing::TestWithParam<DialectCase> {};

// The same place, region 3 at 1234h, is read in both dialects. Exactly one read must return those
// 256 memory bytes, and the other must be refused as an invalid opcode.
TEST_P(ReadDialects, DriveReadsItsMemoryOnlyInItsOwnDialect) {
  DriveConfig config = Rig::WithDisc();
  config.kind = GetParam().kind;
  Rig rig(config);
  const Bytes memory = Memory(rig.drive);
  const auto expected = memory.begin() + 3 * kRegion + 0x1234;

  const auto rom = rig.Receive(cmd::ReadFirmwareChunkRom(3, 0x1234), 256);
  const Bytes rom_reply = rig.received;
  const auto other = rig.Receive(cmd::ReadFirmwareChunk(3, 0x1234), 256);
  const Bytes other_reply = rig.received;

  // std::tie binds references to the locals, choosing which result must succeed according to the
  // row's dialect.
  const auto& [taken, taken_reply, refused] = GetParam().rom_dialect
                                                  ? std::tie(rom, rom_reply, other)
                                                  : std::tie(other, other_reply, rom);
  ASSERT_EQ(taken.status, 0);
  EXPECT_EQ(taken.transferred, 256u);
  EXPECT_TRUE(std::equal(taken_reply.begin(), taken_reply.end(), expected));
  EXPECT_EQ(SenseOf(refused), kInvalidOpcode);
}

INSTANTIATE_TEST_SUITE_P(VirtualDriveFlash, ReadDialects,
                         ::testing::Values(DialectCase{"DvdRomReader", DriveKind::kDvdRom, true},
                                         DialectCase{"CdRwWriter", DriveKind::kCdRw, false},
                                         DialectCase{"ComboDrive", DriveKind::kCombo, false},
                                         DialectCase{"DvdWriter", DriveKind::kDvdWriter, false}),
                         testing::RowName());

// Region 7 at FF80h has 128 bytes before the end of the last region, which is also the end of
// memory. The drive fills the remaining 128 bytes of the prefilled buffer with zeros. Region 8 is
// past the last region.
TEST(VirtualDriveFlash, ReadNearTheRegionEndPadsWithZerosAndRegionEightIsRefused) {
  Rig rig;
  const Bytes memory = Memory(rig.drive);
  ASSERT_EQ(rig.Receive(cmd::ReadFirmwareChunk(7, 0xFF80), 256).status, 0);
  EXPECT_TRUE(std::equal(rig.received.begin(), rig.received.begin() + 128, memory.end() - 128));
  EXPECT_TRUE(std::all_of(rig.received.begin() + 128, rig.received.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(SenseOf(rig.Receive(cmd::ReadFirmwareChunk(8, 0), 256)), kInvalidField);
}

// With no area descriptor configured, the read is refused. With one, the reply's first nine bytes
// are 55h, DDh, two zero bytes, 2, then 0180h and 012Ch, each high byte first. The rest of the
// 65536 bytes are zero.
TEST(VirtualDriveFlash, AreaDescriptorIsAnsweredOnlyWhenTheDriveHasOne) {
  Rig without;
  EXPECT_EQ(SenseOf(without.Receive(cmd::ReadAreaDescriptor(), 65536)), kInvalidField);

  DriveConfig config = Rig::WithDisc();
  config.region = RegionDescriptor{0x55, 0xDD, 2, 0x0180, 0x012C};
  Rig with(config);
  const auto result = with.Receive(cmd::ReadAreaDescriptor(), 65536);
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.transferred, 65536u);
  EXPECT_EQ(Bytes(with.received.begin(), with.received.begin() + 9),
            (Bytes{0x55, 0xDD, 0, 0, 2, 0x01, 0x80, 0x01, 0x2C}));
  EXPECT_TRUE(std::all_of(with.received.begin() + 9, with.received.end(), [](std::uint8_t b) { return b == 0; }));
}

struct ChunkWriteCase {
  std::string name;
  std::uint32_t region, offset, count;
  Sense answer;
};

class RegionWrites : public ::testing::TestWithParam<ChunkWriteCase> {};

// The bytes count up from 40h. An accepted chunk write lands directly at region × region size +
// offset with no trigger, so Commits stays 0. A refused one changes nothing.
TEST_P(RegionWrites, WriteLandsInPlaceOrIsRefusedWhole) {
  const ChunkWriteCase& c = GetParam();
  Rig rig;
  Bytes expected = Memory(rig.drive);
  Bytes bytes(c.count);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0x40});
  const auto result = rig.Send(cmd::WriteFirmwareChunk(c.region, c.offset, c.count), bytes);
  EXPECT_EQ(SenseOf(result), c.answer);
  if (c.answer == kReady) std::copy(bytes.begin(), bytes.end(), expected.begin() + c.region * kRegion + c.offset);
  EXPECT_EQ(Memory(rig.drive), expected);
  EXPECT_EQ(rig.drive.Commits(), 0);
}

// The bound is the region end. FF80h + 128 ends exactly at 10000h and is taken, while FF81h + 128
// and FFFFh + 255 pass it and are refused. Chunk writes may also reach the drive's own area.
INSTANTIATE_TEST_SUITE_P(
    VirtualDriveFlash, RegionWrites,
    ::testing::Values(ChunkWriteCase{"InsideARegion", 2, 0x0180, 128, kReady},
                    ChunkWriteCase{"EndingAtTheRegionEnd", 7, 0xFF80, 128, kReady},
                    ChunkWriteCase{"LastByteOfARegion", 0, 0xFFFF, 1, kReady},
                    ChunkWriteCase{"IntoTheDrivesOwnArea", 1, 0xE000, 16, kReady},
                    ChunkWriteCase{"OneBytePastTheRegionEnd", 7, 0xFF81, 128, kInvalidField},
                    ChunkWriteCase{"LongestFromTheLastOffset", 0, 0xFFFF, 255, kInvalidField},
                    ChunkWriteCase{"RegionEight", 8, 0, 128, kInvalidField},
                    ChunkWriteCase{"RegionFF", 0xFF, 0, 128, kInvalidField}),
    testing::RowName());

// Offset of the first occurrence of needle in haystack, or -1.
long Find(const Bytes& haystack, const Bytes& needle) {
  // Returns the offset of the first match, or −1 when there is none.
  const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  return it == haystack.end() ? -1 : static_cast<long>(it - haystack.begin());
}

struct WindowCase {
  std::string name;
  WindowMarker marker;
  long odd_at, design_at;
};

class FirmwareWindow : public ::testing::TestWithParam<WindowCase> {};

// Reads a FFFEh-byte window. The configured marker, in UTF-16LE, must sit at the odd offset 1235h,
// and the other marker must be absent.
TEST_P(FirmwareWindow, CarriesTheConfiguredMarkerAtAnOddOffsetAndNoOther) {
  DriveConfig config = Rig::WithDisc();
  config.window_marker = GetParam().marker;
  Rig rig(config);
  const auto result = rig.Receive(cmd::ReadFirmwareWindow(0xFFFE), 0xFFFE);
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.transferred, 0xFFFEu);
  EXPECT_EQ(Find(rig.received, Utf16Le("Dornvex ODD")), GetParam().odd_at);
  EXPECT_EQ(Find(rig.received, Utf16Le("Dornvex Design")), GetParam().design_at);
}

INSTANTIATE_TEST_SUITE_P(
    VirtualDriveFlash, FirmwareWindow,
    ::testing::Values(WindowCase{"NoMarker", WindowMarker::kNone, -1, -1},
                    WindowCase{"OddMarker", WindowMarker::kOdd, 0x1235, -1},
                    WindowCase{"DesignMarker", WindowMarker::kDesign, -1, 0x1235}),
    testing::RowName());

// Set bytes replace the configured marker. The reply is their 100 bytes even though FFFEh were
// asked for.
TEST(VirtualDriveFlash, ExplicitWindowBytesOverrideTheConfiguredMarker) {
  DriveConfig config = Rig::WithDisc();
  config.window_marker = WindowMarker::kDesign;
  Rig rig(config);
  Bytes window(100, 0x11);
  const Bytes odd = Utf16Le("Dornvex ODD");
  std::copy(odd.begin(), odd.end(), window.begin() + 3);
  rig.drive.SetFirmwareWindow(window);
  const auto result = rig.Receive(cmd::ReadFirmwareWindow(0xFFFE), 0xFFFE);
  EXPECT_EQ(result.transferred, 100u);
  EXPECT_EQ(Find(rig.received, odd), 3);
  EXPECT_EQ(Find(rig.received, Utf16Le("Dornvex Design")), -1);
}

TEST(VirtualDriveFlash, PowerLossMidTransferLeavesAPartialFirmwareAndASilentDrive) {
  const NewFirmware fw;
  Rig rig;
  const Bytes old = Memory(rig.drive);
  const std::string identity = rig.drive.IdentityText();
  // Power loss hits the fourth block write (vendor page 38h, function A0h, skip 3), so segments 0
  // to 2 go through and segment 3 is cut off.
  Fault power;
  power.kind = Fault::Kind::kPowerLoss;
  power.match = VendorCommand(0x38, 0xA0);
  power.skip = 3;
  rig.drive.AddFault(power);
  for (std::size_t s = 0; s < 3; ++s) ASSERT_EQ(rig.Stage(fw, s).status, 0);
  EXPECT_EQ(rig.Stage(fw, 3).delivery, VirtualDrive::Delivery::kNotDelivered);

  // After the loss every command, including INQUIRY, goes undelivered.
  for (const Cdb& next : {cmd::TestUnitReady(), cmd::Inquiry(), cmd::ReadFirmwareChunk(0, 0)}) {
    EXPECT_EQ(rig.drive.Execute(next, rig.received.data(), 0, 0).delivery,
              VirtualDrive::Delivery::kNotDelivered);
  }
  EXPECT_TRUE(rig.drive.Gone());
  EXPECT_EQ(rig.drive.Commits(), 0);
  EXPECT_EQ(rig.drive.IdentityText(), identity);

  // Segments 0 to 2 whole (the drive's own bytes kept), the first half of segment 3, and
  // the old firmware from region 4 on.
  Bytes expected = old;
  std::copy_n(fw.image.begin(), 3 * kRegion, expected.begin());
  std::copy_n(old.begin() + kPrivateAt, VirtualDrive::kPrivateSize, expected.begin() + kPrivateAt);
  std::fill_n(expected.begin() + 3 * kRegion, kRegion, 0);
  std::copy_n(fw.image.begin() + 3 * kRegion, fw.lengths[3] / 2, expected.begin() + 3 * kRegion);
  EXPECT_EQ(Memory(rig.drive), expected);
}

TEST(VirtualDriveFlash, SegmentLostToAFaultIsNotStagedSoTheTriggerIsRefused) {
  const NewFirmware fw;
  Rig rig;
  // The third block write, segment 2, is answered 0B/47/00. That segment is therefore not staged,
  // and the trigger is refused even with the full checksum.
  Fault lost;
  lost.kind = Fault::Kind::kSense;
  lost.sense = {0x0B, 0x47, 0x00};  // aborted command, parity error
  lost.match = VendorCommand(0x38, 0xA0);
  lost.skip = 2;
  rig.drive.AddFault(lost);
  for (std::size_t s = 0; s < 8; ++s) {
    EXPECT_EQ(rig.Stage(fw, s).status, s == 2 ? 2 : 0) << "segment " << s;
  }
  EXPECT_EQ(SenseOf(rig.Trigger(4, 0xE8, fw.checksum)), kInvalidParameter);
  EXPECT_EQ(rig.drive.Commits(), 0);
}

// Hostile command blocks: whatever the block says, the drive touches only the bytes the
// host gave (the bytes after them are poisoned for the address sanitizer and checked for
// a canary) and never indexes its memory out of range.
struct HostileCase {
  std::string name;
  Cdb cdb;
  std::uint32_t host_length;
  std::uint8_t direction;
};

class HostileBlocks : public ::testing::TestWithParam<HostileCase> {};

// Both a DVD-ROM and a DVD writer are tried, so every read command in the table reaches the
// dialect that accepts it on one of them. A default region descriptor makes the descriptor read
// answered too.
TEST_P(HostileBlocks, StayWithinTheHostBufferAndTheFirmwareMemory) {
  const HostileCase& c = GetParam();
  for (const DriveKind kind : {DriveKind::kDvdRom, DriveKind::kDvdWriter}) {
    SCOPED_TRACE(kind == DriveKind::kDvdRom ? "DVD-ROM reader" : "DVD writer");
    DriveConfig config = Rig::WithDisc();
    config.kind = kind;
    config.region = RegionDescriptor{};
    Rig rig(config);
    constexpr std::size_t kGuard = 64;
    // The host's bytes are followed by a 64-byte guard of A7h. The guard is poisoned, so
    // AddressSanitizer reports any access to it during Execute.
    Bytes buffer(c.host_length + kGuard, 0xA7);
    ASAN_POISON_MEMORY_REGION(buffer.data() + c.host_length, kGuard);
    const auto result = rig.drive.Execute(c.cdb, c.host_length ? buffer.data() : nullptr,
                                          c.host_length, c.direction);
    // The guard is unpoisoned before the canary check reads it, since that read would itself be
    // reported.
    ASAN_UNPOISON_MEMORY_REGION(buffer.data() + c.host_length, kGuard);
    // Whatever the block, the answer is good or CHECK CONDITION, no more bytes than the host gave
    // are reported as transferred, the memory keeps its size, and nothing is committed.
    EXPECT_TRUE(result.status == 0 || result.status == 2);
    EXPECT_LE(result.transferred, c.host_length);
    EXPECT_TRUE(std::all_of(buffer.end() - kGuard, buffer.end(), [](std::uint8_t b) { return b == 0xA7; }));
    EXPECT_EQ(rig.drive.FirmwareMemory().size(), VirtualDrive::kRegions * kRegion);
    EXPECT_EQ(rig.drive.Commits(), 0);
  }
}

// Builds a 12-byte 5Ah block in the layout of the command-set blocks: page in byte 2, the same
// bytes 3 and 4, the function in byte 5, and six argument bytes after it.
Cdb Vendor(std::uint8_t page, std::uint8_t function, std::array<std::uint8_t, 6> args) {
  return {0x5A, 0, page, 0x56, 0x45, function, args[0], args[1], args[2], args[3], args[4], args[5]};
}

// The cases cover all-ones regions and offsets, reads starting at the last byte, buffers of zero
// to seven bytes, lengths announced larger than the bytes sent, triggers for no bytes or fifteen
// segments, and an unknown function.
INSTANTIATE_TEST_SUITE_P(
    VirtualDriveFlash, HostileBlocks,
    ::testing::Values(
        HostileCase{"ReadAtRegionFFOffsetFFFF", Vendor(0x38, 0x11, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 256, kIn},
        HostileCase{"RomReadAtRegionFFOffsetFFFF", Vendor(0x32, 0x10, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 256, kIn},
        HostileCase{"ReadAtTheLastByteOfTheLastRegion", cmd::ReadFirmwareChunk(7, 0xFFFF), 256, kIn},
        HostileCase{"RomReadAtTheLastByteOfTheLastRegion", cmd::ReadFirmwareChunkRom(7, 0xFFFF), 256, kIn},
        HostileCase{"ReadIntoThreeBytes", cmd::ReadFirmwareChunk(0, 0), 3, kIn},
        HostileCase{"ReadWithoutABuffer", cmd::ReadFirmwareChunkRom(0, 0), 0, kIn},
        HostileCase{"ChunkWriteAtRegionFFOffsetFFFF", Vendor(0x38, 0xA2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 255, kOut},
        HostileCase{"ChunkWriteOfMoreBytesThanSent", cmd::WriteFirmwareChunk(0, 0, 255), 10, kOut},
        HostileCase{"ChunkWriteWithoutABuffer", cmd::WriteFirmwareChunk(7, 0xFF00, 128), 0, kOut},
        HostileCase{"BlockWriteOfMoreBytesThanSent", cmd::WriteFirmwareBlock(5, 7, 0xFFFF, 0), 16, kOut},
        HostileCase{"BlockWriteAllOnes", Vendor(0x38, 0xA0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0xFFFF, kOut},
        HostileCase{"TriggerWithoutItsBytes", cmd::WriteFirmwareBlock(4, 0xE8, 0x80, 0), 0, kOut},
        HostileCase{"TriggerForFifteenSegments", cmd::WriteFirmwareBlock(5, 0xFF, 0x80, 0), 128, kOut},
        HostileCase{"DescriptorIntoFiveBytes", cmd::ReadAreaDescriptor(), 5, kIn},
        HostileCase{"WindowOfFFFFIntoSevenBytes", cmd::ReadFirmwareWindow(0xFFFF), 7, kIn},
        HostileCase{"UnknownVendorFunction", Vendor(0x38, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 256, kIn}),
    testing::RowName());

}  // namespace
}  // namespace rendalo::sim
