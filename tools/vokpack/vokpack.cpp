// vokpack: builds a VOK container from firmware segments and the three descrambling
// constants chosen with it. See kUsage.
#include <iostream>
#include <string>
#include <vector>

#include "image/container.h"
#include "tools/vokpack/pack.h"
#include "tools/vokpack/tool_support.h"

namespace {

constexpr char kUsage[] =
    "usage: vokpack --seed-offset N --position-step N --group-multiplier N\n"
    "               [--container-type N] [--stored-first N] -o OUT.vok SEGMENT...\n"
    "       vokpack <constants> [...] -o OUT.vok --raw IMAGE --lengths L0,L1,...\n"
    "Up to eight segment files (or one raw image cut at the given lengths), each at most\n"
    "65535 bytes and beginning with the --seed-offset byte; segment 0 must hold the firmware's\n"
    "INQUIRY data. Numbers are decimal or 0x-prefixed hexadecimal.\n";

// Splits on commas and parses each item alone, so "100,,200", a trailing comma or an empty text
// yields an empty item, which ParseNumber refuses with a UsageError naming --lengths.
std::vector<std::size_t> ParseLengths(const std::string& text) {
  std::vector<std::size_t> lengths;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    lengths.push_back(rendalo::tools::ParseNumber("--lengths", item, 0xFFFFFFFFul));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return lengths;
}

int Run(int argc, char** argv) {
  using namespace rendalo;
  // No flags are passed, so each of these options takes a value, given as "-o out.vok" or
  // "-o=out.vok".
  std::vector<std::string> options = tools::kKeyOptions;
  options.insert(options.end(), {"-o", "--container-type", "--stored-first", "--raw", "--lengths"});
  const tools::CommandLine cl(argc, argv, options);

  tools::PackOptions pack;
  // Throws UsageError when any of the three constants is missing, before any file is read.
  pack.Key = tools::KeyFromCommandLine(cl);
  // Without the option the PackOptions default stands.
  if (cl.Has("--container-type")) {
    pack.ContainerType =
        static_cast<std::uint8_t>(tools::ParseNumber("--container-type", cl.Value("--container-type"), 255));
  }
  if (cl.Has("--stored-first")) {
    pack.StoredFirst =
        static_cast<std::uint8_t>(tools::ParseNumber("--stored-first", cl.Value("--stored-first"), 255));
  }
  // Fetched before the segments, so a missing -o is reported before any input file is opened.
  const std::string& out = cl.Value("-o");

  // Large enough for any input worth a precise refusal, small enough that an absurd file
  // is refused before it is read whole.
  constexpr std::size_t kMaxRead = 16u << 20;
  std::vector<tools::FirmwareSegment> segments;
  if (cl.Has("--raw")) {
    // A raw image and segment files cannot be combined; with --raw the segments come only from the
    // image cut at --lengths, which Value then makes required.
    if (!cl.Positional().empty()) throw tools::UsageError("segment files and --raw exclude each other");
    const std::string& raw = cl.Value("--raw");
    segments = tools::SplitImage(raw, tools::ReadFile(raw, kMaxRead), ParseLengths(cl.Value("--lengths")));
  } else {
    // --lengths without --raw is refused rather than ignored.
    if (cl.Has("--lengths")) throw tools::UsageError("--lengths: only with --raw");
    for (const std::string& path : cl.Positional()) {
      segments.push_back({path, tools::ReadFile(path, kMaxRead)});
    }
  }

  // The output is written only after packing succeeds, so refused input leaves any existing
  // OUT.vok unchanged.
  const std::vector<std::uint8_t> container = tools::PackContainer(segments, pack);
  tools::WriteFile(out, container);
  // Count and checksum are read back from the packed bytes, so the line shows what the container
  // holds; the checksum prints in hexadecimal.
  const auto header = image::ReadHeader(container.data());
  std::cout << out << ": " << header.SegmentCount << " segments, checksum " << std::hex
            << header.Checksum << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return rendalo::tools::RunTool("vokpack", kUsage, [&] { return Run(argc, argv); });
}
