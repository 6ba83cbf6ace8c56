// How a fuzz target reports a broken invariant: every broken line on standard error,
// then abort(), which libFuzzer records as a crash with the input that caused it. With
// RENDALO_FUZZ_TRACE set in the environment, a target also prints what each run did,
// which is how a finding is read.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/faults/update_run.h"

namespace rendalo::fuzz {

inline void Trace(const faults::Outcome& outcome) {
  static const bool enabled = std::getenv("RENDALO_FUZZ_TRACE") != nullptr;
  if (!enabled) return;
  std::fprintf(stderr, "-- %llu commands, %llu ms of virtual time, %s\n",
               static_cast<unsigned long long>(outcome.commands),
               static_cast<unsigned long long>(outcome.virtual_ms),
               outcome.pressed ? "Start pressed" : "closed at start-up");
  for (const auto& box : outcome.boxes_at_start_up) std::fprintf(stderr, "[%s] %s\n", box.caption.c_str(), box.text.c_str());
  for (const std::string& line : outcome.log) std::fprintf(stderr, "%s\n", line.c_str());
  for (const auto& box : outcome.boxes_after_press) std::fprintf(stderr, "[%s] %s\n", box.caption.c_str(), box.text.c_str());
}

inline void Require(const std::vector<std::string>& broken) {
  if (broken.empty()) return;
  for (const std::string& line : broken) std::fprintf(stderr, "broken invariant: %s\n", line.c_str());
  std::abort();
}

inline void Require(bool holds, const std::string& what) {
  if (!holds) Require(std::vector<std::string>{what});
}

}  // namespace rendalo::fuzz
