// PrintableText: what passes unchanged and what is shown escaped, for a drive's bytes and
// for the system's UTF-8 text.
#include "platform/printable_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/hostile_text.h"
#include "tests/support/table_rows.h"

namespace rendalo {
namespace {

using namespace std::string_literals;
using platform::PrintableText;
using platform::TextOrigin;

// drive and system are the expected results of the same input under each origin.
struct PrintableRow {
  std::string name;
  std::string input;
  std::string drive;   // PrintableText(input, kDriveBytes)
  std::string system;  // PrintableText(input, kSystemUtf8)
};

class Printable : public ::testing::TestWithParam<PrintableRow> {};

// The one-argument call is the drive rule (kDriveBytes), per the field comment.
TEST_P(Printable, ShowsEveryByteOutsidePrintableTextEscaped) {
  const PrintableRow& row = GetParam();
  EXPECT_EQ(PrintableText(row.input), row.drive);
  EXPECT_EQ(PrintableText(row.input, TextOrigin::kSystemUtf8), row.system);
}

// As the rows show, printable ASCII from space to tilde passes, backslash included, unescaped.
// Control bytes and 0x7F become \x with two upper-case hex digits. The drive rule escapes every
// byte from 0x80 up on its own. The system rule keeps a well-formed UTF-8 character from the
// no-break space up. It escapes, byte by byte, C1 controls even when encoded, overlong forms,
// surrogates, code points past the last, sequences cut short, and invalid lead or lone
// continuation bytes.
INSTANTIATE_TEST_SUITE_P(
    Rows, Printable,
    ::testing::Values(
        PrintableRow{"OrdinaryIdentityPassesUnchanged", "VELK    QZT-0108A       1.10",
                     "VELK    QZT-0108A       1.10", "VELK    QZT-0108A       1.10"},
        PrintableRow{"EveryPrintableAsciiByteIncludingBackslashPasses", " ~\\\"%", " ~\\\"%", " ~\\\"%"},
        PrintableRow{"Empty", "", "", ""},
        PrintableRow{"TerminalTitleAndLineErase", "\x1B]2;x\x07  \r\x1B[2KOK DRIVE",
                     "\\x1B]2;x\\x07  \\x0D\\x1B[2KOK DRIVE", "\\x1B]2;x\\x07  \\x0D\\x1B[2KOK DRIVE"},
        PrintableRow{"NulNewlineAndTab", "A\0B\nC\t"s, "A\\x00B\\x0AC\\x09", "A\\x00B\\x0AC\\x09"},
        PrintableRow{"Delete", "A\x7F", "A\\x7F", "A\\x7F"},
        PrintableRow{"Utf8FromADriveIsEscapedFromTheSystemKept", "/media/Donn\xC3\xA9" "es",
                     "/media/Donn\\xC3\\xA9es", "/media/Donn\xC3\xA9" "es"},
        PrintableRow{"ThreeAndFourByteCharacters", "\xE2\x82\xAC\xF0\x9F\x92\xBF",
                     "\\xE2\\x82\\xAC\\xF0\\x9F\\x92\\xBF", "\xE2\x82\xAC\xF0\x9F\x92\xBF"},
        PrintableRow{"EightBitCsiByte", "\x9B" "2J", "\\x9B2J", "\\x9B2J"},
        PrintableRow{"C1ControlEncodedAsUtf8", "\xC2\x9B" "2J", "\\xC2\\x9B2J", "\\xC2\\x9B2J"},
        PrintableRow{"NoBreakSpaceIsTheFirstKeptCharacter", "\xC2\xA0", "\\xC2\\xA0", "\xC2\xA0"},
        PrintableRow{"OverlongSlash", "\xC0\xAF", "\\xC0\\xAF", "\\xC0\\xAF"},
        PrintableRow{"OverlongThreeByteForm", "\xE0\x80\xAF", "\\xE0\\x80\\xAF", "\\xE0\\x80\\xAF"},
        PrintableRow{"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
        PrintableRow{"BeyondTheLastCodePoint", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80",
                     "\\xF4\\x90\\x80\\x80"},
        PrintableRow{"SequenceCutShortByTheEnd", "ab\xC3", "ab\\xC3", "ab\\xC3"},
        PrintableRow{"SequenceCutShortByAnAsciiByte", "\xE2\x82" "A", "\\xE2\\x82A", "\\xE2\\x82A"},
        PrintableRow{"LoneContinuationAndInvalidLeads", "\x80\xFE\xFF", "\\x80\\xFE\\xFF",
                     "\\x80\\xFE\\xFF"}),
    testing::RowName());

// Whatever a drive reports, the drive rule's result is printable ASCII only.
TEST(PrintableDriveText, NoHostileTextKeepsARawByte) {
  // Every hostile sample must come out with no raw byte left. It must also have no line feed, so
  // the shown text stays on one line.
  for (const testing::HostileText& text : testing::HostileTexts()) {
    SCOPED_TRACE(text.name);
    const std::string shown = PrintableText(text.bytes);
    EXPECT_EQ(testing::FirstRawByte(shown), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace rendalo
