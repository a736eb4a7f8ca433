#!/usr/bin/env bash
# Bandwidth limit benchmark: the rate one user reaches under maxspeed.
#
#   bench/throttle_rates.sh
#
# Builds dulp (Release), starts nginx on a free 127.0.0.1 port from a config
# written into a temporary directory (a 1 MiB file, and a location that
# reads a POST's whole body with nginx's echo module), and for each maxspeed
# setting runs one user that fetches the 1 MiB file, then one that posts a
# 1 MiB $File part. Each prints the rate measured over the 1 MiB, over
# REQUESTS requests on one kept connection: from dulp's average web
# transaction time ("avg") and from its shortest ("best", the limit itself
# with the least of a loaded machine in it), with their ratios to the
# setting. The goal: from 64 kbit/s to
# 1 Gbit/s every ratio lies within 0.90 to 1.10, below only where the
# server or the machine is the slower part (the row "none" shows how fast
# they are without a limit). The unit tests assert the lower side only.
#
# Environment:
#   BENCH_BUILD_DIR  build directory (default build/bench)
#   BENCH_PREBUILT   a build directory to take dulp from as it is
#   BENCH_DULP       a dulp to drive instead (another version's build)
#   BENCH_RATES      settings in bit/s (default: 64k 0.5M 4M 16M 32M 200M 1G)
#   BENCH_REQUESTS   requests per setting and direction (default 5; 1 below
#                    1 Mbit/s, where one 1 MiB takes 8 s or more)
#   JOBS             build jobs (default 3)
#
# Figures, not pass/fail: the exit status is 0 unless something could not
# be set up or a run failed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

rates=${BENCH_RATES:-"0 64000 500000 4000000 16000000 32000000 200000000 1000000000"}
requests=${BENCH_REQUESTS:-5}

# --- build -------------------------------------------------------------------
. bench/bench_build.sh
bench_dulp

# --- nginx --------------------------------------------------------------------
bench_echo_nginx
nginx_write_conf "$tmp" "$port" 64 "load_module $echo_module;" "    location = /upload {
      client_max_body_size 8m;
      client_body_buffer_size 2m;
      echo_read_request_body;
      echo \"read \$request_length\";
    }"
head -c 1048576 /dev/urandom >"$tmp/www/big.bin"
head -c 1048576 /dev/urandom >"$tmp/up.bin"
mkdir -p "$tmp/results"
nginx_start "$tmp" "$port" || exit 1

# One test text per direction; maxspeed and the request count come from the
# command line.
write_test() {
  cat >"$tmp/$1.tst" <<TST
[general]
projectname=$1
server=127.0.0.1
port=$port
clients=1
requests=\$gvar(requests,1)
delaystart=0
round=0
keepalive=1
timeout=600
maxspeed=\$gvar(speed,0)
reportdir=$tmp/results

[page]
$2
TST
}
write_test download '$uri=/big.bin'
write_test upload "\$uri=/upload
f=\$File($tmp/up.bin)"

# measure DIRECTION SPEED: prints the rate measured over 1 MiB in bit/s,
# on average and in the fastest request ("best": what the limit itself
# lets through, with less of the machine's load in it).
measure() {
  local n=$requests
  [ "$2" -eq 0 ] || [ "$2" -ge 1000000 ] || n=1
  "$dulp" "$tmp/$1.tst" -speed="$2" -requests="$n" >"$tmp/out" 2>"$tmp/err" ||
    { echo "dulp failed at $2 bit/s ($1):" >&2; cat "$tmp/err" >&2; return 1; }
  grep -q '^200	'"$n"'$' "$tmp/out" ||
    { echo "not every page was 200 at $2 bit/s ($1)" >&2; cat "$tmp/out" >&2; return 1; }
  awk -F'\t' '/^Avg web transaction/ { avg = $2 } /^Min web transaction/ { min = $2 }
               END { printf "%.0f %.0f", 8388608000 / avg, 8388608000 / min }' "$tmp/out"
}

human() {
  awk -v r="$1" 'BEGIN { if (r == 0) print "none"; else if (r >= 1e9) printf "%gG\n", r / 1e9;
                 else if (r >= 1e6) printf "%gM\n", r / 1e6; else printf "%gk\n", r / 1e3 }'
}

# row NAME RATE AVG BEST: one direction's columns, ratios to the setting.
row() {
  awk -v r="$1" -v a="$2" -v b="$3" 'BEGIN {
    if (r == 0) printf "%13.0f %6s %6s", a, "-", "-"; else printf "%13.0f %6.3f %6.3f", a, a / r, b / r }'
}

printf '%-9s %13s %6s %6s  %13s %6s %6s\n' maxspeed "download avg" ratio best \
  "upload avg" ratio best
for rate in $rates; do
  read -r down down_best <<<"$(measure download "$rate")"
  read -r up up_best <<<"$(measure upload "$rate")"
  printf '%-9s %s  %s\n' "$(human "$rate")" "$(row "$rate" "$down" "$down_best")" \
    "$(row "$rate" "$up" "$up_best")"
done
