#!/usr/bin/env bash
# Builds the Wine prefix that every Windows test copies: make_wine_template.sh DIR
set -euo pipefail
source "$(dirname "$0")/wine_env.sh"
make_template "$1" >/dev/null 2>&1 || { echo "wineboot failed for $1" >&2; exit 1; }
echo "Wine prefix template ready: $1"
