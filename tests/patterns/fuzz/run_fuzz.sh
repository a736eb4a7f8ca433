#!/usr/bin/env bash
# Builds the pattern fuzzers with clang (libFuzzer, ASan, UBSan), seeds their
# corpora from the unit tables and runs each for the given seconds.
#   tests/patterns/fuzz/run_fuzz.sh [seconds] [build-dir]
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=${2:-$root/build/fuzz-patterns}
mkdir -p "$out"
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
for target in regex_fuzz wildcard_fuzz; do
  clang++ "${flags[@]}" -I"$root" "$here/$target.cpp" "$root"/patterns/*.cpp -o "$out/$target"
done
python3 "$here/seed_corpus.py" "$here/.." "$out/corpus"
# fuzz_tally tells scripts/test.sh each target's outcome.
. "$root/scripts/fuzz.sh"
status=0
for target in regex_fuzz wildcard_fuzz; do
  corpus="$out/corpus/${target%_fuzz}"
  echo "=== $target for ${seconds}s ==="
  if "$out/$target" -max_total_time="$seconds" -max_len=512 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" 2>&1 | grep -E '^(#|stat::number_of_executed_units|==|SUMMARY)' | tail -5; then
    fuzz_tally passed "$target"
  else
    fuzz_tally failed "$target"
    status=1
  fi
done
exit $status
