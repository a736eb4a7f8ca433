#!/usr/bin/env bash
# Stop times: how long a run takes to end once it is told to stop.
#
#   bench/stop_times.sh
#
# Starts nginx (a 1 KiB page, keep-alive) on a free 127.0.0.1 port from a
# config written into a temporary directory. Then, for every kind of user
# and user count, a run that would go on for hours is stopped each way, and
# the time from the stop to the end of the run is printed:
#
#   kinds  pages    each user requests the page in a loop, with a think time
#                   of STOP_THINK_MS between requests
#          script   each user runs JScript (the test's [script] section): by
#                   default a loop of dulp.Request that never looks at
#                   dulp.IsAborting, so the engine has to stop it
#   ways   maxtime  the run's own limit (maxtime STOP_AFTER): from the moment
#                   it passes, maxtime + 1 s after RunTest was called (the
#                   run's preparation is in it), until RunTest returns
#          abortrun AbortRun, from another thread of the host, until RunTest
#                   returns
#          sigint   Ctrl-C to the dulp command: until its report begins on
#                   stdout (RunTest has returned) and until it exits
#
# maxtime and abortrun drive libdulpcore.so from Python (ctypes), as any host
# does, with the engine's own output and progress functions (no Python runs
# on the engine's threads); sigint runs `dulp`, and stops it once it has
# shown its first progress line. A stop comes STOP_AFTER s after the run
# began.
#
# Environment:
#   STOP_USERS       user counts (default "1 100 1000")
#   STOP_KINDS       kinds of user (default "pages script")
#   STOP_WAYS        ways to stop (default "maxtime abortrun sigint")
#   STOP_AFTER       seconds of running before a stop, and the maxtime
#                    (default 3)
#   STOP_THINK_MS    the page's think time (default 100; the page loop needs
#                    one, or it ends by itself before the stop)
#   STOP_SCRIPT      the script users run (default: a loop of dulp.Request)
#   BENCH_BUILD_DIR  build directory (default build/bench)
#   JOBS             build jobs (default 3)
#   BENCH_KEEP       copy the temporary directory (tests, outputs) here
#                    before it is removed
#
# Figures, not pass/fail: the exit status is 0 unless something could not be
# set up or a run did not end within STOP_LIMIT seconds (default 300).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

users_list=${STOP_USERS:-"1 100 1000"}
kinds=${STOP_KINDS:-"pages script"}
ways=${STOP_WAYS:-"maxtime abortrun sigint"}
after=${STOP_AFTER:-3}
think_ms=${STOP_THINK_MS:-100}
script=${STOP_SCRIPT:-"while (true) { dulp.Request('home'); }"}
limit=${STOP_LIMIT:-300}

# --- packages ----------------------------------------------------------------
bash scripts/install-deps.sh

# --- build -------------------------------------------------------------------
build=${BENCH_BUILD_DIR:-"$here/build/bench"}
echo "=== building dulp and libdulpcore.so (Release) in $build ===" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target dulp dulpcore -j "${JOBS:-3}" >/dev/null
dulp="$build/host/dulp"
library=$(find "$build" -name 'libdulpcore.so' -print -quit)
[ -x "$dulp" ] && [ -n "$library" ] || { echo "dulp or libdulpcore.so was not built" >&2; exit 1; }

# 1,000 users hold 1,000 sockets, in dulp and in nginx (which inherits the
# limit): raise the soft limit to the hard one.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

# --- nginx --------------------------------------------------------------------
. scripts/nginx.sh
tmp=$(mktemp -d)
cleanup() {
  [ -z "${BENCH_KEEP:-}" ] || cp -r "$tmp" "$BENCH_KEEP"
  nginx_stop
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port=$(nginx_free_port)
nginx_write_conf "$tmp" "$port" 8192 "worker_rlimit_nofile 8192;"
python3 -c 'import sys; sys.stdout.write("<html><body>" + "x" * 998 + "</body></html>")' \
  >"$tmp/www/index.html"
echo "=== starting nginx on 127.0.0.1:$port ===" >&2
nginx_start "$tmp" "$port" || exit 1

# --- the tests ------------------------------------------------------------------
# write_test KIND USERS: the test file of one run, printed as its path. Both
# kinds run far longer than any stop comes: 10,000 iterations with a think
# time (a quarter of an hour at 100 ms; the run's result rows are made for
# every iteration beforehand, so there are not more), or a script that never
# ends.
write_test() {
  local kind=$1 users=$2 file="$tmp/$1-$2.tst"
  {
    printf '[general]\nprojectname=stop-%s\nserver=127.0.0.1\nport=%s\n' "$kind" "$port"
    printf 'clients=%s\nrequests=10000\ndelaystart=0\nkeepalive=1\ntimeout=120\n' "$users"
    [ "$kind" = script ] && printf 'scriptfile=$inline.js\n'
    printf '[home]\n$uri=/index.html\n$delay=%s\n' "$think_ms"
    [ "$kind" = script ] && printf '[script]\n%s\n[/script]\n' "$script"
  } >"$file"
  echo "$file"
}

# --- the driver -------------------------------------------------------------------
# drive.py WAY TESTFILE RESULT: one run stopped one way; writes "WAY MS [MS]"
# into RESULT: the milliseconds from the stop to the run's end (sigint: to
# the report, then to the exit), or "WAY failed: REASON". What the engine
# says goes to the driver's stdout and stderr.
cat >"$tmp/drive.py" <<'PY'
import ctypes
import os
import selectors
import signal
import subprocess
import sys
import threading
import time

way, test_file, result_file = sys.argv[1], sys.argv[2], sys.argv[3]
library, dulp = os.environ["STOP_LIBRARY"], os.environ["STOP_DULP"]
after, limit = float(os.environ["STOP_AFTER"]), float(os.environ["STOP_LIMIT"])


def ms(seconds):
    return "%.0f" % (seconds * 1000.0)


def through_the_library():
    lib = ctypes.CDLL(library)
    lib.CreateTestSet.restype = ctypes.c_void_p
    lib.CreateTestSet.argtypes = [ctypes.c_int32]
    for name in ("ParseTest", "SetProperty", "RunTest", "AbortRun", "CleanKX"):
        getattr(lib, name).restype = ctypes.c_int32
    lib.ParseTest.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
    lib.SetProperty.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.RunTest.argtypes = [ctypes.c_void_p]
    lib.AbortRun.argtypes = [ctypes.c_void_p]
    lib.CleanKX.argtypes = [ctypes.c_void_p]
    lib.FreeTestSet.argtypes = [ctypes.c_void_p]
    lib.InitKX(0, 0)
    test_set = lib.CreateTestSet(0)
    with open(test_file, "rb") as f:
        if lib.ParseTest(test_set, test_file.encode(), f.read()) != 1:
            return "failed: the test was refused"
    if way == "maxtime" and lib.SetProperty(test_set, b"maxtime=%d" % int(after)) != 1:
        return "failed: maxtime refused"
    ended = threading.Event()
    # A daemon: a run that does not end must not hold the driver's exit.
    runner = threading.Thread(target=lambda: (lib.RunTest(test_set), ended.set()), daemon=True)
    began = time.monotonic()
    runner.start()
    if way == "maxtime":
        stop_at = began + int(after) + 1.0  # the limit passes once maxtime whole seconds are over
    else:
        time.sleep(after)
        stop_at = time.monotonic()
        lib.AbortRun(test_set)
    if not ended.wait(limit):
        return "failed: still running %d s after the stop" % limit
    took = time.monotonic() - stop_at
    runner.join()
    lib.CleanKX(test_set)
    lib.FreeTestSet(test_set)
    return ms(took)


def through_dulp():
    child = subprocess.Popen([dulp, test_file], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    began = time.monotonic()
    events = selectors.DefaultSelector()
    events.register(child.stdout, selectors.EVENT_READ, "out")
    events.register(child.stderr, selectors.EVENT_READ, "err")
    stopped_at = report_at = None
    err = b""
    open_streams = 2
    while open_streams:
        now = time.monotonic()
        if stopped_at is None and b"Progress:" in err and now >= began + after:
            child.send_signal(signal.SIGINT)
            stopped_at = now
        if now - (stopped_at or began) > limit:
            child.kill()
            return "failed: still running %d s after Ctrl-C" % limit
        for key, _ in events.select(timeout=0.01):
            data = os.read(key.fileobj.fileno(), 65536)
            if not data:
                events.unregister(key.fileobj)
                open_streams -= 1
            elif key.data == "out" and report_at is None and stopped_at is not None:
                report_at = time.monotonic()
            elif key.data == "err":
                err = (err + data)[-4096:]
    child.wait()
    exited_at = time.monotonic()
    if stopped_at is None or report_at is None:
        return "failed: the run ended before Ctrl-C"
    return "%s %s" % (ms(report_at - stopped_at), ms(exited_at - stopped_at))


outcome = through_dulp() if way == "sigint" else through_the_library()
with open(result_file, "w") as f:
    f.write("%s %s\n" % (way, outcome))
sys.stdout.flush()
os._exit(0)  # at once, also past a run that is still going
PY

# --- the runs ----------------------------------------------------------------------
export STOP_LIBRARY=$library STOP_DULP=$dulp STOP_AFTER=$after STOP_LIMIT=$limit
results="$tmp/results"
: >"$results"
status=0
for kind in $kinds; do
  for users in $users_list; do
    file=$(write_test "$kind" "$users")
    for way in $ways; do
      echo "=== $kind, $users users, stopped by $way ===" >&2
      run="$tmp/$kind-$users-$way"
      if /usr/bin/python3 "$tmp/drive.py" "$way" "$file" "$run.result" >"$run.out" 2>"$run.err"; then
        line=$(cat "$run.result")
      else
        line="$way failed: the driver ended with status $? ($(tail -1 "$run.err"))"
      fi
      case "$line" in *failed*) status=1 ;; esac
      echo "$kind $users $line" | tee -a "$results" >&2
    done
  done
done

# --- figures -------------------------------------------------------------------------
echo
echo "Stop times (ms from the stop to the end of the run; think time ${think_ms} ms,"
echo "stopped ${after} s into the run; load average $(cut -d' ' -f1-3 /proc/loadavg)):"
printf '%-7s %6s  %-9s %10s %10s\n' kind users way "run ended" "exited"
while read -r kind users way first second rest; do
  if [ "$first" = "failed:" ]; then
    printf '%-7s %6s  %-9s %s %s %s\n' "$kind" "$users" "$way" "$first" "$second" "$rest"
  else
    printf '%-7s %6s  %-9s %10s %10s\n' "$kind" "$users" "$way" "$first" "${second:--}"
  fi
done <"$results"
exit "$status"
