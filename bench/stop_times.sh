#!/usr/bin/env bash
# Stop benchmark: how long a run takes to end once it is told to stop.
#
#   bench/stop_times.sh
#
# Builds dulp (Release), starts nginx on a free 127.0.0.1 port from a config
# written into a temporary directory, and the Python peer of tests/peers as
# a server that sends one byte a second. Then, for a JScript loop of
# dulp.Request ("while (true) dulp.Request('home')") at 1, 100 and 1,000
# script users, it times the stop in three ways:
#   maxtime  dulp with maxtime=2: from the progress line of the limit (the
#            run loop reports the moment it stops the run) to dulp's exit;
#   AbortRun a host of its own (Python over the library's exports, ctypes)
#            calls AbortRun 3 s into the run: from the call to RunTest's end;
#   SIGINT   SIGINT to dulp 3 s into its run: from the signal to its exit.
# The same three against the one-byte-a-second server, with 100 users of the
# test's sequences and of the JScript loop. A stop gives a script 2 s of
# grace; the goal is an end within a few seconds of it, whatever the users
# do, and within 10 s in every case.
#
# Environment:
#   BENCH_BUILD_DIR  build directory (default build/bench)
#   BENCH_PREBUILT   a build directory to take dulp and the library from as
#                    they are, without building
#   BENCH_DULP       a dulp to drive instead (another version's build); the
#                    library is the one it is linked with
#   BENCH_USERS      script user counts (default "1 100 1000")
#   BENCH_SLOW_USERS users against the slow server (default 100)
#   JOBS             build jobs (default 3)
#
# Figures, not pass/fail: the exit status is 0 unless something could not
# be set up or a run failed to start.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

users_list=${BENCH_USERS:-"1 100 1000"}
slow_users=${BENCH_SLOW_USERS:-100}

# --- build -------------------------------------------------------------------
. bench/bench_build.sh
bench_dulp
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

# --- servers -----------------------------------------------------------------
. scripts/nginx.sh
. scripts/stop_at_exit.sh
. scripts/peer.sh
tmp=$(mktemp -d)
remove_at_exit "$tmp"

port=$(nginx_free_port)
nginx_write_conf "$tmp" "$port" 8192 "worker_rlimit_nofile 8192;"
printf 'home\n' >"$tmp/www/index.html"
nginx_start "$tmp" "$port" || exit 1

/usr/bin/python3 -c 'import json, sys
answer = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + "x" * 100
json.dump({"connections": [[{"recvuntil": "\r\n\r\n"}, {"sendsplit": list(answer), "gap": 1000}]]},
          sys.stdout)' >"$tmp/slow.json"
peer_start . tcp "$tmp/slow.json" "$tmp/peer.out" --lifetime 3600 ||
  { echo "the slow peer did not start" >&2; exit 1; }
slow_port=$peer_port

# --- the timer -----------------------------------------------------------------
# stop_time.py WAY TESTFILE: runs the test, stops it the given way and
# prints the milliseconds from the stop to the end.
cat >"$tmp/stop_time.py" <<'PY'
import ctypes, os, re, signal, subprocess, sys, threading, time

way, test, dulp, library = sys.argv[1:5]

def dulp_run(send_sigint):
    """dulp on the test; the moment of the stop and of dulp's exit."""
    proc = subprocess.Popen([dulp, test], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)
    stop = None
    if send_sigint:
        timer = threading.Timer(3.0, lambda: proc.send_signal(signal.SIGINT))
        timer.start()
        stop = time.monotonic() + 3.0
    reports = 0
    for line in proc.stderr:
        if send_sigint or stop is not None or not line.startswith("Progress:"):
            continue
        # The run loop reports when it stops the run at the limit: for the
        # sequences "Progress: S/M s" with S > M; for a script (which counts
        # pages) the second report, as the first ends the first 2-s wait and
        # the limit of maxtime=2 passes 1 s later.
        reports += 1
        m = re.search(r"Progress: (\d+)/(\d+) s", line)
        if (m and int(m.group(1)) > int(m.group(2))) or (not m and reports == 2):
            stop = time.monotonic()
    proc.wait()
    return stop, time.monotonic()

def host_run():
    """The library driven as a host drives it; AbortRun 3 s into the run."""
    lib = ctypes.CDLL(library)
    lib.CreateTestSet.restype = ctypes.c_void_p
    lib.CreateTestSet.argtypes = [ctypes.c_int32]
    for name in ("RunTest", "AbortRun", "CleanKX"):
        getattr(lib, name).argtypes = [ctypes.c_void_p]
    lib.FreeTestSet.argtypes = [ctypes.c_void_p]
    lib.ParseTest.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
    lib.InitKX(0, 0)
    test_set = lib.CreateTestSet(0)
    with open(test, "rb") as f:
        if lib.ParseTest(test_set, b"stop", f.read()) != 1:
            sys.exit("the test did not parse")
    runner = threading.Thread(target=lambda: lib.RunTest(test_set))
    runner.start()
    try:
        time.sleep(3.0)
    finally:
        # A Ctrl-C cuts the sleep short: the run is stopped all the same, or
        # its thread would keep this process (and the script) going.
        stop = time.monotonic()
        lib.AbortRun(test_set)
        runner.join()
    end = time.monotonic()
    lib.CleanKX(test_set)
    lib.FreeTestSet(test_set)
    return stop, end

if way == "abortrun":
    # The engine's own messages go to this process's output.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    stop, end = host_run()
else:
    stop, end = dulp_run(way == "sigint")
if stop is None:
    sys.exit("no stop was seen")
sys.stderr.write("%d\n" % round((end - stop) * 1000))
PY

# --- runs ----------------------------------------------------------------------
write_test() {  # FILE PORT USERS SCRIPT(empty: the sequences) MAXTIME
  {
    printf '[general]\nserver=127.0.0.1\nport=%s\nclients=%s\nrequests=1000000\n' "$2" "$3"
    printf 'delaystart=0\ntimeout=120\nmaxtime=%s\n' "$5"
    [ -z "$4" ] || printf 'scriptfile=$inline.js\n'
    printf '[home]\n$uri=/index.html\n'
    [ -z "$4" ] || printf '[script]\n%s\n[/script]\n' "$4"
  } >"$1"
}

# time_stop LABEL PORT USERS SCRIPT: one line of the three stop times.
time_stop() {
  local label=$1 line way
  line=$(printf '%-34s' "$label")
  for way in maxtime abortrun sigint; do
    local maxtime=0
    [ "$way" = maxtime ] && maxtime=2
    write_test "$tmp/run.tst" "$2" "$3" "$4" "$maxtime"
    local ms
    ms=$(python3 "$tmp/stop_time.py" "$way" "$tmp/run.tst" "$dulp" "$library" 2>&1 >/dev/null |
         tail -1) || true
    line+=$(printf '  %-8s %7s ms' "$way" "$ms")
  done
  echo "$line"
}

loop="while (true) { dulp.Request('home'); }"
echo "=== stop to end (the grace of 2 s included) ==="
for users in $users_list; do
  time_stop "JScript loop, $users users, nginx" "$port" "$users" "$loop"
done
time_stop "sequences, $slow_users users, 1 byte/s" "$slow_port" "$slow_users" ""
time_stop "JScript loop, $slow_users users, 1 byte/s" "$slow_port" "$slow_users" "$loop"
