// vokdemo: writes the segments of the demo firmware that a build carries when it is given
// no firmware of its own: a deterministic firmware for the model QZT-0108A, eight segments
// of fixed lengths, each beginning with its key's seed offset, with the drive's INQUIRY data in
// segment 0 and a firmware checksum of 0xA6BF. The bytes stand in for a real firmware;
// only their layout matters to the updater.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vokpack/tool_support.h"

namespace {

constexpr char kUsage[] = "usage: vokdemo --seed-offset N -o DIR   (writes DIR/segment0.bin .. segment7.bin)\n";

constexpr std::array<std::size_t, 8> kLengths = {55856, 45216, 56480, 50976,
                                                 59376, 56560, 29840, 65344};
constexpr std::uint16_t kChecksum = 0xA6BF;
constexpr std::size_t kTemplateAt = 0x0200;  // in segment 0
// The last bytes of segment 7 are set so that the firmware sums to kChecksum: 257 bytes
// of at most 255 reach any 16-bit value.
constexpr std::size_t kPadLength = 257;

// Standard 96-byte INQUIRY data of the demo model.
std::array<std::uint8_t, 96> InquiryTemplate() {
  std::array<std::uint8_t, 96> data{};
  data[0] = 0x05;  // CD/DVD device
  data[1] = 0x80;  // removable medium
  data[2] = 0x00;
  data[3] = 0x32;
  data[4] = 0x5B;  // 96-byte data
  std::memcpy(&data[8], "VELK    ", 8);
  std::memcpy(&data[16], "QZT-0108A       ", 16);
  std::memcpy(&data[32], "1.10", 4);
  data[38] = 'W';
  data[39] = 'A';
  return data;
}

// Filler: a fixed xorshift stream per segment. It never yields 0x05, so no INQUIRY
// template can appear anywhere but where it is placed.
std::vector<std::uint8_t> Filler(std::size_t segment, std::size_t length) {
  std::uint32_t x = 0x52454E44u ^ static_cast<std::uint32_t>(0x9E3779B9u * (segment + 1));
  std::vector<std::uint8_t> bytes(length);
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 24);
    if (b == 0x05) b = 0x06;
  }
  return bytes;
}

int Run(int argc, char** argv) {
  using namespace rendalo;
  const tools::CommandLine cl(argc, argv, {"--seed-offset", "-o"});
  const auto seed = static_cast<std::uint8_t>(tools::ParseNumber("--seed-offset", cl.Value("--seed-offset"), 255));
  const std::string& dir = cl.Value("-o");

  std::vector<std::vector<std::uint8_t>> segments;
  for (std::size_t i = 0; i < kLengths.size(); ++i) {
    segments.push_back(Filler(i, kLengths[i]));
    segments.back()[0] = seed;
  }
  const auto inquiry = InquiryTemplate();
  std::copy(inquiry.begin(), inquiry.end(), segments[0].begin() + kTemplateAt);

  auto& last = segments.back();
  std::fill(last.end() - kPadLength, last.end(), std::uint8_t{0});
  std::uint64_t sum = 0;
  for (const auto& segment : segments) {
    for (const std::uint8_t b : segment) sum += b;
  }
  const auto missing = static_cast<std::uint16_t>(kChecksum - sum);
  for (std::size_t k = 0; k < kPadLength; ++k) {
    last[last.size() - kPadLength + k] =
        static_cast<std::uint8_t>(missing / kPadLength + (k < missing % kPadLength ? 1 : 0));
    sum += last[last.size() - kPadLength + k];
  }
  if (static_cast<std::uint16_t>(sum) != kChecksum) throw tools::ToolError("internal error: checksum");

  for (std::size_t i = 0; i < segments.size(); ++i) {
    tools::WriteFile(dir + "/segment" + std::to_string(i) + ".bin", segments[i]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return rendalo::tools::RunTool("vokdemo", kUsage, [&] { return Run(argc, argv); });
}
