// vokinfo: reads a container file and reports what the updater will see in it: the
// header, the identity that the identity scan finds, whether the design marker is present,
// and the checksum of the firmware bytes against the header's. Exits 1 when the container
// is not one a build may carry (see InspectContainer), so the build can refuse it.
#include <iostream>
#include <string>
#include <vector>

#include "image/firmware_slots.h"
#include "tools/vokinfo/inspect.h"
#include "tools/vokpack/tool_support.h"

namespace {

using namespace rendalo;

constexpr char kUsage[] =
    "usage: vokinfo --seed-offset N --position-step N --group-multiplier N\n"
    "               [--expect-identity TEXT] [--expect-checksum N] [--expect-segments N]\n"
    "               CONTAINER.vok\n"
    "Exits 1 when the header is outside the format, segment 0 holds no INQUIRY template,\n"
    "the checksum disagrees with the header's, or an expectation is not met.\n";

int Run(int argc, char** argv) {
  std::vector<std::string> options = tools::kKeyOptions;
  options.insert(options.end(), {"--expect-identity", "--expect-checksum", "--expect-segments"});
  const tools::CommandLine cl(argc, argv, options);
  const image::ScrambleKey key = tools::KeyFromCommandLine(cl);
  if (cl.Positional().size() != 1) throw tools::UsageError("one container file expected");
  const std::string& path = cl.Positional()[0];

  tools::ContainerExpectations expect;
  if (cl.Has("--expect-identity")) expect.identity = cl.Value("--expect-identity");
  if (cl.Has("--expect-checksum")) {
    expect.checksum = static_cast<std::uint16_t>(
        tools::ParseNumber("--expect-checksum", cl.Value("--expect-checksum"), 0xFFFF));
  }
  if (cl.Has("--expect-segments")) {
    expect.segments = static_cast<std::uint16_t>(
        tools::ParseNumber("--expect-segments", cl.Value("--expect-segments"), 8));
  }

  const std::vector<std::uint8_t> bytes = tools::ReadFile(path, image::kContainerSize);
  tools::InspectContainer(path, bytes, key, expect, std::cout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return rendalo::tools::RunTool("vokinfo", kUsage, [&] { return Run(argc, argv); });
}
