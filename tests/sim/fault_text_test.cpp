// Faults written as text (the demo's --fault, the test ASPI library's environment): what a
// text makes the drive do, which texts are refused, and the scenario of the test ASPI
// library taking a list of them from its environment.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/fault_text.h"
#include "sim/wnaspi32/aspi_scenario.h"

namespace rendalo::sim {
namespace {

// Command blocks for the fault tests. Run derives each one's transfer length and direction from
// its opcode and, for 5Ah, from byte 5.
constexpr Cdb kTestUnitReady{0x00};
constexpr Cdb kInquiry{0x12, 0, 0, 0, 36};
// WriteFirmwareBlock, mode 5, block 0, 16 bytes; ReadFirmwareChunk, region 0, 256 bytes.
constexpr Cdb kWriteBlock{0x5A, 0x00, 0x38, 0x56, 0x45, 0xA0, 0x05, 0x00, 0x00, 0x10};
constexpr Cdb kReadChunk{0x5A, 0x00, 0x38, 0x56, 0x45, 0x11, 0x00, 0x00, 0x00, 0x01, 0x00};

// One row of the fault table: a fault text, the command it should hit, a command it must not
// touch, and the answer expected from the matching command that follows the skipped ones.
struct EffectCase {
  const char* name;
  const char* text;
  Cdb hit;             // the command the fault is written for
  Cdb other;           // a command it must leave alone
  int passes;          // matching commands answered normally first
  std::uint8_t status; // what the faulty answer carries
  Sense sense;
  VirtualDrive::Delivery delivery;
};

// Each test gets its own drive and clock, so no fault or tray state carries from one row to the
// next.
class FaultEffectTest : public ::testing::TestWithParam<EffectCase> {
 protected:
  // The buffer is reset to 256 zero bytes before every command. A WriteFirmwareBlock (5Ah with
  // function A0h) sends 16 bytes out (direction 16). INQUIRY reads 36 bytes and any other 5Ah
  // reads 256 (direction 8). Anything else, such as TEST UNIT READY, moves no data and uses
  // direction 0. For example, kReadChunk reads 256 bytes with direction 8.
  VirtualDrive::Result Run(const Cdb& cdb) {
    buffer_.assign(256, 0);
    const bool out = cdb[0] == 0x5A && cdb[5] == 0xA0;
    return drive_.Execute(cdb, buffer_.data(), out ? 16 : cdb[0] == 0x12 ? 36 : cdb[0] == 0x5A ? 256 : 0,
                          cdb[0] == 0 ? 0 : out ? 16 : 8);
  }
  // clock_ is declared before drive_ so that it already exists when drive_ is built with a
  // reference to it; swapping the two lines would hand the drive an unconstructed clock.
  VirtualClock clock_;
  VirtualDrive drive_{DriveConfig{}, clock_};
  std::vector<std::uint8_t> buffer_;
};

// The sequence is: the bystander command once, then `passes` matching commands that must still
// succeed, then the one that gets the faulty answer.
TEST_P(FaultEffectTest, FiresOnTheMatchingCommandAfterItsSkip) {
  const EffectCase& c = GetParam();
  const auto fault = ParseFault(c.text);
  ASSERT_TRUE(fault.has_value());
  // With a disc in a closed tray, unfaulted commands answer status 0, so any other status can only
  // come from the fault.
  drive_.SetTray(Tray::kClosedWithDisc);
  drive_.AddFault(*fault);

  // This goes first so that a fault which wrongly counted or hit other commands would show up,
  // either here or as an early hit below.
  EXPECT_EQ(Run(c.other).status, 0) << "a command the fault does not name";
  for (int i = 0; i < c.passes; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Run(c.hit).status, 0);
  }
  const auto hit = Run(c.hit);
  EXPECT_EQ(hit.delivery, c.delivery);
  EXPECT_EQ(hit.status, c.status);
  // Sense is compared only for CHECK CONDITION. Bytes 2, 12 and 13 of fixed-format sense data hold
  // the key, ASC and ASCQ.
  if (c.status == 2) {
    EXPECT_EQ((Sense{hit.sense[2], hit.sense[12], hit.sense[13]}), c.sense);
  }
}

// Texts take the form command:kind[=value][@skip], with sense fields written in hex. For example,
// "write:sense=5/24/0@2" lets two block writes through and answers the third with status 2 and
// sense 5/24/00. "3/1a/ff" gives 03h/1Ah/FFh. A busy TUR shows as 2/04/01, and a transport fault
// as an undelivered command with status 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, FaultEffectTest,
    ::testing::Values(
        EffectCase{"RefusedSegmentWrite", "write:sense=5/24/0@2", kWriteBlock, kReadChunk, 2, 2, {5, 0x24, 0},
                   VirtualDrive::Delivery::kDelivered},
        EffectCase{"FailedRead", "read:status=8", kReadChunk, kWriteBlock, 0, 8, {},
                   VirtualDrive::Delivery::kDelivered},
        EffectCase{"HexadecimalSense", "tur:sense=3/1a/ff@1", kTestUnitReady, kInquiry, 1, 2, {3, 0x1A, 0xFF},
                   VirtualDrive::Delivery::kDelivered},
        EffectCase{"BusyDrive", "tur:busy=5000", kTestUnitReady, kInquiry, 0, 2, {2, 4, 1},
                   VirtualDrive::Delivery::kDelivered},
        EffectCase{"LostRequest", "read:transport@3", kReadChunk, kTestUnitReady, 3, 0, {},
                   VirtualDrive::Delivery::kNotDelivered}),
    [](const auto& row) { return std::string(row.param.name); });

// One text, and whether ParseFault should accept it.
struct TextCase {
  const char* name;
  const char* text;
  bool valid;
};

class FaultTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(FaultTextTest, TakesOnlyWellFormedTexts) {
  EXPECT_EQ(ParseFault(GetParam().text).has_value(), GetParam().valid);
}

// Sense needs exactly three fields, each at most FFh ("100" is refused), with nothing trailing.
// Status must fit a byte. A kind that takes no value refuses "=...". The skip must be a
// non-negative number.
INSTANTIATE_TEST_SUITE_P(
    Texts, FaultTextTest,
    ::testing::Values(TextCase{"EveryCommandName", "descriptor:hang", true}, TextCase{"Vanish", "any:vanish", true},
                      TextCase{"PowerLoss", "write:powerloss@4", true},
                      TextCase{"UnknownCommand", "eject:vanish", false},
                      TextCase{"NoKind", "tur", false}, TextCase{"UnknownKind", "tur:explode", false},
                      TextCase{"SenseWithTwoParts", "tur:sense=5/24", false},
                      TextCase{"SenseByteTooLarge", "tur:sense=100/0/0", false},
                      TextCase{"SenseWithTrailingText", "tur:sense=5/24/0q", false},
                      TextCase{"StatusTooLarge", "tur:status=256", false},
                      TextCase{"ValueOnAKindWithout", "tur:vanish=1", false},
                      TextCase{"NegativeSkip", "tur:vanish@-1", false},
                      TextCase{"SkipNotANumber", "tur:vanish@x", false}),
    [](const auto& row) { return std::string(row.param.name); });

// A comma-separated list becomes its faults in the written order, each keeping its own kind, value
// and skip.
TEST(FaultListTest, KeepsTheOrderOfItsFaults) {
  const auto faults = ParseFaultList("write:sense=5/24/0@2,read:status=8@1,tur:vanish");
  ASSERT_TRUE(faults.has_value());
  ASSERT_EQ(faults->size(), 3u);
  EXPECT_EQ((*faults)[0].kind, Fault::Kind::kSense);
  EXPECT_EQ((*faults)[0].skip, 2);
  EXPECT_EQ((*faults)[1].kind, Fault::Kind::kStatus);
  EXPECT_EQ((*faults)[1].status, 8);
  EXPECT_EQ((*faults)[2].kind, Fault::Kind::kVanish);
}

// A single bad element refuses the whole list, and a leading or trailing comma counts as an empty,
// bad element. The empty text itself, however, is a valid list of no faults.
TEST(FaultListTest, IsRefusedWholeWhenOneFaultIsNotValid) {
  EXPECT_FALSE(ParseFaultList("write:sense=5/24/0@2,read:statu=8").has_value());
  EXPECT_FALSE(ParseFaultList("write:sense=5/24/0@2,").has_value());
  EXPECT_FALSE(ParseFaultList(",tur:vanish").has_value());
  const auto empty = ParseFaultList("");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// The test ASPI library reads its drive's faults from RENDALO_SIM_FAULTS.
class AspiScenarioFaultsTest : public ::testing::Test {
 protected:
  // Lookups go to the map instead of the process environment. A missing name reads as an empty
  // string, so an unset variable and an empty one look the same to ReadScenario.
  aspi::Scenario Read() {
    return aspi::ReadScenario([this](const char* name) {
      const auto found = environment_.find(name);
      return found == environment_.end() ? std::string() : found->second;
    });
  }
  std::map<std::string, std::string> environment_;
};

// The value is parsed as a fault list. The sense text becomes the triple 5/24/00 and busy=121000
// becomes busy_ms 121000.
TEST_F(AspiScenarioFaultsTest, TakesTheFaultsOfItsEnvironment) {
  environment_["RENDALO_SIM_FAULTS"] = "write:sense=5/24/0@2,tur:busy=121000";
  const aspi::Scenario scenario = Read();
  EXPECT_TRUE(scenario.rejected.empty());
  ASSERT_EQ(scenario.faults.size(), 2u);
  EXPECT_EQ(scenario.faults[0].sense, (Sense{5, 0x24, 0}));
  EXPECT_EQ(scenario.faults[1].busy_ms, 121000u);
}

// The second fault's sense has only one field, so the list is refused whole: the variable's name
// goes into `rejected` and the first, valid fault is dropped too.
TEST_F(AspiScenarioFaultsTest, NamesAFaultListItCannotReadAndTakesNoneOfIt) {
  environment_["RENDALO_SIM_FAULTS"] = "write:sense=5/24/0@2,read:sense=5";
  const aspi::Scenario scenario = Read();
  EXPECT_EQ(scenario.rejected, std::vector<std::string>{"RENDALO_SIM_FAULTS"});
  EXPECT_TRUE(scenario.faults.empty());
}

// An absent variable reads as "", which parses as an empty list, so nothing is rejected.
TEST_F(AspiScenarioFaultsTest, HasNoFaultsWhenTheEnvironmentNamesNone) {
  const aspi::Scenario scenario = Read();
  EXPECT_TRUE(scenario.rejected.empty());
  EXPECT_TRUE(scenario.faults.empty());
}

}  // namespace
}  // namespace rendalo::sim
