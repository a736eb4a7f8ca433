#!/usr/bin/env bash
# Request size benchmark: the page time of one keep-alive user whose
# requests are about 100 bytes or about 2 KB long, and its syscalls per
# request.
#
#   bench/request_sizes.sh
#
# Builds dulp (Release), starts nginx on a free 127.0.0.1 port from a config
# written into a temporary directory (a 1 KiB file, and a location that
# reads a POST's whole body with nginx's echo module before it answers), and
# runs one user, keep-alive, for each kind: a GET whose query and a POST
# whose body fill the request to its size. A request of more than one
# segment's worth that went out in pieces waited for nginx's delayed
# acknowledgement (about 40 ms) before its second piece; sent whole, a 2 KB
# request takes about as long as a 100-byte one.
#
# Each row gives the request's length (dulp's bytes sent per page), the
# average and the shortest page time, and the syscalls per request from
# `perf stat` (when perf can count here) as the difference of a run of
# REQUESTS + 1 pages and a run of 1, so the connect and the start-up do not
# count.
#
# Environment:
#   BENCH_BUILD_DIR  build directory (default build/bench)
#   BENCH_PREBUILT   a build directory to take dulp from as it is
#   BENCH_DULP       a dulp to drive instead (another version's build)
#   BENCH_REQUESTS   pages per run (default 200)
#   JOBS             build jobs (default 3)
#
# Figures, not pass/fail: the exit status is 0 unless something could not
# be set up or a run failed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

requests=${BENCH_REQUESTS:-200}

# --- build -------------------------------------------------------------------
. bench/bench_build.sh
bench_dulp

# --- nginx --------------------------------------------------------------------
bench_echo_nginx
nginx_write_conf "$tmp" "$port" 64 "load_module $echo_module;" "    location = /post {
      echo_read_request_body;
      echo \"read \$request_length\";
    }"
python3 -c 'import sys; sys.stdout.write("<html><body>" + "x" * 998 + "</body></html>")' \
  >"$tmp/www/index.html"
mkdir -p "$tmp/results"
nginx_start "$tmp" "$port" || exit 1

cat >"$tmp/sizes.tst" <<TST
[general]
projectname=sizes
server=127.0.0.1
port=$port
clients=1
requests=\$gvar(requests,1)
delaystart=0
round=0
keepalive=1
timeout=10
reportdir=$tmp/results

[page]
\$uri=\$gvar(page,/index.html)
\$method=\$gvar(method,get)
q=\$gvar(fill,x)
TST

have_perf=0
if command -v perf >/dev/null 2>&1 &&
   perf stat -x, -e raw_syscalls:sys_enter -o /dev/null true >/dev/null 2>&1; then
  have_perf=1
fi

# run NAME METHOD PAGE FILL PAGES: one run; its report in $tmp/NAME.out, its
# syscalls (-1 without perf) in $tmp/NAME.sys.
run() {
  local name=$1 method=$2 page=$3 fill=$4 pages=$5
  local cmd=("$dulp" "$tmp/sizes.tst" -method="$method" -page="$page" -fill="$fill"
             -requests="$pages")
  if [ "$have_perf" -eq 1 ]; then
    perf stat -x, -e raw_syscalls:sys_enter -o "$tmp/$name.perf" -- "${cmd[@]}" \
      >"$tmp/$name.out" 2>"$tmp/$name.err" ||
      { echo "dulp failed ($name):" >&2; cat "$tmp/$name.err" >&2; return 1; }
    awk -F, '$3 == "raw_syscalls:sys_enter" { print $1 }' "$tmp/$name.perf" >"$tmp/$name.sys"
  else
    "${cmd[@]}" >"$tmp/$name.out" 2>"$tmp/$name.err" ||
      { echo "dulp failed ($name):" >&2; cat "$tmp/$name.err" >&2; return 1; }
    echo -1 >"$tmp/$name.sys"
  fi
  grep -q "^200	$pages\$" "$tmp/$name.out" ||
    { echo "not every page was 200 ($name)" >&2; cat "$tmp/$name.out" >&2; return 1; }
}

# row LABEL METHOD PAGE FILL: the line of one kind of request.
row() {
  local label=$1 method=$2 page=$3 fill=$4
  run short "$method" "$page" "$fill" 1 || return 1
  run long "$method" "$page" "$fill" $((requests + 1)) || return 1
  awk -F'\t' -v label="$label" -v n="$requests" -v s0="$(cat "$tmp/short.sys")" \
      -v s1="$(cat "$tmp/long.sys")" '
    /^Total bytes sent:/ { sent = $2 } /^Total pages made:/ { pages = $2 }
    /^Avg web transaction/ { avg = $2 } /^Min web transaction/ { min = $2 }
    END {
      sys = s0 < 0 ? "-" : sprintf("%.2f", (s1 - s0) / n)
      printf "%-10s %9.0f %12.3f %12.3f %10s\n", label, sent / pages, avg, min, sys
    }' "$tmp/long.out"
}

# The fills bring the requests to about 100 bytes and about 2 KB.
short_fill=$(python3 -c 'print("a" * 20)')
long_fill=$(python3 -c 'print("a" * 1960)')
echo "one user, keep-alive, $requests pages a row; nginx on 127.0.0.1:$port"
printf '%-10s %9s %12s %12s %10s\n' request bytes "avg ms" "min ms" "syscalls"
row "GET 100" get /index.html "$short_fill"
row "GET 2K" get /index.html "$long_fill"
row "POST 100" post /post "$short_fill"
row "POST 2K" post /post "$long_fill"
