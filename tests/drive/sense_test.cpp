// The named sense conditions: each compares the whole key byte, so a key byte with a flag
// bit set (filemark, end of medium, incorrect length) names no condition of its key.
#include <gtest/gtest.h>

#include <string>

#include "drive/sense.h"
#include "tests/support/table_rows.h"

namespace rendalo {
namespace {

using drive::SenseTriple;

// The conditions a triple meets, by name, in a fixed order.
std::string Conditions(const SenseTriple& s) {
  std::string names;
  // Appends a met condition's name with one space before every name but the first, so a triple
  // that meets nothing gives the empty string the table uses for no condition.
  auto add = [&](bool met, const char* name) {
    if (!met) return;
    if (!names.empty()) names += ' ';
    names += name;
  };
  // The call order fixes the name order in every expected string below, so reordering these lines
  // breaks each row that meets two or more conditions.
  add(drive::NoSense(s), "NoSense");
  add(drive::NothingReported(s), "NothingReported");
  add(drive::NotReady(s), "NotReady");
  add(drive::MediumAbsent(s), "MediumAbsent");
  add(drive::LogicalUnitNotReady(s), "LogicalUnitNotReady");
  add(drive::BecomingReady(s), "BecomingReady");
  add(drive::IllegalRequest(s), "IllegalRequest");
  add(drive::ParameterListLengthError(s), "ParameterListLengthError");
  add(drive::UnitAttention(s), "UnitAttention");
  add(drive::MediumChangedOrReset(s), "MediumChangedOrReset");
  return names;
}

// One row holds the triple as the drive hands it over, the conditions it meets unchanged, and
// those it meets after WithoutKeyFlags. Rows without flag bits give the same string in both.
struct SenseCase {
  std::string name;
  SenseTriple sense;
  std::string conditions;
  std::string without_flags;  // the conditions once the key's flag bits are cleared
};

class SenseConditions : public ::testing::TestWithParam<SenseCase> {};

TEST_P(SenseConditions, CompareTheWholeKeyByte) {
  EXPECT_EQ(Conditions(GetParam().sense), GetParam().conditions);
  // Clearing the flags restores the key's conditions. For example, key byte 0x22 with code 0x3A
  // meets nothing unchanged but NotReady MediumAbsent once cleared. Key byte 0x83 with code 0x28
  // keeps MediumChangedOrReset either way, since that condition does not depend on the key.
  EXPECT_EQ(Conditions(drive::WithoutKeyFlags(GetParam().sense)), GetParam().without_flags);
}

// NothingReported ignores the qualifier (0x05 still reports nothing) but not the code (0x5D does).
// ParameterListLengthError needs qualifier 0: code 0x1A with qualifier 0x01 leaves only
// IllegalRequest.
const SenseCase kSenseCases[] = {
    {"NoSenseAtAll", {0x00, 0x00, 0x00}, "NoSense NothingReported", "NoSense NothingReported"},
    {"NoSenseWithAQualifierStillReportsNothing", {0x00, 0x00, 0x05}, "NoSense NothingReported",
     "NoSense NothingReported"},
    {"NoSenseWithACodeReportsSomething", {0x00, 0x5D, 0x00}, "NoSense", "NoSense"},
    {"FlaggedNoSenseIsNoCondition", {0x20, 0x00, 0x00}, "", "NoSense NothingReported"},
    {"MediumAbsentTrayClosed", {0x02, 0x3A, 0x01}, "NotReady MediumAbsent", "NotReady MediumAbsent"},
    {"MediumAbsentTrayOpen", {0x02, 0x3A, 0x02}, "NotReady MediumAbsent", "NotReady MediumAbsent"},
    {"FlaggedNotReadyIsNotMediumAbsent", {0x22, 0x3A, 0x00}, "", "NotReady MediumAbsent"},
    {"BecomingReady", {0x02, 0x04, 0x01}, "NotReady LogicalUnitNotReady BecomingReady",
     "NotReady LogicalUnitNotReady BecomingReady"},
    {"NotReadyOtherwise", {0x02, 0x04, 0x02}, "NotReady LogicalUnitNotReady",
     "NotReady LogicalUnitNotReady"},
    {"IllegalRequest", {0x05, 0x24, 0x00}, "IllegalRequest", "IllegalRequest"},
    {"FlaggedIllegalRequestIsNotIllegal", {0x25, 0x24, 0x00}, "", "IllegalRequest"},
    {"ParameterListLengthError", {0x05, 0x1A, 0x00}, "IllegalRequest ParameterListLengthError",
     "IllegalRequest ParameterListLengthError"},
    {"ParameterListLengthNeedsQualifierZero", {0x05, 0x1A, 0x01}, "IllegalRequest", "IllegalRequest"},
    {"FlaggedParameterListLength", {0x45, 0x1A, 0x00}, "",
     "IllegalRequest ParameterListLengthError"},
    {"ResetAfterUnitAttention", {0x06, 0x29, 0x00}, "UnitAttention MediumChangedOrReset",
     "UnitAttention MediumChangedOrReset"},
    {"MediumChangedWithAnyKey", {0x83, 0x28, 0x00}, "MediumChangedOrReset", "MediumChangedOrReset"},
    {"OtherKeyAndCode", {0x03, 0x11, 0x00}, "", ""},
};

// Each row's name becomes its test name, so names must stay unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sense, SenseConditions, ::testing::ValuesIn(kSenseCases),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace rendalo
