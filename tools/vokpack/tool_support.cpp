#include "tools/vokpack/tool_support.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>

#include <sys/stat.h>

namespace rendalo::tools {
namespace {

std::string SystemText(int error) { return std::strerror(error); }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::vector<std::uint8_t> ReadFile(const std::string& path, std::size_t max_size) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw ToolError(path + ": cannot open: " + SystemText(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    if (std::ferror(file.get())) throw ToolError(path + ": cannot read: " + SystemText(errno));
    if (bytes.size() + got > max_size) {
      throw ToolError(path + ": larger than " + std::to_string(max_size) + " bytes");
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  return bytes;
}

void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  // The temporary gets a name of its own beside the target, created exclusively
  // (mkstemp), so two runs never write into one file and no existing file is overwritten;
  // being in the target's folder, it replaces the target in one rename. Until then the
  // old file stays as it was.
  std::string name = path + ".XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) throw ToolError(path + ": cannot write: " + SystemText(errno));
  const std::string temp = name;
  const auto fail = [&](const std::string& reason) {
    std::remove(temp.c_str());
    throw ToolError(path + ": cannot write: " + reason);
  };

  // fdopen fails only without memory; the descriptor then goes with the process, which
  // ends on the error.
  std::unique_ptr<std::FILE, FileCloser> file(fdopen(fd, "wb"));
  if (!file) fail(SystemText(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  const int write_error = errno;
  const bool closed = std::fclose(file.release()) == 0;
  if (!written) fail(SystemText(write_error));
  if (!closed) fail(SystemText(errno));

  // mkstemp makes the file readable by its owner only; give it the mode a new file of
  // this user gets, as a plain open would have.
  const auto mask = umask(0);
  umask(mask);
  std::error_code ec;
  std::filesystem::permissions(temp, static_cast<std::filesystem::perms>(0666 & ~mask), ec);
  if (ec) fail(ec.message());
  // Replaces an existing target in one step (on Windows too: std::filesystem::rename
  // replaces there, where std::rename refuses).
  std::filesystem::rename(temp, path, ec);
  if (ec) fail(ec.message());
}

unsigned long ParseNumber(std::string_view option, std::string_view text, unsigned long max) {
  int base = 10;
  std::string_view digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value > max) {
    throw UsageError(std::string(option) + ": \"" + std::string(text) + "\" is not a number from 0 to " +
                     std::to_string(max));
  }
  return value;
}

CommandLine::CommandLine(int argc, char** argv, std::vector<std::string> with_value,
                         std::vector<std::string> flags) {
  auto is_one_of = [](const std::vector<std::string>& names, const std::string& name) {
    for (const auto& n : names) {
      if (n == name) return true;
    }
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') {
      positional_.push_back(arg);
      continue;
    }
    if (arg == "--help" || arg == "-h") throw HelpRequested{};
    std::string value;
    bool has_inline_value = false;
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_inline_value = true;
    }
    if (is_one_of(flags, arg) && !has_inline_value) {
      values_[arg] = "";
    } else if (is_one_of(with_value, arg)) {
      if (!has_inline_value) {
        if (i + 1 >= argc) throw UsageError(arg + ": missing value");
        value = argv[++i];
      }
      values_[arg] = value;
    } else {
      throw UsageError(arg + ": unknown option");
    }
  }
}

const std::string& CommandLine::Value(const std::string& name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) throw UsageError(name + ": required");
  return it->second;
}

std::string CommandLine::ValueOr(const std::string& name, const std::string& fallback) const {
  const auto it = values_.find(name);
  return it == values_.end() ? fallback : it->second;
}

image::ScrambleKey KeyFromCommandLine(const CommandLine& cl) {
  image::ScrambleKey key;
  key.SeedOffset = static_cast<std::uint8_t>(ParseNumber("--seed-offset", cl.Value("--seed-offset"), 255));
  key.PositionStep =
      static_cast<std::uint8_t>(ParseNumber("--position-step", cl.Value("--position-step"), 255));
  key.GroupMultiplier =
      static_cast<std::uint8_t>(ParseNumber("--group-multiplier", cl.Value("--group-multiplier"), 255));
  return key;
}

int RunTool(std::string_view tool, std::string_view usage, const std::function<int()>& body) {
  try {
    return body();
  } catch (const HelpRequested&) {
    std::cout << usage;
    return 0;
  } catch (const UsageError& e) {
    std::cerr << tool << ": " << e.what() << "\n" << usage;
    return 2;
  } catch (const ToolError& e) {
    std::cerr << tool << ": " << e.what() << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    std::cerr << tool << ": out of memory\n";
    return 1;
  }
}

}  // namespace rendalo::tools
