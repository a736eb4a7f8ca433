#!/usr/bin/env bash
# Builds the proxy-reply fuzz target with clang (libFuzzer,
# ASan, UBSan) and runs each on its seed corpus for the given seconds.
#   tests/net/fuzz/run_fuzz.sh [seconds] [build-dir]
set -euo pipefail
FUZZ_ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
. "$FUZZ_ROOT/scripts/fuzz.sh"
fuzz_folder net "${1:-60}" "${2:-$FUZZ_ROOT/build/fuzz}" proxy_fuzz
