// The build refuses to carry an inconsistent container: a scratch build of this project,
// given a container file, stops at its check and names the fault; given a sound one, it
// builds the carried firmware. The scratch build reuses this build's tools, so it only
// configures and runs the check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/container.h"
#include "tests/tools/tool_runner.h"

namespace rendalo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ContainerBuilder;

struct BuildCase {
  const char* name;
  Bytes container;
  bool builds;
  std::string message;  // expected in the build output
};

Bytes WithChecksum(std::uint16_t checksum) {
  ContainerBuilder b;
  b.segments = {testing::SegmentWithTemplate(4096), testing::PlainSegment(512, 4)};
  b.checksum = checksum;
  return b.Build();
}

TEST(CarriedFirmwareBuild, StopsOnAnInconsistentContainer) {
  testing::ScratchDir dir;
  const std::string build = dir / "build";
  const std::string container = dir / "firmware.vok";

  ContainerBuilder sound;
  sound.segments = {testing::SegmentWithTemplate(4096), testing::PlainSegment(512, 4)};
  Bytes nine = sound.Build();
  image::put_le16(nine.data() + image::kSegmentCountOffset, 9);
  ContainerBuilder no_identity;
  no_identity.segments = {testing::PlainSegment(4096)};

  const BuildCase cases[] = {
      {"sound container", sound.Build(), true, "consistent"},
      {"wrong checksum", WithChecksum(0x0BAD), false, container + ": checksum mismatch: header 0bad"},
      {"nine segments", nine, false, container + ": SegmentCount 9 is outside the format"},
      {"no identity", no_identity.Build(), false, container + ": no INQUIRY template in segment 0"},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteBytes(container, c.container);
    const std::string log = dir / "build.log";
    const std::string command =
        "'" RENDALO_CMAKE "' -S '" RENDALO_SOURCE_DIR "' -B '" + build + "' -G '" RENDALO_GENERATOR
        "' -DCMAKE_CXX_COMPILER='" RENDALO_CXX_COMPILER "' -DRENDALO_BUILD_TESTS=OFF"
        " -DRENDALO_BUILD_BENCH=OFF -DRENDALO_HOST_TOOLS_DIR='" RENDALO_TOOLS_DIR "'"
        " -DRENDALO_FIRMWARE='" + container + "' -DRENDALO_SEED_OFFSET=0x5c"
        " -DRENDALO_POSITION_STEP=0x1d -DRENDALO_GROUP_MULTIPLIER=0xa7 >'" + log + "' 2>&1 && '"
        RENDALO_CMAKE "' --build '" + build + "' --target rendalo_firmware >>'" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = testing::ReadText(log);
    EXPECT_EQ(status == 0, c.builds) << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace rendalo
