// Helpers shared by the container tools (vokdemo, vokpack, vokinfo, vokembed): whole-file
// reads and writes that report a fault as one line naming the file, number and option
// parsing, and the common main() wrapper. Host-side only; the updater reads no file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "image/firmware_slots.h"

namespace rendalo::tools {

// A fault in the tool's input: its text is the whole message, without the tool's name.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A wrong command line; main() adds the usage text.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// --help on any tool's command line: the usage goes to standard output, exit status 0.
struct HelpRequested {};

// Reads a whole file. Throws ToolError naming the file when it cannot be opened or read,
// or when it is larger than max_size bytes (so an absurd file is never read whole).
std::vector<std::uint8_t> ReadFile(const std::string& path, std::size_t max_size);

// Writes a whole file through a temporary of its own beside it, renamed over the target
// in one step: a failed write or rename leaves the old file as it was and no temporary,
// and runs writing at the same time never share a temporary. Throws ToolError naming the
// file.
void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Parses a decimal or 0x-prefixed hexadecimal number no larger than max. Throws
// UsageError naming the option.
unsigned long ParseNumber(std::string_view option, std::string_view text, unsigned long max);

// "--name value" and "--name=value" options, the rest positional.
class CommandLine {
 public:
  // `with_value` lists the options that take a value, `flags` those that do not.
  CommandLine(int argc, char** argv, std::vector<std::string> with_value,
              std::vector<std::string> flags = {});

  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  const std::string& Value(const std::string& name) const;  // UsageError when missing
  std::string ValueOr(const std::string& name, const std::string& fallback) const;
  const std::vector<std::string>& Positional() const { return positional_; }

 private:
  std::map<std::string, std::string> values_;
  std::vector<std::string> positional_;
};

// The three descrambling constants from --seed-offset, --position-step and
// --group-multiplier (all required).
inline const std::vector<std::string> kKeyOptions = {"--seed-offset", "--position-step",
                                                     "--group-multiplier"};
image::ScrambleKey KeyFromCommandLine(const CommandLine& cl);

// Runs body, turning its errors into one line on stderr and an exit code: 0 success,
// 1 fault in the input, 2 wrong command line (with the usage text).
int RunTool(std::string_view tool, std::string_view usage, const std::function<int()>& body);

}  // namespace rendalo::tools
