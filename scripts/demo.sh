#!/usr/bin/env bash
# Builds the project and shows the drive table that discovery finds on a virtual host.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target rendalo-drive-list
./build/default/tools/drive-list/rendalo-drive-list "$@"
