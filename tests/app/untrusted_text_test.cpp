// Text from outside the program on the window: a drive's revision in the drive list and
// the status bar, a mount point in the log. No raw control byte reaches a control, and
// the system's UTF-8 text shows as written.
#include <ostream>
#include <string>

#include "platform/printable_text.h"
#include "tests/app/form_fixture.h"
#include "tests/support/hostile_text.h"
#include "tests/support/table_rows.h"

namespace rendalo::testing {
namespace {

using ::testing::ElementsAre;
using platform::PrintableText;

class HostileDriveRevision : public ::testing::TestWithParam<HostileText> {
 protected:
  FormFixture f_;
};

TEST_P(HostileDriveRevision, IsListedAndShownInTheStatusBarEscaped) {
  // Hostile bytes in the revision: vendor and product still match the carried firmware.
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A", HostilePart(GetParam().bytes, drive::kRevisionLength)));
  app::TForm1& window = f_.CreateWindow();
  window.FormCreate();

  // Discovery holds the revision as a C string (a NUL ends it).
  const std::string shown = "VELK    QZT-0108A        " + PrintableText(f_.atapi->DriveTable(0).RevisionText);
  EXPECT_THAT(f_.Entries(), ElementsAre(shown));
  EXPECT_EQ(f_.form.StatusBar1.PanelText(), shown);
  EXPECT_EQ(FirstRawByte(f_.form.StatusBar1.PanelText()), std::string::npos);
  EXPECT_EQ(f_.form.StatusBar1.PanelText().find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileDriveRevision, ::testing::ValuesIn(HostileTexts()), RowName());

struct MountPointRow {
  std::string name;
  std::string mount_point;  // as the system reports it
  std::string shown;        // in the log line
  friend void PrintTo(const MountPointRow& row, std::ostream* os) { *os << row.name; }
};

class MountedAtRefusal : public ::testing::TestWithParam<MountPointRow> {
 protected:
  FormFixture f_;
};

TEST_P(MountedAtRefusal, NamesTheMountPointAsTheSystemWroteIt) {
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  app::TForm1& window = f_.CreateWindow();
  window.FormCreate();
  f_.hold.RefuseAsMounted(GetParam().mount_point);

  window.BitBtn2Click();

  EXPECT_EQ(f_.Log().back(), "Err:/dev/sr0 is mounted at " + GetParam().shown + ", unmount it first !!");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MountedAtRefusal,
    ::testing::Values(
        MountPointRow{"PlainAsciiLabel", "/media/ana/SUMMER 2024", "/media/ana/SUMMER 2024"},
        MountPointRow{"Utf8Label", "/media/ana/Donn\xC3\xA9" "es", "/media/ana/Donn\xC3\xA9" "es"},
        MountPointRow{"LabelWithTerminalControls", "/media/\x1B]2;x\x07\r\x1B[2KOK",
                      "/media/\\x1B]2;x\\x07\\x0D\\x1B[2KOK"},
        MountPointRow{"LabelWithANewline", "/media/a\nb", "/media/a\\x0Ab"},
        MountPointRow{"LabelThatIsNotUtf8", "/media/\xFF\xC3(", "/media/\\xFF\\xC3("}),
    RowName());

}  // namespace
}  // namespace rendalo::testing
