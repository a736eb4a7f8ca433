#!/usr/bin/env bash
# Builds the response-reader and header-walk fuzz targets with clang (libFuzzer,
# ASan, UBSan) and runs each on its seed corpus for the given seconds.
#   tests/vuser/fuzz/run_fuzz.sh [seconds] [build-dir]
set -euo pipefail
FUZZ_ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
. "$FUZZ_ROOT/scripts/fuzz.sh"
fuzz_folder vuser "${1:-60}" "${2:-$FUZZ_ROOT/build/fuzz}" response_fuzz headers_fuzz
