// Brings a flash test to the stage it examines: an updater at its idle window over one
// virtual drive on either host path, with the flags the probes would have set.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/probes.h"
#include "flash/transfer.h"
#include "flash/update_sequence.h"
#include "flash/verify.h"
#include "tests/support/command_log.h"
#include "tests/support/updater_fixture.h"

namespace rendalo::testing {

enum class Path { kPassThrough, kAspi };

inline const char* PathName(Path path) { return path == Path::kPassThrough ? "PassThrough" : "Aspi"; }

class FlashTest : public ::testing::Test {
 protected:
  // A drive that matches the carried firmware, on the given path.
  sim::VirtualDrive& AddDrive(Path path, sim::DriveConfig config = {}) {
    path_ = path;
    if (path == Path::kAspi) {
      f_.UseAspi();
      return f_.host.AddAspiDrive(0, 1, 0, config);
    }
    return f_.host.AddLetterDrive('D', config);
  }

  update::UpdaterContext& Ready() {
    update::UpdaterContext& c = f_.StartAtIdleWindow();
    f_.host.ForgetCalls();
    f_.clock.ForgetPauses();
    f_.boxes.Forget();
    return c;
  }

  sim::VirtualDrive& Drive() {
    return path_ == Path::kAspi ? *f_.host.AspiDrive(0, 1, 0) : *f_.host.LetterDrive('D');
  }
  std::vector<std::string> Commands() { return Describe(Drive().Commands()); }
  const std::vector<std::string>& Log() { return f_.Log(); }
  update::UpdaterContext& ctx() { return *f_.ctx; }
  const image::TActiveHeader& Header() { return f_.state.ActiveHeader; }

  UpdaterFixture f_;
  Path path_ = Path::kPassThrough;
};

}  // namespace rendalo::testing
