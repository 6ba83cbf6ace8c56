// rendalo-faults: runs the fault matrix (fault_matrix.h) and ends with one line,
// "N runs, N passed, N failed". Exits 0 only when every run kept every invariant.
#include <cstdlib>
#include <iostream>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string>
#include <vector>

#include "tools/faults/fault_matrix.h"

namespace {

// Printed to standard error both for --help (exit 0) and for a usage error (exit 2).
constexpr char kUsage[] =
    "usage: rendalo-faults [--scenario TEXT] [--stride N] [--list] [--quiet]\n"
    "Runs a whole update once per drive command of each scenario with that command failing\n"
    "in each way a drive can fail, and checks every run's outcome.\n"
    "  --scenario TEXT  only the scenarios whose name contains TEXT (repeatable)\n"
    "  --stride N       every N-th command of each scenario and the first and last of\n"
    "                   each stretch of commands of one kind (default 1: every command)\n"
    "  --list           list the scenarios with their command counts and stop\n"
    "  --quiet          no line per scenario\n";

// Limits the FAILED lines; any beyond this count are reported only as a number.
constexpr std::size_t kFailuresShown = 40;

}  // namespace

int main(int argc, char** argv) {
  using namespace rendalo::faults;
#if defined(__GLIBC__)
  // Every run builds and drops a drive of 512 KiB and buffers of 64 KiB; keeping freed
  // memory in the process spares the kernel a page fault per page and run.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // 64 << 20 is 64 MiB and 16 << 20 is 16 MiB. Free memory up to 64 MiB stays at the top of the
  // heap, and blocks under 16 MiB come from the heap rather than from a fresh mmap.
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
#endif
  std::vector<std::string> filters;
  MatrixOptions options;
  bool list = false;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A --scenario or --stride with no value after it falls through to the usage error.
    if (arg == "--scenario" && i + 1 < argc) {
      filters.push_back(argv[++i]);
    } else if (arg == "--stride" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long stride = std::strtoul(argv[++i], &end, 10);
      // Rejects trailing text such as "4x", zero and anything above 100000. An empty argument
      // parses as 0 with end on its terminator, so it is rejected as zero.
      if (*end != '\0' || stride == 0 || stride > 100000) {
        std::cerr << kUsage;
        return 2;
      }
      options.stride = stride;
    } else if (arg == "--list") {
      list = true;
    } else if (arg == "--quiet") {
      quiet = true;
    } else {
      std::cerr << kUsage;
      // Any argument not handled above prints the usage; only --help exits 0.
      return arg == "--help" ? 0 : 2;
    }
  }

  std::vector<Scenario> scenarios;
  for (Scenario& scenario : StandardScenarios()) {
    bool wanted = filters.empty();
    // Filters are ORed substring tests: a scenario is kept when any filter appears in its name,
    // and every scenario is kept when none is given.
    for (const std::string& filter : filters) wanted = wanted || scenario.name.find(filter) != std::string::npos;
    if (wanted) scenarios.push_back(std::move(scenario));
  }
  if (scenarios.empty()) {
    std::cerr << "rendalo-faults: no scenario matches\n";
    return 2;
  }
  if (list) {
    for (const Scenario& scenario : scenarios) {
      // Each listed scenario runs a whole clean update just to count its commands.
      std::cout << scenario.name << ": " << CleanCommands(scenario).size() << " commands\n";
    }
    return 0;
  }

  if (!quiet) {
    // The callback is installed only without --quiet, so RunMatrix prints nothing per scenario
    // then.
    options.on_scenario = [](const std::string& name, const MatrixReport& report) {
      std::cout << name << ": " << report.Summary() << std::endl;
    };
  }
  const MatrixReport report = RunMatrix(scenarios, options);
  for (std::size_t i = 0; i < report.failures.size() && i < kFailuresShown; ++i) {
    std::cout << "FAILED " << report.failures[i] << "\n";
  }
  if (report.failures.size() > kFailuresShown) {
    std::cout << "... and " << report.failures.size() - kFailuresShown << " more\n";
  }
  std::cout << report.Summary() << std::endl;
  // Exit 1 when any run broke an invariant, so the 2 of usage errors stays distinct.
  return report.failed == 0 ? 0 : 1;
}
