#!/usr/bin/env bash
# Tests of the dulp command as a user runs it.
#   dulp_test.sh DULP SOURCE_DIR CASE
# CASE: usage, version, unreadable, broken, nginx, keepalive, ntlm, closedport,
# unresolved, failedpages, maxtime, interrupt.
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

# Polls the command given every 0.1 s until it succeeds, for at most SECONDS
# (a bound far above what a loaded machine takes); its status is the last
# try's.
wait_for() {  # SECONDS COMMAND...
  local tries=$(($1 * 10))
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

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

expect_not_in() {  # FILE TEXT
  ! grep -qF -- "$2" "$1" || { echo "--- $1:" >&2; cat "$1" >&2; fail "unexpected: $2"; }
}

expect_count() {  # FILE TEXT N: exactly N lines hold TEXT
  local n
  n=$(grep -cF -- "$2" "$1")
  [ "$n" -eq "$3" ] || { echo "--- $1:" >&2; cat "$1" >&2; fail "$n lines with '$2', expected $3"; }
}

# A test of one page, 3 users x 4 iterations, against SERVER:PORT. No case
# is about the time-out: it is long, so that a loaded machine never meets it.
write_one_page_test() {  # FILE SERVER PORT URI
  printf '[general]\nserver=%s\nport=%s\nclients=3\nrequests=4\ntimeout=60\n[home]\n$uri=%s\n' \
    "$2" "$3" "$4" >"$1"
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
    expect_in "$tmp/err" "$tmp/broken.tst:5: Duplicate page definition: home"
    expect_not_in "$tmp/err" "cannot parse"
    # An option the engine does not know, named with its line.
    printf 'clients=2\n\nthinktime=500\n' >"$tmp/guess1.tst"
    (cd "$tmp" && status=0 && timeout 60 "$dulp" guess1.tst >out 2>err; echo $? >status)
    [ "$(cat "$tmp/status")" -eq 2 ] || fail "guess1.tst: exit $(cat "$tmp/status"), expected 2"
    [ "$(cat "$tmp/err")" = "guess1.tst:3: unknown option 'thinktime'" ] ||
      fail "guess1.tst: stderr: $(cat "$tmp/err")"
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
    # The peer lives until the clean-up stops it (or this script is gone).
    /usr/bin/python3 "$source_dir/tests/peers/peer.py" ntlm --script "$tmp/peer.json" \
      >"$tmp/peer.out" 2>&1 &
    peer_pid=$!
    wait_for 60 grep -q '^PORT ' "$tmp/peer.out" ||
      fail "the NTLM peer did not start: $(cat "$tmp/peer.out")"
    port=$(sed -n 's/^PORT //p' "$tmp/peer.out")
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
timeout=60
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
  closedport)
    # Every page fails to connect: one line of the first failure, the tally,
    # exit 1.
    port=$(nginx_free_port)
    write_one_page_test "$tmp/closed.tst" 127.0.0.1 "$port" /
    run_dulp "$tmp/closed.tst"
    expect_status 1
    expect_count "$tmp/err" "dulp: page 'home': cannot connect to 127.0.0.1:$port (connection refused)" 1
    expect_count "$tmp/err" "dulp: page 'home':" 1
    expect_in "$tmp/err" "dulp: 12 pages, 12 failed (Net 12, HTTP 0)"
    expect_in "$tmp/out" "Net: 12"
    ;;
  unresolved)
    # A name under .invalid never resolves.
    write_one_page_test "$tmp/unresolved.tst" no-such-host.invalid 80 /
    run_dulp "$tmp/unresolved.tst"
    expect_status 1
    expect_count "$tmp/err" "dulp: page 'home': cannot resolve host no-such-host.invalid" 1
    expect_count "$tmp/err" "dulp: page 'home':" 1
    expect_in "$tmp/err" "dulp: 12 pages, 12 failed (Net 12, HTTP 0)"
    ;;
  failedpages)
    # Exit 0 only when every page succeeded: the same server, once with a
    # page it has and once with one it has not.
    start_nginx
    write_one_page_test "$tmp/good.tst" 127.0.0.1 "$port" /index.html
    run_dulp "$tmp/good.tst"
    expect_status 0
    expect_in "$tmp/err" "dulp: 12 pages, 0 failed (Net 0, HTTP 0)"
    expect_not_in "$tmp/err" "dulp: page"
    write_one_page_test "$tmp/missing.tst" 127.0.0.1 "$port" /missing.html
    run_dulp "$tmp/missing.tst"
    expect_status 1
    expect_count "$tmp/err" "dulp: page 'home': HTTP status 404" 1
    expect_in "$tmp/err" "dulp: 12 pages, 12 failed (Net 0, HTTP 12)"
    # The same with only aggregates kept, and with a content check.
    run_dulp --set nodetails=1 "$tmp/missing.tst"
    expect_status 1
    expect_in "$tmp/err" "dulp: 12 pages, 12 failed (Net 0, HTTP 12)"
    printf '$fail=/catalog/\n' >>"$tmp/good.tst"
    run_dulp "$tmp/good.tst"
    expect_status 0
    sed -i 's|/index.html|/catalog.html|' "$tmp/good.tst"
    run_dulp "$tmp/good.tst"
    expect_status 1
    expect_in "$tmp/err" "dulp: page 'home': the content check matched"
    expect_in "$tmp/err" "dulp: 12 pages, 12 failed (Net 0, HTTP 0, Fail 12)"
    ;;
  maxtime)
    # A run bounded by time shows its seconds against the limit, not pages.
    start_nginx
    printf '[general]\nserver=127.0.0.1\nport=%s\nclients=2\nrequests=100000\nmaxtime=1\n[home]\n$uri=/index.html\n$delay=10\n' \
      "$port" >"$tmp/timed.tst"
    run_dulp "$tmp/timed.tst"
    expect_status 0
    grep -qE '^Progress: [0-9]+/1 s$' "$tmp/err" || { cat "$tmp/err" >&2; fail "no time progress"; }
    expect_not_in "$tmp/err" "pages ("
    ;;
  interrupt)
    # Ctrl-C in the middle of a long run: the partial report, exit 1.
    start_nginx
    printf '[general]\nserver=127.0.0.1\nport=%s\nclients=2\nrequests=100000\n[home]\n$uri=/index.html\n$delay=20\n' \
      "$port" >"$tmp/long.tst"
    "$dulp" "$tmp/long.tst" >"$tmp/out" 2>"$tmp/err" &
    pid=$!
    # Wait (bounded) for the first progress line, then interrupt. The run
    # itself would go on for half an hour.
    wait_for 60 grep -q "Progress:" "$tmp/err" || { kill -9 "$pid"; fail "no progress line"; }
    kill -INT "$pid"
    if ! wait_for 60 eval '! kill -0 "$pid" 2>/dev/null'; then
      kill -9 "$pid"
      fail "dulp still ran 60 s after Ctrl-C"
    fi
    status=0
    wait "$pid" || status=$?
    expect_status 1
    expect_in "$tmp/err" "dulp: stopping the run"
    expect_in "$tmp/out" "--- Basic statistics ---"
    expect_in "$tmp/err" "dulp: the run was stopped before its end"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
