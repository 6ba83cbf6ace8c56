#!/usr/bin/env bash
# Builds the project and runs rendalo-demo: a whole firmware update of a virtual drive,
# in a window where there is a display, in the terminal where there is none. Options are
# passed on (see --help), e.g. --fast for virtual time or --headless.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target rendalo-demo
./build/default/tools/demo/rendalo-demo "$@"
