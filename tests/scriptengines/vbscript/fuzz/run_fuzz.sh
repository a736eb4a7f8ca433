#!/usr/bin/env bash
# Builds the VBScript parser fuzzer with clang (libFuzzer, ASan, UBSan) and
# runs it for the given seconds, seeded with the programs in seeds/.
#   tests/scriptengines/vbscript/fuzz/run_fuzz.sh [seconds] [build-dir]
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
out=${2:-$root/build/fuzz-vbscript}
mkdir -p "$out/corpus"
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
clang++ "${flags[@]}" -I"$root" "$here/vbs_parse_fuzz.cpp" \
  "$root/scriptengines/vbscript/VbsLexer.cpp" "$root/scriptengines/vbscript/VbsParser.cpp" \
  -o "$out/vbs_parse_fuzz"
echo "=== vbs_parse_fuzz for ${seconds}s ==="
status=0
"$out/vbs_parse_fuzz" -max_total_time="$seconds" -max_len=2048 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$out/corpus" "$here/seeds" 2>&1 \
  | grep -E '^(#|stat::number_of_executed_units|==|SUMMARY)' | tail -5 || status=${PIPESTATUS[0]}
# fuzz_tally tells scripts/test.sh the target's outcome.
. "$root/scripts/fuzz.sh"
if [ "$status" -eq 0 ]; then fuzz_tally passed vbs_parse_fuzz; else fuzz_tally failed vbs_parse_fuzz; fi
exit "$status"
