#!/usr/bin/env bash
# Load benchmark: dulp against wrk and ab -k on the same nginx, in one run.
#
#   bench/load_compare.sh
#
# Starts nginx (2 workers, a 1 KiB file, keep-alive) on a free 127.0.0.1
# port from a config written into a temporary directory, then drives it
# with `dulp`, `wrk` and `ab -k` at 1, 16 and 64 users. For every client it
# prints requests/s and the client's CPU per request (user+sys of the client
# process divided by the requests it made), and the ratios dulp/wrk and
# dulp/ab. Last, a page that nginx answers 50 ms late (echo_sleep of nginx's
# echo module) is timed by dulp and compared with 50 ms, and the peak RSS of
# 1 and of 1000 users waiting on that page gives the memory per user. Last,
# 10000 users each fetch that page once, to show they start and stop cleanly.
#
# Environment:
#   BENCH_BUILD_DIR  build directory (default build/bench)
#   BENCH_TOTAL      requests per dulp and ab run (default 20000)
#   BENCH_SECONDS    length of a wrk run (default 2)
#   BENCH_USERS      user counts (default "1 16 64")
#   BENCH_MEM_USERS  users for the memory figure (default 1000)
#   BENCH_BIG_USERS  users that must start and stop cleanly (default 10000;
#                    0 skips it)
#   JOBS             build jobs (default 4)
#   BENCH_KEEP       copy the temporary directory (configs, client outputs)
#                    here before it is removed
#
# Figures, not pass/fail: the exit status is 0 unless something could not
# be set up or a client failed to run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

total=${BENCH_TOTAL:-20000}
seconds=${BENCH_SECONDS:-2}
users_list=${BENCH_USERS:-"1 16 64"}

# --- packages ----------------------------------------------------------------
bash scripts/install-deps.sh

# --- build -------------------------------------------------------------------
build=${BENCH_BUILD_DIR:-"$here/build/bench"}
echo "=== building dulp (Release) in $build ===" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target dulp -j "${JOBS:-4}" >/dev/null
dulp="$build/host/dulp"
echo_module=/usr/share/nginx/modules/ngx_http_echo_module.so
[ -f "$echo_module" ] || { echo "nginx's echo module is not installed" >&2; exit 1; }

# The many-users run needs one socket per user in dulp and in nginx (which
# inherits the limit): raise the soft limit to the hard one.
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
nginx_write_conf "$tmp" "$port" 8192 "load_module $echo_module;
worker_rlimit_nofile 20000;" "    # The delayed page: answered 50 ms late by nginx's own timer.
    location = /slow {
      echo_sleep 0.05;
      echo \"slow\";
    }"
# 1024 bytes exactly: 12 + 998 + 14 characters.
python3 -c 'import sys; sys.stdout.write("<html><body>" + "x" * 998 + "</body></html>")' \
  > "$tmp/www/index.html"

echo "=== starting nginx on 127.0.0.1:$port ===" >&2
nginx_start "$tmp" "$port" || exit 1

# --- measuring a client --------------------------------------------------------
# The client's CPU comes from /usr/bin/time: user and system seconds of the
# reaped process, all its threads included.
time_bin=/usr/bin/time
[ -x "$time_bin" ] || { echo "/usr/bin/time is not installed" >&2; exit 1; }

# measure NAME TIMEOUT CMD...: leaves stdout in $tmp/NAME.out, stderr in
# $tmp/NAME.err and "user sys wall" seconds and the peak RSS in KiB in
# $tmp/NAME.cpu
measure() {
  local name=$1 limit=$2
  shift 2
  if ! timeout "$limit" "$time_bin" -f '%U %S %e %M' -o "$tmp/$name.cpu" "$@" \
       >"$tmp/$name.out" 2>"$tmp/$name.err"; then
    echo "$name failed:" >&2
    tail -5 "$tmp/$name.err" >&2 || true
    tail -5 "$tmp/$name.out" >&2 || true
    return 1
  fi
}

cpu_of() { awk 'END { printf "%.6f", $1 + $2 }' "$tmp/$1.cpu"; }
rss_of() { awk 'END { print $4 }' "$tmp/$1.cpu"; }

# Each runner sets RPS and REQS (requests made) from its client's output.
run_dulp() {
  local users=$1 per=$(( (total + $1 - 1) / $1 ))
  measure "dulp$users" 120 "$dulp" bench/load.tst -port="$port" -clients="$users" \
    -requests="$per" || return 1
  REQS=$(awk -F'\t' '/^Total pages made:/ { print $2 }' "$tmp/dulp$users.out")
  RPS=$(awk -F'\t' '/^Total average pages per second:/ { print $2 }' "$tmp/dulp$users.out")
  local bad
  bad=$(awk -F'\t' '/^Code\tCount/ { on = 1; next } on && NF == 2 && $1 != 200 { n += $2 }
                    END { print n + 0 }' "$tmp/dulp$users.out")
  [ "$bad" -eq 0 ] || echo "dulp at $users users: $bad pages without status 200" >&2
}

run_wrk() {
  local users=$1 threads=2
  [ "$users" -ge 2 ] || threads=1
  measure "wrk$users" 60 wrk -t"$threads" -c"$users" -d"${seconds}s" \
    "http://127.0.0.1:$port/index.html" || return 1
  REQS=$(awk '/ requests in / { print $1 }' "$tmp/wrk$users.out")
  RPS=$(awk '/^Requests\/sec:/ { print $2 }' "$tmp/wrk$users.out")
  grep -q 'Non-2xx' "$tmp/wrk$users.out" && echo "wrk at $users users: non-2xx answers" >&2
  return 0
}

run_ab() {
  local users=$1
  measure "ab$users" 120 ab -q -k -n "$total" -c "$users" \
    "http://127.0.0.1:$port/index.html" || return 1
  REQS=$(awk '/^Complete requests:/ { print $3 }' "$tmp/ab$users.out")
  RPS=$(awk '/^Requests per second:/ { print $4 }' "$tmp/ab$users.out")
  local failed
  failed=$(awk '/^Failed requests:/ { print $3 }' "$tmp/ab$users.out")
  [ "${failed:-0}" -eq 0 ] || echo "ab at $users users: $failed failed requests" >&2
}

# --- the comparison ------------------------------------------------------------
echo "=== $total requests per dulp/ab run, ${seconds} s per wrk run ===" >&2
rows=()
for users in $users_list; do
  declare -A rps=() cpu=()
  for tool in dulp wrk ab; do
    echo "--- $tool, $users users ---" >&2
    "run_$tool" "$users" || exit 1
    rps[$tool]=$RPS
    # microseconds of client CPU per request
    cpu[$tool]=$(awk -v c="$(cpu_of "$tool$users")" -v n="$REQS" \
                   'BEGIN { printf "%.2f", (n > 0 ? c * 1e6 / n : 0) }')
  done
  rows+=("$(awk -v u="$users" -v rd="${rps[dulp]}" -v rw="${rps[wrk]}" -v ra="${rps[ab]}" \
              -v cd="${cpu[dulp]}" -v cw="${cpu[wrk]}" -v ca="${cpu[ab]}" '
    function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
    BEGIN {
      printf "%5d | %9.0f %9.0f %9.0f | %6s %6s | %7.2f %7.2f %7.2f | %6s %6s\n",
             u, rd, rw, ra, ratio(rd, rw), ratio(rd, ra), cd, cw, ca,
             ratio(cd, cw), ratio(cd, ca)
    }')")
  unset rps cpu
done

# --- the delayed page ----------------------------------------------------------
echo "--- dulp, 1 user, page delayed 50 ms ---" >&2
slow_pages=40
measure dulp_slow 60 "$dulp" bench/load.tst -port="$port" -clients=1 \
  -requests="$slow_pages" -page=/slow || exit 1
read -r slow_min slow_avg slow_max < <(awk -F'\t' '
  /^Min web transaction/ { mn = $2 } /^Avg web transaction/ { av = $2 }
  /^Max web transaction/ { mx = $2 } END { print mn, av, mx }' "$tmp/dulp_slow.out")
# The same page timed by a plain Python client: what the machine itself adds
# to the nominal 50 ms, next to dulp's figure.
ref_avg=$(python3 - "$port" "$slow_pages" <<'EOF'
import http.client, sys, time
conn = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=10)
times = []
for _ in range(int(sys.argv[2])):
    t = time.perf_counter()
    conn.request("GET", "/slow")
    conn.getresponse().read()
    times.append((time.perf_counter() - t) * 1000.0)
print("%.2f" % (sum(times) / len(times)))
EOF
)

# --- memory per waiting user ----------------------------------------------------
# Peak RSS of 1 and of $mem_users users that all wait on the delayed page:
# the difference per user is what a blocked virtual user costs.
mem_users=${BENCH_MEM_USERS:-1000}
echo "--- dulp, 1 and $mem_users users waiting on the delayed page ---" >&2
measure dulp_mem1 60 "$dulp" bench/load.tst -port="$port" -clients=1 -requests=4 \
  -page=/slow || exit 1
measure dulp_memN 120 "$dulp" bench/load.tst -port="$port" -clients="$mem_users" \
  -requests=4 -page=/slow || exit 1
rss1=$(rss_of dulp_mem1)
rssN=$(rss_of dulp_memN)

# --- many users start and stop ---------------------------------------------------
big_users=${BENCH_BIG_USERS:-10000}
big_line="skipped (BENCH_BIG_USERS=0)"
if [ "$big_users" -gt 0 ]; then
  echo "--- dulp, $big_users users, one delayed page each ---" >&2
  measure dulp_big 180 "$dulp" bench/load.tst -port="$port" -clients="$big_users" \
    -requests=1 -page=/slow || exit 1
  big_pages=$(awk -F'\t' '/^Total pages made:/ { print $2 }' "$tmp/dulp_big.out")
  big_ok=$(awk -F'\t' '/^Code\tCount/ { on = 1; next } on && $1 == 200 { print $2 }' \
             "$tmp/dulp_big.out")
  big_line=$(awk -v u="$big_users" -v p="$big_pages" -v ok="${big_ok:-0}" \
                 'END { printf "%d users: exit 0, %d pages, %d with status 200, %.2f s wall, peak RSS %d KiB",
                        u, p, ok, $3, $4 }' "$tmp/dulp_big.cpu")
fi

# --- report ----------------------------------------------------------------------
echo
echo "nginx: 2 workers, 1 KiB file, keep-alive; 127.0.0.1:$port; $(nproc) cores (shared)"
echo "dulp: round=0, delaystart=0, keepalive=1, no think time; one thread per user"
echo "wrk: -t1 at 1 user, -t2 otherwise, ${seconds} s; ab -k: $total requests"
echo
echo "                 requests/s            |  dulp/       | client CPU per request (us) |  dulp/"
echo "users |      dulp       wrk        ab |    wrk     ab |    dulp     wrk      ab |    wrk     ab"
echo "------+-------------------------------+--------------+-------------------------+--------------"
printf '%s\n' "${rows[@]}"
echo
echo "Goals: requests/s >= 0.80 x wrk at 16 and 64 users; CPU per request <= 1.50 x ab."
echo
awk -v mn="$slow_min" -v av="$slow_avg" -v mx="$slow_max" -v ref="$ref_avg" -v n="$slow_pages" '
  BEGIN {
    printf "Delayed page (50 ms behind nginx), %d pages, 1 user:\n", n
    printf "  dulp page time min/avg/max: %.2f / %.2f / %.2f ms\n", mn, av, mx
    printf "  dulp avg vs 50 ms: %+.2f %% (goal: within 2 %%)\n", (av - 50) * 2
    printf "  python http.client avg on the same page: %.2f ms (dulp %+.2f ms)\n", ref, av - ref
  }'
echo
awk -v a="$rss1" -v b="$rssN" -v n="$mem_users" 'BEGIN {
  printf "Peak RSS: 1 user %d KiB, %d users %d KiB: %.1f KiB per extra user (goal: <= 64)\n",
         a, n, b, (b - a) / (n - 1) }'
echo "Start and stop: $big_line"
