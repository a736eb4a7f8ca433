#!/usr/bin/env bash
# Tests of the dulp command as a user runs it.
#   dulp_test.sh DULP SOURCE_DIR CASE
# CASE: usage, version, unreadable, broken, nginx, keepalive, ntlm.
# The ntlm case starts the Python peer's NTLM server (Debian's python3 with
# python3-gssapi) with a user table of its own.
# The nginx case starts nginx on a free loopback port from a config written
# into a temporary directory and stops it again; every wait is bounded.
set -uo pipefail
dulp=$1
source_dir=$2
case_name=$3

. "$source_dir/scripts/nginx.sh"

tmp=$(mktemp -d)
peer_pid=
cleanup() {
  nginx_stop
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs dulp with a time limit; leaves the exit code in $status and the two
# streams in $tmp/out and $tmp/err.
run_dulp() {
  status=0
  timeout 120 "$dulp" "$@" >"$tmp/out" 2>"$tmp/err" || status=$?
}

expect_status() {
  [ "$status" -eq "$1" ] || { cat "$tmp/err" >&2; fail "exit status $status, expected $1"; }
}

expect_in() {  # FILE TEXT
  grep -qF -- "$2" "$1" || { echo "--- $1:" >&2; cat "$1" >&2; fail "missing: $2"; }
}

start_nginx() {  # [SERVER]: extra lines for the server block
  port=$(nginx_free_port)
  nginx_write_conf "$tmp" "$port" 1024 "" "${1:-}"
  python3 -c 'print("<html><body>" + "x" * 998 + "</body></html>")' >"$tmp/www/index.html"
  printf '<html><body>catalog</body></html>\n' >"$tmp/www/catalog.html"
  nginx_start "$tmp" "$port" || fail "nginx did not start (package nginx, scripts/packages/report.txt)"
}

case "$case_name" in
  usage)
    run_dulp
    expect_status 2
    expect_in "$tmp/err" "Usage: dulp"
    run_dulp --help
    expect_status 0
    expect_in "$tmp/out" "Usage: dulp"
    run_dulp --frobnicate x.tst
    expect_status 2
    expect_in "$tmp/err" "unknown option --frobnicate"
    ;;
  version)
    run_dulp --version
    expect_status 0
    grep -qE '^dulp, engine 3\.0 date [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}$' "$tmp/out" ||
      fail "version line: $(cat "$tmp/out")"
    ;;
  unreadable)
    run_dulp "$tmp/missing.tst"
    expect_status 2
    expect_in "$tmp/err" "cannot read $tmp/missing.tst"
    ;;
  broken)
    printf '[general]\nclients=2\n[home]\n$uri=/\n[home]\n$uri=/again\n' >"$tmp/broken.tst"
    run_dulp "$tmp/broken.tst"
    expect_status 2
    expect_in "$tmp/err" "Duplicate page definition: home"
    ;;
  nginx)
    start_nginx
    mkdir -p "$tmp/results"
    run_dulp "$source_dir/examples/sample.tst" -port="$port" -clients=50 -requests=20 \
      -reportdir="$tmp/results"
    expect_status 0
    expect_in "$tmp/out" "--- Basic statistics ---"
    expect_in "$tmp/out" "Total pages made:	2000"
    expect_in "$tmp/out" "200	2000"
    expect_in "$tmp/err" "Progress: 2000/2000 pages"
    [ -f "$tmp/results/sample-50x20.xls" ] || { ls -l "$tmp/results" >&2; fail "no results file"; }
    expect_in "$tmp/results/sample-50x20.xls" "050/00020"
    ;;
  ntlm)
    printf 'DOM:alice:secret\n' >"$tmp/users"
    printf '{"users": "%s"}\n' "$tmp/users" >"$tmp/peer.json"
    /usr/bin/python3 "$source_dir/tests/peers/peer.py" ntlm --script "$tmp/peer.json" \
      --lifetime 200 >"$tmp/peer.out" 2>&1 &
    peer_pid=$!
    port=
    for _ in $(seq 100); do
      port=$(sed -n 's/^PORT //p' "$tmp/peer.out")
      [ -n "$port" ] && break
      sleep 0.1
    done
    [ -n "$port" ] || fail "the NTLM peer did not start: $(cat "$tmp/peer.out")"
    cat >"$tmp/ntlm.tst" <<'EOF'
[general]
projectname=ntlm
server=127.0.0.1
port=$gvar(port)
clients=20
requests=10
delaystart=0
keepalive=1
timeout=30
authorization=DOM\alice:secret
authorizationtype=1

[home]
$uri=/home
EOF
    run_dulp "$tmp/ntlm.tst" -port="$port"
    expect_status 0
    # Every page is three requests: two answered 401, the last one 200.
    expect_in "$tmp/out" "Total pages made:	600"
    expect_in "$tmp/out" "200	200"
    expect_in "$tmp/out" "401	400"
    if grep -q "Errors report" "$tmp/out"; then cat "$tmp/out" >&2; fail "errors in the run"; fi
    ;;
  keepalive)
    # nginx closes kept connections after 1 s; the users think 1.5 to 2 s
    # between pages, so nearly every kept connection is closed when the next
    # page comes: the user sees it and connects anew, with no error.
    start_nginx "    keepalive_timeout 1s;"
    cat >"$tmp/keepalive.tst" <<TST
[general]
projectname=keepalive
server=127.0.0.1
port=$port
clients=10
requests=3
keepalive=1
timeout=10
[home]
\$uri=/index.html
\$delay=1500-2000
[catalog]
\$uri=/catalog.html
\$delay=1500-2000
TST
    run_dulp "$tmp/keepalive.tst"
    expect_status 0
    expect_in "$tmp/out" "Total pages made:	60"
    expect_in "$tmp/out" "200	60"
    if grep -q -- "--- Errors report ---" "$tmp/out"; then
      cat "$tmp/out" >&2
      fail "errors against a server that closes idle connections"
    fi
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
