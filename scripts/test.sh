#!/usr/bin/env bash
# Builds everything and runs every test: the plain build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then a release build with the
# distribution's flags and its Debian package, then the Windows program, cross-built,
# with its tests under Wine and its runs against the kernel's drive in the guest, then a
# bounded run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh all

jobs=$(nproc)
for preset in default asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" --no-tests=error
done

# A release as a distribution builds it: the Release build type with the distribution's
# compiler and linker flags, every hardening option on (fortified functions, stack
# protector, relro, bind-now), warnings as errors. The programs only (their tests ran
# above), then the Debian package made from this build and its checks (ctest -L package).
echo "== release"
(
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  eval "$(dpkg-buildflags --export=sh)"
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs"
  ctest --preset release -j "$jobs" --no-tests=error
)

# The cross build runs the container tools of the plain build (build/default/bin).
echo "== windows"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs" --no-tests=error

# The Windows program under Wine in the kernel guest, its drive D: the USB-attached
# virtual drive (two guest runs, about six minutes under TCG).
echo "== kernel-wine"
ctest --preset default -L '^kernel-wine$' --no-tests=error

# The fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer),
# a minute each from their checked-in corpora; any finding fails the run. The README says
# how to run them longer.
echo "== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
bash tests/fuzz/run.sh 60
