#!/usr/bin/env bash
# Runs two builds of regex_bench in turn, in one run on the same machine, and
# prints the best time of each case for both and their ratio.
#   bench/regex_ab.sh OLD_BINARY NEW_BINARY [ROUNDS]
set -euo pipefail
old=$1 new=$2 rounds=${3:-5}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for _ in $(seq "$rounds"); do
  for which in old new; do
    bin=$old
    [ "$which" = new ] && bin=$new
    "$bin" --benchmark_filter='^regex/' --benchmark_min_time=0.2 --benchmark_format=csv 2>/dev/null |
      tail -n +2 | sed "s/^/$which,/" >>"$out"
  done
done
python3 - "$out" <<'PY'
import collections, csv, statistics, sys
best = collections.defaultdict(dict)
for row in csv.reader(open(sys.argv[1])):
    which, name, ns = row[0], row[1], float(row[4])
    best[name][which] = min(ns, best[name].get(which, ns))
ratios = []
for name, t in best.items():
    ratios.append(t["new"] / t["old"])
    print(f"{name:22s} old {t['old'] / 1000:9.1f} us  new {t['new'] / 1000:9.1f} us  {ratios[-1]:.3f}")
print(f"geometric mean of new/old: {statistics.geometric_mean(ratios):.3f}")
PY
