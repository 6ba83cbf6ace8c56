#!/usr/bin/env bash
# Runs one Windows test program in a fresh Wine prefix: run_under_wine.sh TEMPLATE EXE [ARGS...]
# Its exit status is the program's.
set -euo pipefail
source "$(dirname "$0")/wine_env.sh"
template=$1
shift
use_fresh_prefix "$template"
status=0
wine "$@" || status=$?
exit "$status"
