#!/usr/bin/env bash
# Builds the test-language fuzz target with clang (libFuzzer,
# ASan, UBSan) and runs each on its seed corpus for the given seconds.
#   tests/testlang/fuzz/run_fuzz.sh [seconds] [build-dir]
set -euo pipefail
FUZZ_ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
. "$FUZZ_ROOT/scripts/fuzz.sh"
fuzz_folder testlang "${1:-60}" "${2:-$FUZZ_ROOT/build/fuzz}" testlang_fuzz
