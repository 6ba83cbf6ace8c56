// Start-up offers a drive only when all 24 characters of vendor and product equal the
// carried firmware's, blanks included; the revision takes no part.
#include <string>
#include <vector>

#include "tests/app/form_fixture.h"

namespace rendalo::testing {
namespace {

// Each row gives a simulated drive's vendor, product and revision, and whether start-up should
// list it. The test adds that drive as letter D, runs FormCreate on a fresh window, then checks
// either the single list entry or the empty list with its warning box. The row's name also names
// the test case.
struct MatchRow {
  std::string name;
  std::string vendor, product, revision;
  bool listed;
};

class IdentityMatch : public ::testing::TestWithParam<MatchRow> {};

TEST_P(IdentityMatch, ComparesAllTwentyFourCharacters) {
  const MatchRow& row = GetParam();
  FormFixture f;
  // DriveModel takes product, revision and vendor in that order, not the row's order.
  f.host.AddLetterDrive('D', DriveModel(row.product, row.revision, row.vendor));
  app::TForm1& window = f.CreateWindow();

  window.FormCreate();

  if (row.listed) {
    // The entry is the drive table's identity text, a blank and the row's own revision, so
    // "OtherRevision" lists "9.99".
    EXPECT_THAT(f.Entries(), ::testing::ElementsAre(f.atapi->DriveTable(0).IdentityText + std::string(" ") +
                                                    row.revision));
  } else {
    EXPECT_TRUE(f.Entries().empty());
    // Asserted first so that back() is never called on an empty list.
    ASSERT_FALSE(f.boxes.Shown().empty());
    EXPECT_EQ(f.boxes.Shown().back().text, "Can't find the device to upgrade !!");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Drives, IdentityMatch,
    ::testing::Values(MatchRow{"SameVendorAndProduct", "VELK", "QZT-0108A", "1.00", true},
                      MatchRow{"OtherRevision", "VELK", "QZT-0108A", "9.99", true},
                      MatchRow{"ProductRunsOnePastTheFirmwares", "VELK", "QZT-0108AX", "1.00", false},
                      MatchRow{"ProductDiffersInItsSixteenthCharacter", "VELK", "QZT-0108A      X", "1.00", false},
                      MatchRow{"VendorRunsIntoItsBlanks", "VELKX", "QZT-0108A", "1.00", false},
                      MatchRow{"ProductShorterByOne", "VELK", "QZT-0108", "1.00", false}),
    [](const auto& tc) { return tc.param.name; });

}  // namespace
}  // namespace rendalo::testing
