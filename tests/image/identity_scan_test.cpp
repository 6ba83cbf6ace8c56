// The identity scan: the template search over a window, the identity text, the design
// marker search, and how ScanImageIdentity applies what it finds to the updater state.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/identity_scan.h"
#include "tests/support/updater_fixture.h"
#include "update/active_container.h"
#include "tests/support/table_rows.h"

namespace rendalo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ContainerBuilder;
using testing::InquiryTemplate;

// Places bytes into a window, dropping whatever would fall past its end.
void PlaceClipped(Bytes& window, std::size_t at, const Bytes& bytes) {
  // at + i is checked against the window size on every step, so a template placed near the end is
  // cut short rather than written out of bounds.
  for (std::size_t i = 0; i < bytes.size() && at + i < window.size(); ++i) window[at + i] = bytes[i];
}

// An additional length of 0x1F describes 36 bytes of inquiry data (0x1F + 5) and 0x5B describes
// 96; the rows show that only version 0 is accepted.
Bytes Template(std::uint8_t additional_length = 0x1F, std::uint8_t version = 0) {
  InquiryTemplate t;
  t.additional_length = additional_length;
  t.version = version;
  return t.Bytes();
}

Bytes TemplateOf(std::string vendor, std::string product) {
  InquiryTemplate t;
  t.vendor = std::move(vendor);
  t.product = std::move(product);
  return t.Bytes();
}

// The marker the firmware search looks for; kOdd is a second marker that, as the table shows, does
// not count when found in the firmware.
const Bytes kDesign(image::kDesignMarker.begin(), image::kDesignMarker.end());
const Bytes kOdd(image::kOddMarker.begin(), image::kOddMarker.end());

// --- Template search ------------------------------------------------------------------

struct SearchCase {
  std::string name;
  // Offset and bytes pairs placed in order, each clipped at the window end.
  std::vector<std::pair<std::size_t, Bytes>> placed;
  // Where the search should find a template, or nullopt when none qualifies.
  std::optional<std::size_t> found_at;
  std::string identity;
};

class TemplateSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(TemplateSearch, FindsTheFirstValidTemplate) {
  Bytes window(image::kIdentityWindowSize, 0);
  for (const auto& [at, bytes] : GetParam().placed) PlaceClipped(window, at, bytes);

  const image::IdentityScan scan = image::ScanIdentityWindow(window.data());
  ASSERT_EQ(scan.TemplateFound, GetParam().found_at.has_value());
  if (!scan.TemplateFound) return;
  EXPECT_EQ(scan.TemplateOffset, *GetParam().found_at);
  EXPECT_EQ(scan.Identity, GetParam().identity);
}

// The vendor (8 bytes), product (16 bytes) and revision (4 bytes) fields joined, as the default
// template holds them.
const std::string kIdentity = "VELK    QZT-0108A       1.10";

// The lowest offset wins regardless of placement order, and a skipped template does not stop the
// search. At 65510 only 26 bytes fit, so the identity keeps the 8-byte vendor and 10 product
// bytes; at 65531 only 5 bytes fit, the length byte being the fifth, so the template is found but
// its identity is empty.
const SearchCase kSearchCases[] = {
    {"AcceptsThirtySixByteData", {{100, Template(0x1F)}}, 100, kIdentity},
    {"AcceptsNinetySixByteData", {{100, Template(0x5B)}}, 100, kIdentity},
    {"SkipsAdditionalLength1E", {{100, Template(0x1E)}}, std::nullopt, ""},
    {"SkipsVersionOtherThanZero", {{100, Template(0x1F, 0x02)}}, std::nullopt, ""},
    {"GoesOnPastASkippedTemplate", {{100, Template(0x1E)}, {3000, Template(0x5B)}}, 3000, kIdentity},
    {"TakesTheLowerOfTwoTemplates",
     {{20000, TemplateOf("VELK", "QZT-0101A")}, {5001, TemplateOf("VELK", "QZT-0102A")}},
     5001,
     "VELK    QZT-0102A       1.10"},
    {"ReadsATemplateCutByTheWindowEndAsZeros", {{65510, Template()}}, 65510, "VELK    QZT-0108A "},
    {"FindsATemplateWhoseLengthByteIsTheLastByte", {{65531, Template()}}, 65531, ""},
    {"IdentityEndsAtTheFirstNul",
     {{64, TemplateOf(std::string("VELK\0\0\0\0", 8), "QZT-0108A")}},
     64,
     "VELK"},
    {"NoTemplateAnywhere", {}, std::nullopt, ""},
};

INSTANTIATE_TEST_SUITE_P(Window, TemplateSearch, ::testing::ValuesIn(kSearchCases),
                         testing::RowName());

TEST(TemplateSearch, ReadsTheTwoVendorSpecificBytes) {
  Bytes window(image::kIdentityWindowSize, 0);
  InquiryTemplate t;
  t.byte38 = 'W';
  t.byte39 = '0';
  PlaceClipped(window, 777, t.Bytes());
  const auto scan = image::ScanIdentityWindow(window.data());
  EXPECT_EQ(scan.Byte38, 'W');
  EXPECT_EQ(scan.Byte39, '0');

  Bytes cut(image::kIdentityWindowSize, 0);
  // At 65500 the window holds 36 bytes of the template, offsets 0 to 35, so bytes 38 and 39 read
  // as 0 while the template itself still counts.
  PlaceClipped(cut, 65500, t.Bytes());  // bytes 38 and 39 fall past the end
  const auto cut_scan = image::ScanIdentityWindow(cut.data());
  ASSERT_TRUE(cut_scan.TemplateFound);
  EXPECT_EQ(cut_scan.Byte38, 0);
  EXPECT_EQ(cut_scan.Byte39, 0);
}

// --- Design marker --------------------------------------------------------------------

struct MarkerCase {
  std::string name;
  Bytes firmware_template;
  // Where to place the marker bytes, or nullopt to leave them out.
  std::optional<std::size_t> marker_at;
  Bytes marker;
  bool found;
};

class DesignMarkerSearch : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(DesignMarkerSearch, RunsOnlyForTheMarkerCheckModel) {
  Bytes window(image::kIdentityWindowSize, 0);
  // The template always sits at 0x100; the row with the marker at offset 3 shows that the marker
  // is searched for over the whole window, not only after the template.
  PlaceClipped(window, 0x100, GetParam().firmware_template);
  if (GetParam().marker_at) PlaceClipped(window, *GetParam().marker_at, GetParam().marker);
  EXPECT_EQ(image::ScanIdentityWindow(window.data()).DesignMarker, GetParam().found);
}

// The search runs only when the product begins with the exact, case-sensitive text of the marked
// model, a trailing suffix still being allowed, and only when the vendor field is not cut short by
// NULs. It tries start offsets up to 65508 and ignores kOdd.
const MarkerCase kMarkerCases[] = {
    {"FoundAtAnOddOffset", TemplateOf("VELK", "QZT-0105A"), 40001, kDesign, true},
    {"FoundAtTheLastPosition", TemplateOf("VELK", "QZT-0105A"), 65508, kDesign, true},
    {"NotSearchedPastTheLastPosition", TemplateOf("VELK", "QZT-0105A"), 65509, kDesign, false},
    {"FoundAfterAProductSuffix", TemplateOf("VELK", "QZT-0105AX"), 3, kDesign, true},
    {"NotSearchedForAnotherProduct", TemplateOf("VELK", "QZT-0108A"), 40001, kDesign, false},
    {"NotSearchedForALowerCaseProduct", TemplateOf("VELK", "qzt-0105A"), 40001, kDesign, false},
    {"NotSearchedWhenTheVendorEndsEarly", TemplateOf(std::string("VELK\0\0\0\0", 8), "QZT-0105A"),
     40001, kDesign, false},
    {"AbsentFromTheFirmware", TemplateOf("VELK", "QZT-0105A"), std::nullopt, {}, false},
    {"DriveMarkerDoesNotCountInTheFirmware", TemplateOf("VELK", "QZT-0105A"), 40001, kOdd, false},
};

INSTANTIATE_TEST_SUITE_P(Window, DesignMarkerSearch, ::testing::ValuesIn(kMarkerCases),
                         testing::RowName());

// --- ScanImageIdentity on the active container ------------------------------------------

struct ScanFixture : ::testing::Test {
  testing::UpdaterFixture f;

  // Slot 0 with segment 0 holding `bytes` (and a second segment), loaded.
  update::UpdaterContext& Load(Bytes segment0, std::uint8_t scrambled = 1) {
    // The default scrambled value of 1 stores the payload scrambled, so the scan has to descramble
    // segment 0 to find a template.
    ContainerBuilder b;
    b.scrambled = scrambled;
    b.segments = {std::move(segment0), ContainerBuilder::Filler(512, 9)};
    return LoadContainer(b.Build());
  }
  update::UpdaterContext& LoadContainer(const Bytes& container) {
    auto& ctx = f.Begin(testing::TwoSlots(container));
    // Slot 0 is made active; ScanImageIdentity reads segment 0 of whichever container is active.
    update::LoadActiveHeader(ctx, 0);
    return ctx;
  }
  // Filler bytes of the given length with the template written over them at template_at.
  static Bytes Segment(std::size_t length, std::size_t template_at, const Bytes& t) {
    Bytes bytes = ContainerBuilder::Filler(length);
    testing::Place(bytes, template_at, t);
    return bytes;
  }
};

TEST_F(ScanFixture, ShowsTheIdentityAndKeepsTheVendorBytes) {
  InquiryTemplate t;
  t.byte38 = 'W';
  t.byte39 = '0';
  auto& ctx = Load(Segment(4096, 1001, t.Bytes()));
  // The identity goes to Edit1 and bytes 38 and 39 go to the state; this product is not the marked
  // model, so DesignMarkerFound stays false.
  update::ScanImageIdentity(ctx);
  EXPECT_EQ(f.form.Edit1.Text(), kIdentity);
  EXPECT_EQ(f.state.ImageInquiryByte38, 'W');
  EXPECT_EQ(f.state.ImageInquiryByte39, '0');
  EXPECT_FALSE(f.state.DesignMarkerFound);
}

TEST_F(ScanFixture, SetsDesignMarkerFoundForAMarkedFirmware) {
  Bytes segment = Segment(8192, 16, TemplateOf("VELK", "QZT-0105A"));
  // 6001 lies inside the 8192-byte segment 0, and with the marked model's product the search runs
  // and finds the marker.
  testing::Place(segment, 6001, kDesign);
  auto& ctx = Load(segment);
  update::ScanImageIdentity(ctx);
  EXPECT_EQ(f.form.Edit1.Text(), "VELK    QZT-0105A       1.10");
  EXPECT_TRUE(f.state.DesignMarkerFound);
}

TEST_F(ScanFixture, WithoutATemplateChangesNothingAndSearchesNoMarker) {
  Bytes segment = ContainerBuilder::Filler(4096);
  // The marker is present, but with no template the marker search is not run.
  testing::Place(segment, 100, kDesign);
  auto& ctx = Load(segment);
  // Earlier values are set so that any write by the scan would show.
  f.form.Edit1.SetText("earlier identity");
  f.state.ImageInquiryByte38 = 1;
  f.state.ImageInquiryByte39 = 2;

  update::ScanImageIdentity(ctx);
  EXPECT_EQ(f.form.Edit1.Text(), "earlier identity");
  EXPECT_EQ(f.state.ImageInquiryByte38, 1);
  EXPECT_EQ(f.state.ImageInquiryByte39, 2);
  EXPECT_FALSE(f.state.DesignMarkerFound);
}

TEST_F(ScanFixture, NeverClearsDesignMarkerFound) {
  auto& ctx = Load(Segment(4096, 8, Template()));
  // Set beforehand: a template without the marked model finds no marker, and the flag must still
  // stay true.
  f.state.DesignMarkerFound = true;
  update::ScanImageIdentity(ctx);
  EXPECT_EQ(f.form.Edit1.Text(), kIdentity);
  EXPECT_TRUE(f.state.DesignMarkerFound);
}

TEST_F(ScanFixture, ReadsOnlyTheBytesOfSegmentZero) {
  // A plain container, so the stored bytes are exactly what the scan searches: a
  // template just past segment 0's length and one in segment 1 are both out of reach.
  ContainerBuilder b;
  b.scrambled = 0;
  b.segments = {ContainerBuilder::Filler(1000), Segment(1000, 0, Template())};
  Bytes container = b.Build();
  const Bytes t = Template();
  // The template lands right after segment 0's last byte, inside its slot but past its length.
  std::copy(t.begin(), t.end(), container.begin() + image::kHeaderSize + 1000);

  auto& ctx = LoadContainer(container);
  update::ScanImageIdentity(ctx);
  // Edit1 starts empty here, so an empty text means neither template was found.
  EXPECT_EQ(f.form.Edit1.Text(), "");
}

TEST_F(ScanFixture, DoesNothingBeforeAContainerIsLoaded) {
  // Without a LoadActiveHeader call there is no active container, so the scan has nothing to read.
  auto& ctx = f.Begin(testing::TwoSlots(ContainerBuilder{}.Build()));
  f.form.Edit1.SetText("unchanged");
  update::ScanImageIdentity(ctx);
  EXPECT_EQ(f.form.Edit1.Text(), "unchanged");
}

struct ScrambledCase {
  std::string name;
  std::uint8_t stored_as;    // how the builder stores the payload (1: scrambled)
  std::uint8_t header_says;  // the Scrambled byte the header then carries
  bool found;
};

class ScrambledByte : public ScanFixture, public ::testing::WithParamInterface<ScrambledCase> {};

TEST_P(ScrambledByte, DescramblesOnlyWhenTheHeaderSaysOne) {
  ContainerBuilder b;
  b.scrambled = GetParam().stored_as;
  b.segments = {Segment(4096, 300, Template())};
  Bytes container = b.Build();
  // The header byte is overwritten after the build, so how the payload is stored and what the
  // header says can disagree.
  container[image::kScrambledOffset] = GetParam().header_says;
  auto& ctx = LoadContainer(container);
  update::ScanImageIdentity(ctx);
  EXPECT_EQ(f.form.Edit1.Text(), GetParam().found ? kIdentity : "");
}

// Only a header value of 1 makes the scan descramble: plain payloads are found whether the byte is
// 0, 0x20 or 2, and a scrambled payload marked 2 is searched as stored and yields no template.
const ScrambledCase kScrambledCases[] = {
    {"ScrambledPayloadIsDescrambled", 1, 1, true},
    {"PlainPayloadWithZeroIsReadAsStored", 0, 0, true},
    {"PlainPayloadWithBlankIsReadAsStored", 0, 0x20, true},
    {"PlainPayloadWithTwoIsReadAsStored", 0, 2, true},
    {"ScrambledPayloadWithTwoIsNotDescrambled", 1, 2, false},
};

INSTANTIATE_TEST_SUITE_P(Header, ScrambledByte, ::testing::ValuesIn(kScrambledCases),
                         testing::RowName());

}  // namespace
}  // namespace rendalo
