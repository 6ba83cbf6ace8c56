// vokpack: the containers it builds read back as the updater reads them, and every input
// a build must not carry is refused with one line naming the file and the fault.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "image/container.h"
#include "image/descramble.h"
#include "image/identity_scan.h"
#include "tests/support/table_rows.h"
#include "tests/tools/tool_runner.h"

namespace rendalo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::kFixtureKey;
using testing::kKeyArgs;
using testing::PlainSegment;
using testing::RunTool;
using testing::ScratchDir;
using testing::SegmentWithTemplate;
using testing::WriteBytes;

// Packs three segments of 4000, 65535 and 17 bytes, 65535 being the largest size vokpack accepts.
// It then reads the container back as the updater would: header fields, each stored segment
// descrambled to its input, the checksum and the identity.
TEST(Vokpack, BuildsAContainerThatDescramblesToTheSegments) {
  ScratchDir dir;
  const std::vector<Bytes> segments = {SegmentWithTemplate(4000), PlainSegment(65535, 1), PlainSegment(17, 2)};
  std::string files;
  // File names are appended in index order, and that order on the command line is the segment
  // order checked below.
  for (std::size_t i = 0; i < segments.size(); ++i) {
    WriteBytes(dir / ("seg" + std::to_string(i) + ".bin"), segments[i]);
    files += " seg" + std::to_string(i) + ".bin";
  }
  const auto run = RunTool(dir, "vokpack", kKeyArgs + " -o out.vok" + files);
  ASSERT_EQ(run.status, 0) << run;

  const Bytes container = testing::ReadBytes(dir / "out.vok");
  // The container always has kContainerSize bytes, however little firmware it holds.
  ASSERT_EQ(container.size(), image::kContainerSize);
  ASSERT_TRUE(image::CarriesUsableFirmware(container.data()));
  const auto header = image::ReadHeader(container.data());
  // With no --container-type given, the header carries Scrambled 1 and ContainerType 0x20.
  EXPECT_EQ(header.Scrambled, 1);
  EXPECT_EQ(header.ContainerType, 0x20);
  EXPECT_EQ(header.SegmentCount, 3);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(header.SegmentLength[i], segments[i].size());
    const auto stored = image::SegmentBytes(container.data(), header, i);
    Bytes firmware(stored.begin(), stored.end());
    // The stored bytes must differ from the input, so a container that kept the firmware
    // unscrambled fails here.
    EXPECT_NE(firmware, segments[i]);
    // Descrambles a copy in place with the fixture key; the container itself is not changed.
    image::Descramble(firmware.data(), firmware.size(), true, kFixtureKey);
    EXPECT_EQ(firmware, segments[i]);
    // Accumulating into uint64_t covers every segment without overflow (69552 bytes × 255 =
    // 17735760); the header is then compared with the low 16 bits.
    sum = std::accumulate(segments[i].begin(), segments[i].end(), sum);
  }
  EXPECT_EQ(header.Checksum, static_cast<std::uint16_t>(sum & 0xFFFF));
  // The identity is found by scanning the descrambled first segment; SegmentWithTemplate's default
  // product yields the QZT-0108A identity.
  EXPECT_EQ(image::ScanContainerIdentity(container.data(), header, kFixtureKey).Identity,
            "VELK    QZT-0108A       1.10");
}

// The same bytes are given as two files and as one raw file cut by --lengths 1000,3000; the two
// containers must be byte-for-byte equal, and the chosen type 16 must be stored at
// kContainerTypeOffset.
TEST(Vokpack, RawImageCutAtItsLengthsGivesTheSameContainer) {
  ScratchDir dir;
  const Bytes seg0 = SegmentWithTemplate(1000);
  const Bytes seg1 = PlainSegment(3000, 5);
  WriteBytes(dir / "seg0.bin", seg0);
  WriteBytes(dir / "seg1.bin", seg1);
  Bytes raw = seg0;
  raw.insert(raw.end(), seg1.begin(), seg1.end());
  WriteBytes(dir / "fw.bin", raw);

  ASSERT_EQ(RunTool(dir, "vokpack", kKeyArgs + " --container-type 16 -o a.vok seg0.bin seg1.bin").status, 0);
  const auto run = RunTool(dir, "vokpack", kKeyArgs + " --container-type 16 -o b.vok --raw fw.bin --lengths 1000,3000");
  ASSERT_EQ(run.status, 0) << run;
  const Bytes a = testing::ReadBytes(dir / "a.vok");
  EXPECT_EQ(a, testing::ReadBytes(dir / "b.vok"));
  EXPECT_EQ(a[image::kContainerTypeOffset], 16);
}

TEST(Vokpack, StoresTheChosenFirstByte) {
  ScratchDir dir;
  WriteBytes(dir / "seg0.bin", SegmentWithTemplate(200));
  ASSERT_EQ(RunTool(dir, "vokpack", kKeyArgs + " --stored-first 0x42 -o out.vok seg0.bin").status, 0);
  // The value from --stored-first must land at kHeaderSize, the first byte after the header.
  EXPECT_EQ(testing::ReadBytes(dir / "out.vok")[image::kHeaderSize], 0x42);
}

// `status` is the expected exit code: 1 for a fault in the input, 2 for a bad or missing
// command-line argument.
struct RefusalCase {
  std::string name;
  std::function<void(const ScratchDir&)> files;
  std::string args;
  int status;
  std::string message;  // the whole first line of stderr
};

class VokpackRefuses : public ::testing::TestWithParam<RefusalCase> {};

// Every row gets -o out.vok, and whatever the fault, no out.vok may exist afterwards.
TEST_P(VokpackRefuses, WithOneLineNamingTheFileAndTheFault) {
  ScratchDir dir;
  GetParam().files(dir);
  const auto run = RunTool(dir, "vokpack", kKeyArgs + " -o out.vok " + GetParam().args);
  EXPECT_EQ(run.status, GetParam().status) << run;
  // Only stderr's first line is compared; a status-2 row may print more lines, while a status-1
  // row must print exactly one.
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')), GetParam().message);
  if (GetParam().status == 1) {
    EXPECT_EQ(testing::Lines(run.err), 1) << run;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.vok"));
}

// Writes a valid 2000-byte first segment, so a row can break a later input without tripping the
// segment-0 template check.
void GoodSegment0(const ScratchDir& dir) { WriteBytes(dir / "seg0.bin", SegmentWithTemplate(2000)); }

// The seed-offset messages cite 0x5c, the value kKeyArgs passes. 65536 is one byte over the limit,
// and an empty file fails the first-byte rule. A template found only in segment 1 still counts as
// missing. --seed-offset 300 and an empty segment list exit with 2.
const RefusalCase kRefusals[] = {
    {"SegmentLongerThan65535Bytes",
     [](const ScratchDir& d) { GoodSegment0(d); WriteBytes(d / "seg1.bin", PlainSegment(65536)); },
     "seg0.bin seg1.bin", 1,
     "vokpack: seg1.bin: segment 1 is 65536 bytes; a segment holds at most 65535"},
    {"NineSegments",
     [](const ScratchDir& d) {
       GoodSegment0(d);
       // seg1 to seg8 together with seg0 give nine files, one more than a container holds.
       for (int i = 1; i < 9; ++i) WriteBytes(d / ("seg" + std::to_string(i) + ".bin"), PlainSegment(16));
     },
     "seg0.bin seg1.bin seg2.bin seg3.bin seg4.bin seg5.bin seg6.bin seg7.bin seg8.bin", 1,
     "vokpack: 9 segments given (seg8.bin is segment 8); a container holds at most 8"},
    {"SegmentNotBeginningWithTheSeedOffset",
     [](const ScratchDir& d) {
       GoodSegment0(d);
       Bytes bad = PlainSegment(64);
       // 0x5D is one above the seed offset 0x5c, so only the first byte breaks the rule.
       bad[0] = 0x5D;
       WriteBytes(d / "seg1.bin", bad);
     },
     "seg0.bin seg1.bin", 1,
     "vokpack: seg1.bin: segment 1 begins with 0x5d; its first byte must equal --seed-offset, 0x5c"},
    {"EmptySegment",
     [](const ScratchDir& d) { GoodSegment0(d); WriteBytes(d / "seg1.bin", {}); },
     "seg0.bin seg1.bin", 1,
     "vokpack: seg1.bin: segment 1 is empty; its first byte must equal --seed-offset, 0x5c"},
    {"FirmwareWithoutInquiryTemplate",
     [](const ScratchDir& d) { WriteBytes(d / "seg0.bin", PlainSegment(4000)); },
     "seg0.bin", 1,
     "vokpack: seg0.bin: no INQUIRY template (05 80 00 xx 1F or 5B) in segment 0; the updater "
     "could not tell which drives the firmware is for"},
    {"TemplateOnlyInSegmentOne",
     [](const ScratchDir& d) {
       WriteBytes(d / "seg0.bin", PlainSegment(4000));
       WriteBytes(d / "seg1.bin", SegmentWithTemplate(4000));
     },
     "seg0.bin seg1.bin", 1,
     "vokpack: seg0.bin: no INQUIRY template (05 80 00 xx 1F or 5B) in segment 0; the updater "
     "could not tell which drives the firmware is for"},
    {"MissingSegmentFile", GoodSegment0, "seg0.bin missing.bin", 1,
     "vokpack: missing.bin: cannot open: No such file or directory"},
    {"DirectoryGivenAsSegment",
     [](const ScratchDir& d) { GoodSegment0(d); std::filesystem::create_directory(d / "sub"); },
     "seg0.bin sub", 1, "vokpack: sub: cannot read: Is a directory"},
    {"RawImageShorterThanItsLengths",
     [](const ScratchDir& d) { WriteBytes(d / "fw.bin", SegmentWithTemplate(1000)); },
     "--raw fw.bin --lengths 1000,1000", 1,
     "vokpack: fw.bin: 1000 bytes, but the segment lengths add up to 2000"},
    {"RawSegmentNotBeginningWithTheSeedOffset",
     [](const ScratchDir& d) {
       Bytes raw = SegmentWithTemplate(1000);
       // resize pads with zeros, so the second segment, starting at byte 1000, begins with 0x00,
       // and the message locates it by that byte offset.
       raw.resize(1500, 0x00);
       WriteBytes(d / "fw.bin", raw);
     },
     "--raw fw.bin --lengths 1000,500", 1,
     "vokpack: fw.bin at byte 1000: segment 1 begins with 0x00; its first byte must equal --seed-offset, 0x5c"},
    {"SeedOffsetOutOfRange", GoodSegment0, "--seed-offset 300 seg0.bin", 2,
     "vokpack: --seed-offset: \"300\" is not a number from 0 to 255"},
    {"NoSegment", [](const ScratchDir&) {}, "", 2, "vokpack: no segment given"},
};

INSTANTIATE_TEST_SUITE_P(Input, VokpackRefuses, ::testing::ValuesIn(kRefusals),
                         testing::RowName());

// The directory part of the output path does not exist: status 1 and the whole of stderr must
// match.
TEST(Vokpack, RefusesAnOutputItCannotWrite) {
  ScratchDir dir;
  GoodSegment0(dir);
  const auto run = RunTool(dir, "vokpack", kKeyArgs + " -o no/such/dir/out.vok seg0.bin");
  EXPECT_EQ(run.status, 1) << run;
  EXPECT_EQ(run.err, "vokpack: no/such/dir/out.vok: cannot write: No such file or directory\n");
}

// The files in a scratch directory, the runs' own stdout.txt and stderr.txt left out.
std::set<std::string> Listing(const ScratchDir& dir) {
  std::set<std::string> names;
  // The walk is recursive, so files inside a subdirectory appear as relative paths such as
  // "out.vok/kept.bin" and are compared too.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
    const std::string name = std::filesystem::relative(entry.path(), dir.Path()).string();
    if (name != "stdout.txt" && name != "stderr.txt") names.insert(name);
  }
  return names;
}

// Lets this process and the tools it starts write files of at most `bytes` bytes; a write
// beyond fails with EFBIG (the signal that would end the process is ignored).
class FileSizeLimit {
 public:
  // Only the soft limit is lowered; the saved limit is restored later. RLIMIT_FSIZE is inherited
  // by child processes. Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of
  // killing vokpack, and an ignored disposition survives exec.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  // Restores both the limit and the handler, so later tests and this test's own reads write
  // without the limit.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = SIG_DFL;
};

// An output vokpack cannot write leaves whatever was under its name as it was, and no
// temporary beside it.
struct FailedOutputCase {
  std::string name;
  std::function<void(const ScratchDir&)> old_output;
  rlim_t file_size_limit;  // 0: none
  std::string message;
};

class VokpackFailedOutput : public ::testing::TestWithParam<FailedOutputCase> {};

// Records the listing and the bytes of every regular file before the run. An unchanged listing
// afterwards means no temporary was left behind, and unchanged bytes mean the old output was
// neither replaced nor truncated.
TEST_P(VokpackFailedOutput, LeavesTheOldOutputAsItWasAndNoTemporary) {
  ScratchDir dir;
  GoodSegment0(dir);
  GetParam().old_output(dir);
  const std::set<std::string> before = Listing(dir);
  std::map<std::string, Bytes> old_bytes;
  for (const std::string& name : before) {
    // Directories are only listed, not read; their contents are checked through the recursive
    // listing.
    if (std::filesystem::is_regular_file(dir / name)) old_bytes[name] = testing::ReadBytes(dir / name);
  }

  testing::ToolRun run;
  if (GetParam().file_size_limit != 0) {
    // The limit lives only inside this block, so it is removed as soon as RunTool returns; both
    // branches run the same command.
    const FileSizeLimit limit(GetParam().file_size_limit);
    run = RunTool(dir, "vokpack", kKeyArgs + " -o out.vok seg0.bin");
  } else {
    run = RunTool(dir, "vokpack", kKeyArgs + " -o out.vok seg0.bin");
  }
  EXPECT_EQ(run.status, 1) << run;
  EXPECT_EQ(run.err, GetParam().message + "\n");
  EXPECT_EQ(Listing(dir), before);
  for (const auto& [name, bytes] : old_bytes) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testing::ReadBytes(dir / name), bytes);
  }
}

// The first row leaves a directory with a file in it under the output name. The second sets a 64
// KiB limit, below the size of a container, over an existing 1000-byte out.vok that must survive
// intact.
const FailedOutputCase kFailedOutputs[] = {
    {"TargetIsADirectoryWithFiles",
     [](const ScratchDir& d) {
       std::filesystem::create_directory(d / "out.vok");
       WriteBytes(d / "out.vok/kept.bin", PlainSegment(100, 3));
     },
     0, "vokpack: out.vok: cannot write: Is a directory"},
    {"FileSizeLimitReachedWhileWriting",
     [](const ScratchDir& d) { WriteBytes(d / "out.vok", PlainSegment(1000, 4)); },
     64 * 1024, "vokpack: out.vok: cannot write: File too large"},
};

INSTANTIATE_TEST_SUITE_P(Output, VokpackFailedOutput, ::testing::ValuesIn(kFailedOutputs),
                         testing::RowName());

// A file under the name another run might use for its temporary is not touched.
TEST(VokpackOutput, LeavesAFileNamedLikeATemporaryAlone) {
  // Files named out.vok.part and out.vok.tmp exist before the run with known bytes; they must keep
  // those bytes while out.vok still comes out valid.
  ScratchDir dir;
  GoodSegment0(dir);
  const Bytes other = PlainSegment(300, 6);
  for (const char* name : {"out.vok.part", "out.vok.tmp"}) WriteBytes(dir / name, other);
  const auto run = RunTool(dir, "vokpack", kKeyArgs + " -o out.vok seg0.bin");
  ASSERT_EQ(run.status, 0) << run;
  for (const char* name : {"out.vok.part", "out.vok.tmp"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testing::ReadBytes(dir / name), other);
  }
  EXPECT_TRUE(image::CarriesUsableFirmware(testing::ReadBytes(dir / "out.vok").data()));
}

// Runs that write one target at the same time each succeed, and the target ends up as
// one run's whole container, with no temporary left.
TEST(VokpackOutput, ConcurrentRunsOnOneTargetLeaveOneWholeContainer) {
  // Each run sets a different --stored-first, 0x40 + i, so every run's container differs at
  // kHeaderSize and the final out.vok can be matched to one run only.
  constexpr int kRuns = 16;
  ScratchDir dir;
  GoodSegment0(dir);
  std::vector<Bytes> expected;  // what each run writes alone
  std::string script;
  for (int i = 0; i < kRuns; ++i) {
    const std::string args = kKeyArgs + " --stored-first " + std::to_string(0x40 + i);
    const std::string alone = "alone" + std::to_string(i) + ".vok";
    // Each run is first made alone to record the bytes it writes, then its file is removed so the
    // final listing holds only out.vok and seg0.bin.
    ASSERT_EQ(RunTool(dir, "vokpack", args + " -o " + alone + " seg0.bin").status, 0);
    expected.push_back(testing::ReadBytes(dir / alone));
    std::filesystem::remove(dir / alone);
    // Each command is backgrounded with &. Its stderr is appended to errors.txt, and a failing run
    // echoes its index into failed.txt. RENDALO_TOOLS_DIR is pasted as a string literal.
    script += "'" RENDALO_TOOLS_DIR "/vokpack'" + args + " -o out.vok seg0.bin >/dev/null 2>>errors.txt || echo " +
              std::to_string(i) + " >>failed.txt & ";
  }
  // The wait inside the braces holds the shell until every background run has finished, so the
  // checks below see the final state.
  const std::string command = "cd '" + dir.Path().string() + "' && { " + script + "wait; }";
  ASSERT_EQ(std::system(command.c_str()), 0);

  EXPECT_FALSE(std::filesystem::exists(dir / "failed.txt")) << testing::ReadText(dir / "errors.txt");
  // A count of exactly 1 means out.vok equals one run's whole container, not a mix of several.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), testing::ReadBytes(dir / "out.vok")), 1);
  // The 2>> redirections create errors.txt even when nothing is written, so it is removed before
  // comparing the listing.
  std::filesystem::remove(dir / "errors.txt");
  EXPECT_EQ(Listing(dir), (std::set<std::string>{"out.vok", "seg0.bin"}));
}

}  // namespace
}  // namespace rendalo
