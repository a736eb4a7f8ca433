#!/usr/bin/env bash
# Runs a sample load test: starts nginx on a free loopback port from a config
# written into a temporary directory, runs `dulp` on examples/sample.tst (or
# the test file SAMPLE_TEST names, such as examples/shop.tst) against it
# (progress on stderr, the summary report on stdout), writes the results file
# into build/sample/results and stops nginx again. With SAMPLE_KEEP_SERVER=1
# nginx keeps serving after the run, on the port it printed, until Ctrl-C,
# for runs of your own (`build/sample/host/dulp examples/first.tst -port=PORT`).
#
#   scripts/sample-run.sh [CLIENTS [REQUESTS [ARG...]]]
#
# ARGs go to dulp after the test's own (-NAME=VALUE sets $gvar(NAME)).
#
# Environment: SAMPLE_TEST (default examples/sample.tst), SAMPLE_BUILD_DIR
# (default build/sample), JOBS (default: all cores), SAMPLE_KEEP_SERVER (1:
# keep nginx serving after the run until Ctrl-C).
#
# On a fresh Debian machine it first installs what is missing with apt-get
# (root or sudo) and builds the library and `dulp`.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

clients=${1:-50}
requests=${2:-20}
test_file=${SAMPLE_TEST:-examples/sample.tst}

bash scripts/install-deps.sh

build=${SAMPLE_BUILD_DIR:-"$here/build/sample"}
echo "=== building dulp in $build ===" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target dulp -j "${JOBS:-$(nproc)}" >/dev/null
dulp="$build/host/dulp"

. scripts/nginx.sh
. scripts/stop_at_exit.sh

tmp=$(mktemp -d)
remove_at_exit "$tmp"

port=$(nginx_free_port)
nginx_write_conf "$tmp" "$port" 4096
python3 -c 'print("<html><body>" + "x" * 998 + "</body></html>")' > "$tmp/www/index.html"
printf '<html><body><h1>Catalog</h1><p>Items 1 to 1000.</p></body></html>\n' \
  > "$tmp/www/catalog.html"
# The pages of the script-mode example (examples/shop.tst): a login page that
# hands out a session token, and an item page.
printf '<html><body><form><input type="hidden" name="session" value="s-4711"></form></body></html>\n' \
  > "$tmp/www/login.html"
printf '<html><body><p>Item.</p></body></html>\n' > "$tmp/www/item.html"
# The cart page of the Perl and VBScript examples (examples/cart-*.tst).
printf '<html><body><p>Cart.</p></body></html>\n' > "$tmp/www/cart.html"

echo "=== starting nginx on 127.0.0.1:$port ===" >&2
nginx_start "$tmp" "$port" || exit 1

results="$build/results"
mkdir -p "$results"
echo "=== dulp $test_file: $clients users x $requests iterations ===" >&2
status=0
"$dulp" "$test_file" -port="$port" -clients="$clients" -requests="$requests" \
  -reportdir="$results" "${@:3}" || status=$?
echo "=== dulp exited with $status; results files in $results ===" >&2
ls -l "$results" >&2 || true
if [ "${SAMPLE_KEEP_SERVER:-0}" = 1 ]; then
  echo "=== nginx keeps serving on 127.0.0.1:$port; try: $dulp examples/first.tst -port=$port" >&2
  echo "=== press Ctrl-C to stop it ===" >&2
  # Ctrl-C ends the wait; the exit trap stops nginx.
  sleep infinity &
  stop_at_exit $!
  wait $! || true
fi
exit "$status"
