// rendalo-demo as a user meets it, timed from outside the process:
//  - start-up: from launching `rendalo-demo --headless --fast` to its first log line;
//  - the real clock: `rendalo-demo --headless` waits in real time, so its wall time over
//    the sum of the pauses the update must make for that scenario (taken from the same
//    scenario run on the virtual clock here) is the overhead of everything else.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/form.h"
#include "image/carried_firmware.h"
#include "tools/demo/demo_scenario.h"

extern char** environ;

namespace rendalo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kFirstLogLine[] = "Important Notice: ";

// Starts the demo with its standard output on a pipe; returns the read end.
int Launch(const std::vector<std::string>& args, pid_t& pid) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0, 0);
  std::vector<char*> argv;
  std::string program = RENDALO_DEMO_PROGRAM;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return -1;
  }
  return fds[0];
}

// Reads lines until `wanted` (true) or the end of the output (false).
bool ReadUntilLine(std::FILE* out, const std::string& wanted) {
  char line[512];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text == wanted) return true;
  }
  return false;
}

int Finish(std::FILE* out, pid_t pid) {
  char sink[4096];
  while (std::fread(sink, 1, sizeof sink, out) > 0) {
  }
  std::fclose(out);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_DemoStartUpToFirstLogLine(benchmark::State& state) {
  for (auto _ : state) {
    pid_t pid = 0;
    const auto started = Clock::now();
    const int fd = Launch({"--headless", "--fast"}, pid);
    if (fd < 0) {
      state.SkipWithError("cannot start rendalo-demo");
      return;
    }
    std::FILE* out = fdopen(fd, "r");
    const bool seen = ReadUntilLine(out, kFirstLogLine);
    const auto first_line = Clock::now();
    const int status = Finish(out, pid);
    if (!seen || status != 0) {
      state.SkipWithError("rendalo-demo printed no log line or did not verify");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(first_line - started).count());
  }
}
BENCHMARK(BM_DemoStartUpToFirstLogLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The pauses of the demo's default scenario: the same run on the virtual clock.
std::uint64_t PausesOfTheDemoScenario() {
  demo::Scenario scenario;
  scenario.headless = true;
  scenario.fast = true;
  demo::World world(scenario);
  demo::DemoBoxes boxes(scenario, nullptr);
  demo::DemoRestart restart(nullptr);
  platform::DriveHost facilities = world.host.Host(boxes);
  drive::TAtapi atapi(facilities);
  app::MemoryForm form;
  app::FormControls controls = form.Controls();
  app::TForm1 window(controls, app::FormServices{atapi, world.clock, boxes, world.registry, restart,
                                                 image::CarriedFirmware(), world.hold, world.awake});
  window.FormCreate();
  window.BitBtn2Click();
  const auto& log = form.ListBox1.Items();
  if (std::find(log.begin(), log.end(), "Firmware Verify ok!!") == log.end()) return 0;
  return world.clock.PausedMs();
}

void BM_DemoOnTheRealClockOverItsPauses(benchmark::State& state) {
  const std::uint64_t pauses_ms = PausesOfTheDemoScenario();
  if (pauses_ms == 0) {
    state.SkipWithError("the demo scenario did not verify on the virtual clock");
    return;
  }
  double wall_s = 0;
  for (auto _ : state) {
    pid_t pid = 0;
    const auto started = Clock::now();
    const int fd = Launch({"--headless"}, pid);
    if (fd < 0) {
      state.SkipWithError("cannot start rendalo-demo");
      return;
    }
    const int status = Finish(fdopen(fd, "r"), pid);
    wall_s = std::chrono::duration<double>(Clock::now() - started).count();
    if (status != 0) {
      state.SkipWithError("rendalo-demo did not verify");
      return;
    }
    state.SetIterationTime(wall_s);
  }
  state.counters["pauses_s"] = static_cast<double>(pauses_ms) / 1000.0;
  state.counters["wall_s"] = wall_s;
  state.counters["ratio"] = wall_s / (static_cast<double>(pauses_ms) / 1000.0);
}
BENCHMARK(BM_DemoOnTheRealClockOverItsPauses)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace rendalo
