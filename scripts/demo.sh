#!/usr/bin/env bash
# Builds the project and runs rendalo-demo: a whole firmware update of a virtual drive,
# in a window where there is a display, in the terminal where there is none. Options are
# passed on (see --help), e.g. --fast for virtual time or --headless.
set -euo pipefail
cd "$(dirname "$0")/.."

# Only what the demo needs: the compiler, the build tools, Qt 6 and an X server.
bash scripts/deps.sh demo
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)"
./build/demo/tools/demo/rendalo-demo "$@"
