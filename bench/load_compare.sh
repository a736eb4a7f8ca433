#!/usr/bin/env bash
# Load benchmark: dulp against wrk and ab -k on the same nginx, in one run.
#
#   bench/load_compare.sh
#
# Starts nginx (2 workers, a 1 KiB file, keep-alive) on a free 127.0.0.1
# port from a config written into a temporary directory, then drives it
# with `dulp`, `wrk` and `ab -k` at 1, 16, 64 and 256 users. For every
# client it prints requests/s and the client's CPU per request, and the
# ratios dulp/wrk and dulp/ab; then syscalls and context switches per
# request of each client (from `perf stat`, when perf can count here) and
# nginx's involuntary context switches per request (its workers' counts in
# /proc, read before and after each client).
#
# Time is each client's own: dulp's run loop ("Total work time", from the
# first thread's start to the last one's end), wrk's and ab's requests/s.
#
# Steady state and start-up apart. dulp starts one thread per user, so a
# short run costs it more per request than a long one. Each user count is
# run twice: once with one request per user (start-up, the first request of
# every user, stop) and once with the full count. The steady state is the
# difference of the two runs: (CPU of the long run - CPU of the short run) /
# (requests of the long run - requests of the short run), and so for wall
# time, syscalls and switches. That is the cost of every request after each
# user's first. The start-up line gives what the short run took beyond the
# steady-state cost of its own requests. wrk and ab connect all their
# connections at once and are taken whole.
#
# Then: a page that nginx answers 50 ms late (echo_sleep of nginx's echo
# module) is timed by dulp and compared with 50 ms; 10000 users each fetch
# that page once (the wall time to start, run and stop them all); 1 and
# 10000 users wait together on a page answered 3 s late, and the difference
# of their peak RSS per user is the memory of an idle user. Last, when
# valgrind is there, callgrind counts dulp's user-space instructions per
# request, again as the difference of a 1-request and a 1001-request run.
#
# Environment:
#   BENCH_BUILD_DIR  build directory (default build/bench)
#   BENCH_DULP       a dulp to drive instead of building one (another
#                    version's build, to set two side by side); it loads the
#                    engine it was built with
#   BENCH_PREBUILT   a build directory to take dulp from as it is, without
#                    building
#   BENCH_TOTAL      requests per dulp and ab run (default 40000)
#   BENCH_SECONDS    length of a wrk run (default 2)
#   BENCH_USERS      user counts (default "1 16 64 256")
#   BENCH_BIG_USERS  users for the start time and the idle memory (default
#                    10000; 0 skips them)
#   BENCH_CALLGRIND  requests counted by callgrind (default 1000; 0 skips)
#   JOBS             build jobs (default 3)
#   BENCH_KEEP       copy the temporary directory (configs, client outputs)
#                    here before it is removed
#
# Figures, not pass/fail: the exit status is 0 unless something could not
# be set up or a client failed to run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

total=${BENCH_TOTAL:-40000}
seconds=${BENCH_SECONDS:-2}
users_list=${BENCH_USERS:-"1 16 64 256"}
big_users=${BENCH_BIG_USERS:-10000}
callgrind_requests=${BENCH_CALLGRIND:-1000}

# --- packages ----------------------------------------------------------------
bash scripts/install-deps.sh

# --- build -------------------------------------------------------------------
. bench/bench_build.sh
bench_dulp
echo_module=/usr/share/nginx/modules/ngx_http_echo_module.so
[ -f "$echo_module" ] || { echo "nginx's echo module is not installed" >&2; exit 1; }

# The many-users runs need one socket per user in dulp and in nginx (which
# inherits the limit): raise the soft limit to the hard one.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

# --- nginx --------------------------------------------------------------------
. scripts/nginx.sh
. scripts/stop_at_exit.sh
tmp=$(mktemp -d)
[ -z "${BENCH_KEEP:-}" ] || at_exit cp -r "$tmp" "$BENCH_KEEP"
remove_at_exit "$tmp"

port=$(nginx_free_port)
nginx_write_conf "$tmp" "$port" 24000 "load_module $echo_module;
worker_rlimit_nofile 24000;" "    # The delayed page: answered 50 ms late by nginx's own timer.
    location = /slow {
      echo_sleep 0.05;
      echo \"slow\";
    }
    # The page idle users wait on together.
    location = /idle {
      echo_sleep 3;
      echo \"idle\";
    }"
# 1024 bytes exactly: 12 + 998 + 14 characters.
python3 -c 'import sys; sys.stdout.write("<html><body>" + "x" * 998 + "</body></html>")' \
  > "$tmp/www/index.html"

echo "=== starting nginx on 127.0.0.1:$port ===" >&2
nginx_start "$tmp" "$port" || exit 1
# nginx's workers: the children of the master that nginx_start started.
nginx_workers=$(pgrep -P "$NGINX_PID" | tr '\n' ' ')

# Involuntary context switches of nginx's workers, summed.
nginx_nvcsw() {
  local pid n=0 v
  for pid in $nginx_workers; do
    v=$(awk '/^nonvoluntary_ctxt_switches:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
    n=$((n + ${v:-0}))
  done
  echo "$n"
}

# --- measuring a client --------------------------------------------------------
# /usr/bin/time gives the peak RSS and, without perf, user+system CPU and the
# context switches of the reaped process, all its threads included. perf
# stat, where it can count here, gives CPU (task-clock), context switches
# and syscalls (the raw_syscalls:sys_enter tracepoint).
time_bin=/usr/bin/time
[ -x "$time_bin" ] || { echo "/usr/bin/time is not installed" >&2; exit 1; }
perf_events=task-clock,context-switches,raw_syscalls:sys_enter
have_perf=0
if command -v perf >/dev/null 2>&1 &&
   perf stat -x, -e "$perf_events" -o /dev/null true >/dev/null 2>&1; then
  have_perf=1
fi

# measure NAME TIMEOUT CMD...: leaves stdout in $tmp/NAME.out, stderr in
# $tmp/NAME.err, and in $tmp/NAME.fig one line "cpu_s wall_s rss_kib csw
# syscalls nginx_nvcsw" (syscalls -1 without perf; wall_s from outside until
# the runner sets the client's own time).
measure() {
  local name=$1 limit=$2
  shift 2
  local cmd=("$@") counted=$have_perf
  # perf's counters follow every new thread, which slows the start of
  # thousands of them: the many-users runs go without.
  [ -z "${NO_PERF:-}" ] || counted=0
  [ "$counted" -eq 0 ] || cmd=(perf stat -x, -e "$perf_events" -o "$tmp/$name.perf" -- "$@")
  local nv0 t0 t1 nv1
  nv0=$(nginx_nvcsw)
  t0=$(date +%s%N)
  if ! timeout "$limit" "$time_bin" -f '%U %S %M %w %c' -o "$tmp/$name.time" "${cmd[@]}" \
       >"$tmp/$name.out" 2>"$tmp/$name.err"; then
    echo "$name failed:" >&2
    tail -5 "$tmp/$name.err" >&2 || true
    tail -5 "$tmp/$name.out" >&2 || true
    return 1
  fi
  t1=$(date +%s%N)
  nv1=$(nginx_nvcsw)
  local cpu csw sys=-1
  read -r cpu csw < <(awk 'END { print $1 + $2, $4 + $5 }' "$tmp/$name.time")
  if [ "$counted" -eq 1 ]; then
    cpu=$(awk -F, '$3 == "task-clock" { printf "%.6f", $1 / 1000 }' "$tmp/$name.perf")
    csw=$(awk -F, '$3 == "context-switches" { print $1 }' "$tmp/$name.perf")
    sys=$(awk -F, '$3 == "raw_syscalls:sys_enter" { print $1 }' "$tmp/$name.perf")
  fi
  echo "$cpu $(( (t1 - t0) / 1000 )) $(awk 'END { print $3 }' "$tmp/$name.time") $csw $sys \
$((nv1 - nv0))" | awk '{ printf "%s %.6f %s %s %s %s\n", $1, $2 / 1e6, $3, $4, $5, $6 }' \
    >"$tmp/$name.fig"
}

fig() { cat "$tmp/$1.fig"; }

# set_time NAME SECONDS: the run's time in NAME.fig becomes the client's own
# measure of it (outside, perf's set-up and the process start would count).
set_time() {
  awk -v t="$2" '{ $2 = sprintf("%.6f", t); print }' "$tmp/$1.fig" >"$tmp/$1.fig.new"
  mv "$tmp/$1.fig.new" "$tmp/$1.fig"
}

# Each runner sets REQS (requests made) from its client's output.
dulp_reqs() {
  awk -F'\t' '/^Total pages made:/ { print $2 }' "$tmp/$1.out"
}
dulp_bad() {
  awk -F'\t' '/^Code\tCount/ { on = 1; next } on && NF == 2 && $1 != 200 { n += $2 }
              END { print n + 0 }' "$tmp/$1.out"
}

run_dulp() {
  local name=$1 users=$2 per=$3 page=${4:-/index.html} limit=${5:-180}
  measure "$name" "$limit" "$dulp" bench/load.tst -port="$port" -clients="$users" \
    -requests="$per" -page="$page" || return 1
  REQS=$(dulp_reqs "$name")
  # The run loop's own time: from the first thread's start to the last one's end.
  set_time "$name" "$(awk -F'\t' '/^Total work time:/ { print $2 / 1000 }' "$tmp/$name.out")"
  local bad
  bad=$(dulp_bad "$name")
  [ "$bad" -eq 0 ] || echo "$name: $bad pages without status 200" >&2
}

run_wrk() {
  local users=$1 threads=2
  [ "$users" -ge 2 ] || threads=1
  measure "wrk$users" 60 wrk -t"$threads" -c"$users" -d"${seconds}s" \
    "http://127.0.0.1:$port/index.html" || return 1
  REQS=$(awk '/ requests in / { print $1 }' "$tmp/wrk$users.out")
  set_time "wrk$users" "$(awk -v n="$REQS" '/^Requests\/sec:/ { print n / $2 }' "$tmp/wrk$users.out")"
  grep -q 'Non-2xx' "$tmp/wrk$users.out" && echo "wrk at $users users: non-2xx answers" >&2
  return 0
}

run_ab() {
  local users=$1
  measure "ab$users" 180 ab -q -k -n "$total" -c "$users" \
    "http://127.0.0.1:$port/index.html" || return 1
  REQS=$(awk '/^Complete requests:/ { print $3 }' "$tmp/ab$users.out")
  set_time "ab$users" "$(awk '/^Time taken for tests:/ { print $5 }' "$tmp/ab$users.out")"
  local failed
  failed=$(awk '/^Failed requests:/ { print $3 }' "$tmp/ab$users.out")
  [ "${failed:-0}" -eq 0 ] || echo "ab at $users users: $failed failed requests" >&2
}

# per_request FIG REQS [FIG0 REQS0]: "rps cpu_us csw sys nginx" per request
# of one run, or of the difference of two runs (the steady state).
per_request() {
  awk -v a="$1" -v n="$2" -v b="${3:-0 0 0 0 0 0}" -v m="${4:-0}" 'BEGIN {
    split(a, x, " "); split(b, y, " "); d = n - m
    if (d <= 0) { print "0 0 0 -1 0"; exit }
    wall = x[2] - y[2]
    printf "%.0f %.2f %.3f %s %.3f\n", (wall > 0 ? d / wall : 0), (x[1] - y[1]) * 1e6 / d,
           (x[4] - y[4]) / d, (x[5] < 0 ? -1 : sprintf("%.3f", (x[5] - y[5]) / d)),
           (x[6] - y[6]) / d }'
}

# --- the comparison ------------------------------------------------------------
echo "=== $total requests per dulp/ab run, ${seconds} s per wrk run ===" >&2
rows=()
counts=()
starts=()
for users in $users_list; do
  per=$(( (total + users - 1) / users ))
  echo "--- dulp, $users users: 1 and $per requests each ---" >&2
  run_dulp "dulp${users}_short" "$users" 1 || exit 1
  short_reqs=$REQS
  run_dulp "dulp$users" "$users" "$per" || exit 1
  long_reqs=$REQS
  read -r d_rps d_cpu d_csw d_sys d_ngx < <(per_request "$(fig "dulp$users")" "$long_reqs" \
                                              "$(fig "dulp${users}_short")" "$short_reqs")
  # Start-up: the short run less the steady-state cost of its requests.
  starts+=("$(awk -v u="$users" -v f="$(fig "dulp${users}_short")" -v n="$short_reqs" \
                  -v cpu="$d_cpu" -v rps="$d_rps" 'BEGIN {
    split(f, x, " ")
    printf "%5d users: %8.1f ms, %8.1f ms CPU (the whole run of %d requests: %.1f ms, %.1f ms CPU)",
           u, (x[2] - (rps > 0 ? n / rps : 0)) * 1000, x[1] * 1000 - n * cpu / 1000, n,
           x[2] * 1000, x[1] * 1000 }')")
  echo "--- wrk, $users users ---" >&2
  run_wrk "$users" || exit 1
  read -r w_rps w_cpu w_csw w_sys w_ngx < <(per_request "$(fig "wrk$users")" "$REQS")
  echo "--- ab, $users users ---" >&2
  run_ab "$users" || exit 1
  read -r a_rps a_cpu a_csw a_sys a_ngx < <(per_request "$(fig "ab$users")" "$REQS")
  rows+=("$(awk -v u="$users" -v rd="$d_rps" -v rw="$w_rps" -v ra="$a_rps" \
              -v cd="$d_cpu" -v cw="$w_cpu" -v ca="$a_cpu" '
    function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
    BEGIN {
      printf "%5d | %9.0f %9.0f %9.0f | %6s %6s | %7.2f %7.2f %7.2f | %6s %6s\n",
             u, rd, rw, ra, ratio(rd, rw), ratio(rd, ra), cd, cw, ca,
             ratio(cd, cw), ratio(cd, ca)
    }')")
  counts+=("$(awk -v u="$users" -v sd="$d_sys" -v sw="$w_sys" -v sa="$a_sys" \
                -v cd="$d_csw" -v cw="$w_csw" -v ca="$a_csw" \
                -v nd="$d_ngx" -v nw="$w_ngx" -v na="$a_ngx" '
    function f(v) { return v < 0 ? "-" : sprintf("%.2f", v) }
    BEGIN {
      printf "%5d | %6s %6s %6s | %6.2f %6.2f %6.2f | %6.3f %6.3f %6.3f\n",
             u, f(sd), f(sw), f(sa), cd, cw, ca, nd, nw, na
    }')")
done

# --- the delayed page ----------------------------------------------------------
echo "--- dulp, 1 user, page delayed 50 ms ---" >&2
slow_pages=40
run_dulp dulp_slow 1 "$slow_pages" /slow 60 || exit 1
read -r slow_min slow_avg slow_max < <(awk -F'\t' '
  /^Min web transaction/ { mn = $2 } /^Avg web transaction/ { av = $2 }
  /^Max web transaction/ { mx = $2 } END { print mn, av, mx }' "$tmp/dulp_slow.out")
# The same page timed by a plain Python client: what the machine itself adds
# to the nominal 50 ms, next to dulp's figure.
ref_avg=$(python3 - "$port" "$slow_pages" <<'PY'
import http.client, sys, time
conn = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=10)
times = []
for _ in range(int(sys.argv[2])):
    t = time.perf_counter()
    conn.request("GET", "/slow")
    conn.getresponse().read()
    times.append((time.perf_counter() - t) * 1000.0)
print("%.2f" % (sum(times) / len(times)))
PY
)

# --- many users: start time and idle memory --------------------------------------
big_line="skipped (BENCH_BIG_USERS=0)"
mem_line="skipped (BENCH_BIG_USERS=0)"
if [ "$big_users" -gt 0 ]; then
  echo "--- dulp, $big_users users, one delayed page each ---" >&2
  NO_PERF=1 measure dulp_big 300 "$dulp" bench/load.tst -port="$port" -clients="$big_users" \
    -requests=1 -page=/slow || exit 1
  big_wall=$(fig dulp_big)
  NO_PERF=1 run_dulp dulp_big "$big_users" 1 /slow 300 || exit 1
  big_ok=$(awk -F'\t' '/^Code\tCount/ { on = 1; next } on && $1 == 200 { print $2 }' \
             "$tmp/dulp_big.out")
  big_line=$(awk -v u="$big_users" -v p="$REQS" -v ok="${big_ok:-0}" -v f="$(fig dulp_big)" \
                 -v w="$big_wall" \
    'BEGIN { split(f, x, " "); split(w, y, " ")
             printf "%d users, one 50 ms page each: run loop %.2f s and process %.2f s (two runs), %.2f s CPU; %d pages, %d with status 200",
                    u, x[2], y[2], x[1], p, ok }')
  echo "--- dulp, 1 and $big_users users waiting together on a page delayed 3 s ---" >&2
  NO_PERF=1 run_dulp dulp_idle1 1 1 /idle 60 || exit 1
  NO_PERF=1 run_dulp dulp_idleN "$big_users" 1 /idle 300 || exit 1
  mem_line=$(awk -v n="$big_users" -v a="$(fig dulp_idle1)" -v b="$(fig dulp_idleN)" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    printf "peak RSS 1 user %d KiB, %d users %d KiB: %.1f KiB per idle user (goal: <= 24)",
           x[3], n, y[3], (y[3] - x[3]) / (n - 1) }')
fi

# --- user-space instructions per request -------------------------------------------
ir_line="skipped (valgrind is not installed)"
if [ "$callgrind_requests" -le 0 ]; then
  ir_line="skipped (BENCH_CALLGRIND=0)"
elif command -v valgrind >/dev/null 2>&1; then
  echo "--- callgrind, 1 user, 1 and $((callgrind_requests + 1)) requests ---" >&2
  callgrind_ir() {
    valgrind --tool=callgrind --callgrind-out-file="$tmp/callgrind.$1" \
      "$dulp" bench/load.tst -port="$port" -clients=1 -requests="$1" >/dev/null 2>"$tmp/callgrind.$1.err"
    awk '/^summary:/ { print $2 }' "$tmp/callgrind.$1"
  }
  ir1=$(callgrind_ir 1)
  irN=$(callgrind_ir $((callgrind_requests + 1)))
  ir_line=$(awk -v a="$ir1" -v b="$irN" -v n="$callgrind_requests" \
    'BEGIN { printf "%.0f user-space instructions per request (callgrind, %d requests after the first; goal: <= 9000)", (b - a) / n, n }')
fi

# --- report ----------------------------------------------------------------------
echo
echo "nginx: 2 workers, 1 KiB file, keep-alive; 127.0.0.1:$port; $(nproc) cores (shared)"
echo "dulp: round=0, delaystart=0, keepalive=1, no think time; one thread per user (SCHED_BATCH);"
echo "      steady state: a run of $total requests less a run of 1 request per user"
echo "wrk: -t1 at 1 user, -t2 otherwise, ${seconds} s; ab -k: $total requests"
echo
echo "                 requests/s            |  dulp/       | client CPU per request (us) |  dulp/"
echo "users |      dulp       wrk        ab |    wrk     ab |    dulp     wrk      ab |    wrk     ab"
echo "------+-------------------------------+--------------+-------------------------+--------------"
printf '%s\n' "${rows[@]}"
echo
echo "Goals: requests/s vs wrk >= 1.0 (1 user), 0.9 (16, 64, 256 users);"
echo "       CPU per request vs ab <= 1.0 (1 user), 1.3 (16), 1.6 (64), 2.0 (256)."
echo
if [ "$have_perf" -eq 1 ]; then
  src="perf stat"
else
  src="/usr/bin/time; no syscall counts: perf cannot count here"
fi
echo "Per request ($src; nginx: its workers' involuntary switches):"
echo "      |   client syscalls  | client ctx switches |  nginx invol. switches"
echo "users |   dulp    wrk     ab |   dulp    wrk     ab |   dulp    wrk     ab"
echo "------+----------------------+----------------------+----------------------"
printf '%s\n' "${counts[@]}"
echo
echo "dulp start-up: a run of 1 request per user (run loop time; CPU of the whole process)"
echo "beyond the steady-state cost of its requests:"
printf '  %s\n' "${starts[@]}"
echo
awk -v mn="$slow_min" -v av="$slow_avg" -v mx="$slow_max" -v ref="$ref_avg" -v n="$slow_pages" '
  BEGIN {
    printf "Delayed page (50 ms behind nginx), %d pages, 1 user:\n", n
    printf "  dulp page time min/avg/max: %.2f / %.2f / %.2f ms\n", mn, av, mx
    printf "  dulp avg vs 50 ms: %+.2f %% (goal: within 2 %%)\n", (av - 50) * 2
    printf "  python http.client avg on the same page: %.2f ms (dulp %+.2f ms)\n", ref, av - ref
  }'
echo
echo "Start time: $big_line (goal: < 1 s)"
echo "Idle memory: $mem_line"
echo "Instructions: $ir_line"
