#!/usr/bin/env bash
# Times two builds of dulp on bench/vbs_loop.tst, a loop-heavy VBScript run
# by one virtual user that sends no request, in turn on the same machine,
# and prints the median CPU seconds of each and their ratio.
#   bench/vbs_loop_ab.sh OLD_DULP NEW_DULP [ROUNDS]
# Each dulp looks for libdulpcore.so.* in its own folder first, then along
# its run path: to time an older build, copy its dulp and libdulpcore.so.*
# into a folder of their own and name that copy.
set -euo pipefail
old=$1 new=$2 rounds=${3:-7}
test_file=$(dirname "$0")/vbs_loop.tst
python3 - "$old" "$new" "$rounds" "$test_file" <<'PY'
import os, resource, statistics, subprocess, sys
old, new, rounds, test_file = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

def cpu_seconds(binary):
    env = dict(os.environ, LD_LIBRARY_PATH=os.path.dirname(os.path.abspath(binary)))
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([binary, test_file], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=600)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

times = {"old": [], "new": []}
cpu_seconds(old), cpu_seconds(new)  # warm-up
for _ in range(rounds):
    times["old"].append(cpu_seconds(old))
    times["new"].append(cpu_seconds(new))
o, n = statistics.median(times["old"]), statistics.median(times["new"])
print(f"old {o:.3f} s  new {n:.3f} s  (median CPU of {rounds} runs each)  new/old {n / o:.3f}")
PY
