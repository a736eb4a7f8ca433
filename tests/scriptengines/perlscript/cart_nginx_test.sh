#!/usr/bin/env bash
# The Perl example and Perl scripts run by `dulp` against nginx.
#   cart_nginx_test.sh DULP SOURCE_DIR CASE
# CASE: example   examples/cart-pl.tst with 50 users: one report entry per
#                 Request, the script layout, the notices in every user's log,
#                 nothing on the program's output from the script
#       mismatch  $dulp->GetOpt(5): one "Script Error:" line per user, with
#                 Perl's line number
#       syntax    a syntax error: one line per user and no request
#       endless   `1 while 1;` with 100 users ends within 3 s of maxtime
#       choice    ".pl" anywhere in the script's name chooses Perl: a file in
#                 a directory named *.pl, and "$inline.pl" with a [script]
#                 section
# nginx is started on a free loopback port from a config written into a
# temporary directory and stopped again; every wait is bounded.
set -uo pipefail
dulp=$1
source_dir=$2
case_name=$3

. "$source_dir/scripts/nginx.sh"

tmp=$(mktemp -d)
cleanup() {
  nginx_stop
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs dulp with the options in $settings on the example test file and the
# arguments given, with a time limit; leaves the exit code in $status and the
# two streams in $tmp/out and $tmp/err.
settings=()
run_dulp() {
  status=0
  (cd "$source_dir" && timeout 120 "$dulp" "${settings[@]}" examples/cart-pl.tst -port="$port" \
      -reportdir="$tmp/results" "$@") >"$tmp/out" 2>"$tmp/err" || status=$?
}

expect_status() {
  [ "$status" -eq "$1" ] || { cat "$tmp/err" >&2; fail "exit status $status, expected $1"; }
}

# COUNT FILE PATTERN: exactly COUNT lines of FILE match the extended regex.
expect_lines() {
  local got
  got=$(grep -cE -- "$3" "$2")
  [ "$got" -eq "$1" ] || { echo "--- $2:" >&2; head -40 "$2" >&2; fail "$got lines match '$3', expected $1"; }
}

port=$(nginx_free_port)
nginx_write_conf "$tmp" "$port" 1024
printf '<html><body><form><input type="hidden" name="session" value="tok-%s"></form></body></html>\n' \
  "$port" >"$tmp/www/login.html"
printf '<html><body>cart</body></html>\n' >"$tmp/www/cart.html"
printf '<html><body>item</body></html>\n' >"$tmp/www/item.html"
mkdir -p "$tmp/results" "$tmp/userlogs"
nginx_start "$tmp" "$port" || fail "nginx did not start (package nginx)"

case "$case_name" in
  example)
    run_dulp -clients=50 -requests=5 -log=1 -logdir="$tmp/userlogs"
    expect_status 0
    # The script layout: a section per user, from client 0, and in each one
    # entry per Request, oldest first: the login, then five rounds of two.
    expect_lines 50 "$tmp/out" '^--- Client [0-9]+ ---$'
    expect_lines 1 "$tmp/out" '^--- Client 49 ---$'
    expect_lines 50 "$tmp/out" $'^login\t[0-9]+\\.[0-9]{2}$'
    expect_lines 250 "$tmp/out" $'^cart\t[0-9]+\\.[0-9]{2}$'
    expect_lines 250 "$tmp/out" $'^item\t[0-9]+\\.[0-9]{2}$'
    awk '/^--- Client/ { if (n && n != 11) bad = 1; n = 0; getline; if ($1 != "login") bad = 1; n = 1; next }
         /^(cart|item)\t/ { n++ } END { exit bad || n != 11 }' "$tmp/out" ||
      fail "a client section is not login and ten requests"
    expect_lines 0 "$tmp/out" 'Errors report'
    expect_lines 0 "$tmp/out" 'user [0-9]+:'   # the script's print went to the log
    expect_lines 0 "$tmp/err" 'Script Error'
    # Every user's log holds its two notices, Logit's and print's.
    ls "$tmp/userlogs" >"$tmp/lognames"
    expect_lines 50 "$tmp/lognames" '^cart-50x5-user[0-9]+\.log$'
    # One pass over the 50 logs: each holds two notices, Logit's and print's.
    for i in $(seq 1 50); do echo "$tmp/userlogs/cart-50x5-user$i.log"; done >"$tmp/logfiles"
    xargs awk -v token="tok-$port" '
      FNR == 1 { if (NR > 1) check(); file = FILENAME; begins = ends = logit = printed = 0
                 match(FILENAME, /user[0-9]+\.log$/); user = substr(FILENAME, RSTART + 4, RLENGTH - 8) - 1 }
      $0 == "--- notice from script ---" { begins++ }
      $0 == "--- end of notice ---" { ends++ }
      $0 == "user " user ": 5 rounds with session " token { logit++ }
      $0 == "user " user ": done" { printed++ }
      function check() {
        if (begins != 2 || ends != 2 || logit != 1 || printed != 1) { print "bad notices in " file; bad = 1 }
      }
      END { check(); exit bad }' <"$tmp/logfiles" || fail "a user log lacks its notices"
    ;;
  mismatch)
    printf 'use strict;\n$dulp->Request("login");\nmy $opt = $dulp->GetOpt(5);\n$dulp->Request("cart");\n' \
      >"$tmp/mismatch.pl"
    run_dulp -clients=50 -script="$tmp/mismatch.pl"
    expect_status 0
    expect_lines 50 "$tmp/err" '^dulp: Script Error:'
    expect_lines 50 "$tmp/err" '^dulp: Script Error: \(3,0\): GetOpt: Type mismatch$'
    expect_lines 50 "$tmp/out" $'^login\t'   # the request before the error was made
    expect_lines 0 "$tmp/out" $'^cart\t'     # the one after it was not
    ;;
  syntax)
    printf '$dulp->Request("login");\n\nmy $a = ;\n' >"$tmp/syntax.pl"
    run_dulp -clients=50 -script="$tmp/syntax.pl"
    expect_lines 50 "$tmp/err" '^dulp: Script Error: \(3,0\): syntax error at script line 3'
    expect_lines 50 "$tmp/out" '^--- Client [0-9]+ ---$'
    expect_lines 0 "$tmp/out" $'^login\t'    # nothing ran
    ;;
  endless)
    printf '$dulp->Request("login");\n1 while 1;\n' >"$tmp/endless.pl"
    start=$(date +%s%N)
    settings=(--set maxtime=1)
    run_dulp -clients=100 -script="$tmp/endless.pl"
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    expect_lines 100 "$tmp/err" '^dulp: Script Error: \(2,0\): The script was stopped because the run was aborting\.$'
    # maxtime 1 s, then the 2 s a script gets to end by itself: at least 3 s;
    # within 3 s of the abort, with room for a loaded machine.
    [ "$elapsed_ms" -ge 3000 ] || fail "ended after $elapsed_ms ms, before the grace time"
    [ "$elapsed_ms" -lt 12000 ] || fail "ended after $elapsed_ms ms"
    ;;
  choice)
    mkdir -p "$tmp/scripts.pl"
    printf 'my ($page) = "page=login" =~ /=(\\w+)/;\n$dulp->Request($page);\n' >"$tmp/scripts.pl/run.txt"
    run_dulp -clients=5 -script="$tmp/scripts.pl/run.txt"
    expect_status 0
    expect_lines 0 "$tmp/err" 'Script Error'
    expect_lines 5 "$tmp/out" $'^login\t'
    cat >"$tmp/inline.tst" <<TST
[general]
server=127.0.0.1
port=$port
clients=5
scriptfile=\$inline.pl
delaystart=0
[login]
\$uri=/login.html
[script]
\$dulp->Request("login") for 1 .. 2;
[/script]
TST
    status=0
    timeout 120 "$dulp" "$tmp/inline.tst" >"$tmp/out" 2>"$tmp/err" || status=$?
    expect_status 0
    expect_lines 0 "$tmp/err" 'Script Error'
    expect_lines 10 "$tmp/out" $'^login\t'
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
