// Clock: a pause takes its time and wall-clock seconds follow it, on every clock
// (instantiated per implementation, see contracts.h): exactly in virtual time, within a
// slack on a real one.
#include <gtest/gtest.h>

#include "tests/platform/contracts.h"

namespace rendalo::testing {
namespace {

TEST_P(ClockContract, APauseLastsAtLeastItsTime) {
  for (std::uint32_t ms : {0u, 10u, 30u}) {
    SCOPED_TRACE(ms);
    const std::uint64_t before = kind->NowMs();
    kind->Clock().Pause(ms);
    const std::uint64_t elapsed = kind->NowMs() - before;
    EXPECT_GE(elapsed, ms);
    EXPECT_LE(elapsed, ms + kind->SlackMs());
  }
}

TEST_P(ClockContract, WallSecondsNeverGoBackAcrossAPause) {
  const std::uint32_t before = kind->Clock().WallSeconds();
  kind->Clock().Pause(20);
  const std::uint32_t after = kind->Clock().WallSeconds();
  EXPECT_GE(after, before);
  EXPECT_LE(after - before, 1u + kind->SlackMs() / 1000);
}

}  // namespace
}  // namespace rendalo::testing
