// vokinfo: what it reports about a container, and every container a build must not carry
// refused with one line naming the file and the fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "image/container.h"
#include "image/identity_scan.h"
#include "platform/printable_text.h"
#include "tests/support/hostile_text.h"
#include "tests/support/table_rows.h"
#include "tests/tools/tool_runner.h"

namespace rendalo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ContainerBuilder;
using testing::kKeyArgs;
using testing::RunTool;
using testing::ScratchDir;
using testing::SegmentWithTemplate;
using testing::WriteBytes;

// Builds a container that vokinfo accepts, from a SegmentWithTemplate segment of 4096 bytes for
// `product` followed by a 512-byte PlainSegment. The refusal rows below start from it and damage a
// single field, so each of them should trip exactly one check.
Bytes GoodContainer(const std::string& product = "QZT-0108A") {
  ContainerBuilder b;
  b.segments = {SegmentWithTemplate(4096, product), testing::PlainSegment(512, 3)};
  return b.Build();
}

// Each expected line is located with find, so the order of the lines and any extra report lines do
// not matter, but the padding after each label must match exactly.
TEST(Vokinfo, ReportsTheDemoContainerTheBuildCarries) {
#ifndef RENDALO_CARRIES_DEMO_FIRMWARE
  // GTEST_SKIP returns from the test body, so everything below runs only when the build defines
  // RENDALO_CARRIES_DEMO_FIRMWARE.
  GTEST_SKIP() << "this build carries a firmware of its own";
#endif
  ScratchDir dir;
  const auto run = RunTool(dir, "vokinfo", kKeyArgs + " " + RENDALO_DEMO_CONTAINER);
  ASSERT_EQ(run.status, 0) << run;
  // The identity line is the only one searched without its trailing newline, so anything after the
  // closing quote on that line is allowed.
  for (const std::string line :
       {"magic            \"VELK FILE SYSTEM\"\n", "segments         8\n",
        "identity         \"VELK    QZT-0108A       1.10\"", "checksum         a6bf (header a6bf)\n",
        "segment 7 length 65344\n", "design marker    not searched (not the marker-check model)\n",
        "consistent\n"}) {
    // EXPECT rather than ASSERT, so every missing line is reported in one run, each with the whole
    // output attached.
    EXPECT_NE(run.out.find(line), std::string::npos) << "missing: " << line << "\n" << run;
  }
  EXPECT_EQ(run.err, "");
}

// --help is given after another option, so it must win wherever it stands on the command line, and
// it must still exit 0 with nothing on stderr.
TEST(ContainerTools, HelpPrintsTheUsageAndSucceeds) {
  for (const char* tool : {"vokinfo", "vokpack"}) {
    SCOPED_TRACE(tool);
    ScratchDir dir;
    const auto run = RunTool(dir, tool, "--seed-offset 1 --help");
    EXPECT_EQ(run.status, 0) << run;
    // rfind with start 0 can only match at position 0, so this holds exactly when stdout begins
    // with "usage: " and the tool's name.
    EXPECT_EQ(run.out.rfind(std::string("usage: ") + tool, 0), 0u) << run;
    EXPECT_EQ(run.err, "");
  }
}

// Uses product QZT-0105A, for which vokinfo must answer present or absent, unlike the "not
// searched" line expected for the QZT-0108A demo container.
TEST(Vokinfo, SaysWhetherAMarkerCheckFirmwareHoldsTheDesignMarker) {
  ScratchDir dir;
  ContainerBuilder b;
  Bytes segment = SegmentWithTemplate(8192, "QZT-0105A");
  // Place overwrites the segment's bytes at offset 3001, well inside its 8192 bytes, so only the
  // marker distinguishes marked.vok from plain.vok.
  testing::Place(segment, 3001, image::kDesignMarker);
  b.segments = {segment};
  WriteBytes(dir / "marked.vok", b.Build());
  WriteBytes(dir / "plain.vok", GoodContainer("QZT-0105A"));

  const auto marked = RunTool(dir, "vokinfo", kKeyArgs + " marked.vok");
  EXPECT_EQ(marked.status, 0) << marked;
  EXPECT_NE(marked.out.find("design marker    present\n"), std::string::npos) << marked;
  const auto plain = RunTool(dir, "vokinfo", kKeyArgs + " plain.vok");
  EXPECT_EQ(plain.status, 0) << plain;
  EXPECT_NE(plain.out.find("design marker    absent\n"), std::string::npos) << plain;
}

struct RefusalCase {
  std::string name;
  // A null function, as in the MissingFile row, writes nothing, so the tool is given a path that
  // does not exist.
  std::function<Bytes()> container;  // written to c.vok unless empty
  std::string args;
  std::string message;  // stderr, one line
};

class VokinfoRefuses : public ::testing::TestWithParam<RefusalCase> {};

// Every row must exit with status 1, put exactly its message and one newline on stderr, and never
// print "consistent".
TEST_P(VokinfoRefuses, WithOneLineNamingTheFileAndTheFault) {
  ScratchDir dir;
  // An empty std::function converts to false, which is how the nullptr row skips the write.
  if (GetParam().container) WriteBytes(dir / "c.vok", GetParam().container());
  const auto run = RunTool(dir, "vokinfo", GetParam().args);
  EXPECT_EQ(run.status, 1) << run;
  EXPECT_EQ(run.err, GetParam().message + "\n");
  EXPECT_EQ(run.out.find("consistent"), std::string::npos);
}

// Takes the container by value and overwrites bytes.size() bytes starting at `at`; std::copy does
// no bounds check, so at + bytes.size() must stay within the container.
Bytes Patched(Bytes container, std::size_t at, std::vector<std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), container.begin() + static_cast<std::ptrdiff_t>(at));
  return container;
}

// The 16-bit sum of the firmware of SegmentWithTemplate(4096), in vokinfo's notation.
std::string FirmwareSum() {
  // The sum stays in unsigned and is masked to 16 bits only at the end. A 4096-byte segment sums
  // to at most 4096 × 255 = 1044480, which fits. The mask then keeps the low 16 bits, as vokpack's
  // header checksum does.
  unsigned sum = 0;
  for (const std::uint8_t b : SegmentWithTemplate(4096)) sum += b;
  // "%04x" gives four lowercase hex digits with leading zeros, matching the "header 1234" style of
  // the message; eight bytes hold those four digits and the terminator.
  char text[8];
  std::snprintf(text, sizeof text, "%04x", sum & 0xFFFFu);
  return text;
}

// Each row changes one thing. The NineSegments and NoSegment rows overwrite two bytes at
// kSegmentCountOffset, and the Scrambled row writes 2, outside the listed 0, 0x20 and 1.
// WrongDescramblingConstants reads the good container with other constants and gets the same
// message as a container with no template at all, which is why that message points at the
// constants.
const RefusalCase kRefusals[] = {
    {"TruncatedFile", [] { Bytes c = GoodContainer(); c.resize(1000); return c; }, kKeyArgs + " c.vok",
     "vokinfo: c.vok: truncated: 1000 bytes; a container is 524352"},
    {"FileLongerThanAContainer", [] { Bytes c = GoodContainer(); c.push_back(0); return c; },
     kKeyArgs + " c.vok", "vokinfo: c.vok: larger than 524352 bytes"},
    {"WrongMagic", [] { return Patched(GoodContainer(), 0, {'V', 'E', 'L', 'X'}); }, kKeyArgs + " c.vok",
     "vokinfo: c.vok: wrong magic \"VELX FILE SYSTEM\" (expected \"VELK FILE SYSTEM\")"},
    {"PlaceholderSlot",
     [] { Bytes c(image::kContainerSize); image::WritePlaceholderSlot(c.data()); return c; },
     kKeyArgs + " c.vok",
     "vokinfo: c.vok: wrong magic \"VELK FILE TEMP2M\" (expected \"VELK FILE SYSTEM\")"},
    {"NineSegments", [] { return Patched(GoodContainer(), image::kSegmentCountOffset, {9, 0}); },
     kKeyArgs + " c.vok",
     "vokinfo: c.vok: SegmentCount 9 is outside the format (at most 8); the updater treats the slot as empty"},
    {"NoSegment", [] { return Patched(GoodContainer(), image::kSegmentCountOffset, {0, 0}); },
     kKeyArgs + " c.vok", "vokinfo: c.vok: SegmentCount 0: the container carries no firmware"},
    {"ScrambledByteTheReadersDisagreeOn", [] { return Patched(GoodContainer(), image::kScrambledOffset, {2}); },
     kKeyArgs + " c.vok",
     "vokinfo: c.vok: Scrambled byte 0x02 is neither 0, 0x20 nor 1; the updater's readers would disagree on it"},
    {"ChecksumDisagreeingWithTheFirmware",
     [] {
       ContainerBuilder b;
       b.segments = {SegmentWithTemplate(4096)};
       // The header value 0x1234 is set directly, while the expected message takes the real
       // firmware sum from FirmwareSum(), so both numbers appear in the refusal.
       b.checksum = 0x1234;
       return b.Build();
     },
     kKeyArgs + " c.vok",
     "vokinfo: c.vok: checksum mismatch: header 1234, firmware bytes sum to " + FirmwareSum() +
         "; check the descrambling constants"},
    {"NoInquiryTemplate",
     [] {
       ContainerBuilder b;
       // The only segment is plain, so no template exists anywhere and the refusal names segment
       // 0.
       b.segments = {testing::PlainSegment(4096)};
       return b.Build();
     },
     kKeyArgs + " c.vok", "vokinfo: c.vok: no INQUIRY template in segment 0; check the descrambling constants"},
    {"WrongDescramblingConstants", [] { return GoodContainer(); },
     " --seed-offset 0x5c --position-step 0x1e --group-multiplier 0xa7 c.vok",
     "vokinfo: c.vok: no INQUIRY template in segment 0; check the descrambling constants"},
    {"IdentityOtherThanExpected", [] { return GoodContainer(); },
     kKeyArgs + " --expect-identity 'VELK    QZT-0106A       1.10' c.vok",
     "vokinfo: c.vok: identity \"VELK    QZT-0108A       1.10\", expected \"VELK    QZT-0106A       1.10\""},
    {"MissingFile", nullptr, kKeyArgs + " absent.vok", "vokinfo: absent.vok: cannot open: No such file or directory"},
};

// RowName is passed as gtest's name generator for the instantiated rows.
INSTANTIATE_TEST_SUITE_P(Input, VokinfoRefuses, ::testing::ValuesIn(kRefusals),
                         testing::RowName());

// A container whose INQUIRY template holds terminal controls, DEL or bytes above 7Fh: the
// report and the refusal show the identity escaped, and no raw byte of it reaches the
// terminal.
class VokinfoHostileIdentity : public ::testing::TestWithParam<testing::HostileText> {};

// The hostile text is used as the product. The expected display form comes from scanning the
// container with the library and escaping with PrintableText, so the test does not hard-code any
// escaping.
TEST_P(VokinfoHostileIdentity, ReachesTheTerminalEscaped) {
  ScratchDir dir;
  const Bytes container = GoodContainer(GetParam().bytes);
  WriteBytes(dir / "c.vok", container);
  const image::IdentityScan scan =
      image::ScanContainerIdentity(container.data(), image::ReadHeader(container.data()), testing::kFixtureKey);
  // ASSERT stops the row here if the hostile product kept the scan from finding the template,
  // since `shown` would then mean nothing.
  ASSERT_TRUE(scan.TemplateFound);
  const std::string shown = "\"" + platform::PrintableText(scan.Identity) + "\"";

  const auto report = RunTool(dir, "vokinfo", kKeyArgs + " c.vok");
  // Failure output also goes through PrintableText, so a failing row does not itself send raw
  // bytes to the terminal.
  EXPECT_EQ(report.status, 0) << platform::PrintableText(report.out + report.err);
  EXPECT_EQ(testing::FirstRawByte(report.out), std::string::npos) << platform::PrintableText(report.out);
  EXPECT_NE(report.out.find("identity         " + shown), std::string::npos) << platform::PrintableText(report.out);

  // --expect-identity other forces the identity refusal, so the same escaped identity must also
  // appear, exactly once, on the stderr line.
  const auto refusal = RunTool(dir, "vokinfo", kKeyArgs + " --expect-identity other c.vok");
  EXPECT_EQ(refusal.status, 1);
  EXPECT_EQ(testing::FirstRawByte(refusal.err), std::string::npos) << platform::PrintableText(refusal.err);
  EXPECT_EQ(refusal.err, "vokinfo: c.vok: identity " + shown + ", expected \"other\"\n")
      << platform::PrintableText(refusal.err);
}

INSTANTIATE_TEST_SUITE_P(Rows, VokinfoHostileIdentity, ::testing::ValuesIn(testing::HostileTexts()),
                         testing::RowName());

}  // namespace
}  // namespace rendalo
