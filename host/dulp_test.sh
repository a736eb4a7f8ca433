#!/usr/bin/env bash
# Tests of the dulp command as a user runs it.
#   dulp_test.sh DULP SOURCE_DIR CASE
# CASE: usage, version, unreadable, broken, nginx, keepalive, ntlm, closedport,
# unresolved, failedpages, initseq, maxtime, maxtimecounts, maxtimegrace,
# interrupt, stop,
# refusals, warnings, scriptmode, folders, setoptions, largerun, scriptoutput,
# children, proxyrefusal, hangup, quitreport, lostreport, fulldisk, checks, framing,
# redirects, headerlines, proxylogin, testbytes, earlyanswer, halving, tlsends, resends.
# The ntlm case starts the Python peer's NTLM server (Debian's python3 with
# python3-gssapi) with a user table of its own.
# The nginx case starts nginx on a free loopback port from a config written
# into a temporary directory and stops it again; every wait is bounded.
# The fulldisk case mounts a tmpfs of 1 MiB (it runs as root) and unmounts it
# at every exit; where it cannot mount, it says so and is skipped.
set -uo pipefail
dulp=$1
source_dir=$2
case_name=$3

. "$source_dir/scripts/nginx.sh"
. "$source_dir/scripts/stop_at_exit.sh"
. "$source_dir/scripts/peer.sh"

tmp=$(mktemp -d)
remove_at_exit "$tmp"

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

expect_text() {  # FILE TEXT: TEXT, lines and all, stands in FILE
  python3 -c 'import sys; sys.exit(sys.argv[2] not in open(sys.argv[1]).read())' "$1" "$2" ||
    { echo "--- $1:" >&2; cat "$1" >&2; fail "missing: $2"; }
}

expect_not_in() {  # FILE TEXT
  ! grep -qF -- "$2" "$1" || { echo "--- $1:" >&2; cat "$1" >&2; fail "unexpected: $2"; }
}

# Runs dulp in DIR once for each row on stdin, "status <TAB> the one stderr
# line <TAB> arguments", and checks the exit status and that stderr is that
# line alone.
expect_rows() {  # DIR
  local want line arguments argv
  while IFS=$'\t' read -r want line arguments; do
    read -ra argv <<<"$arguments"
    status=0
    (cd "$1" && timeout 60 "$dulp" "${argv[@]}" >out 2>err) || status=$?
    [ "$status" -eq "$want" ] && [ "$(cat "$1/err")" = "$line" ] ||
      fail "dulp $arguments: exit $status, stderr: $(cat "$1/err"); expected $want, $line"
  done
}

# Runs TESTFILE, whose reportdir is $tmp/results, into an empty results
# folder and checks that the tally, the report, the status codes and the
# results file agree; leaves the tally ("PAGES FAILED") in $tally. Every
# response counts under its status, a redirect's follow-ups too: a page
# reads RESPONSES (default 1); a page that failed on the network read none.
run_and_count() {  # LABEL TESTFILE [RESPONSES]
  rm -f "$tmp/results"/*
  run_dulp "$2"
  [ "$status" -ne 124 ] || fail "$1: dulp ran into its time-out"
  tally=$(sed -n 's/^dulp: \([0-9]*\) pages run, \([0-9]*\) failed.*/\1 \2/p' "$tmp/err")
  local report codes file table net
  net=$(sed -n 's/^dulp: [0-9]* pages run, [0-9]* failed (Net \([0-9]*\),.*/\1/p' "$tmp/err")
  report=$(awk -F'\t' '/^Total pages made:/ { n = $2 } /^Total [0-9]+ error/ { f = $0; sub(/^Total /, "", f); sub(/ .*/, "", f) }
                       END { print n, f + 0 }' "$tmp/out")
  codes=$(awk -F'\t' '/^Code\tCount/ { on = 1; next } on && NF == 2 { n += $2 } END { print n + 0 }' "$tmp/out")
  file=$(ls "$tmp/results"/*.xls)
  # With nodetails the file holds no timings: its report's count of the
  # pages run and its errors stand in.
  table=$(tr -d '\r' <"$file" | awk -F'\t' '/^--- Timings of all page requests/ { on = 1; next }
    on && $1 ~ /^[0-9]+\/[0-9]+$/ { for (i = 2; i <= NF; ++i) if ($i != "N/A" && $i != "") { ++n; if ($i !~ /^[0-9.]+$/) ++f } }
    !on && /^Pages run:/ { run = $2 }
    !on && /^Total [0-9]+ error/ { e = $0; sub(/^Total /, "", e); sub(/ .*/, "", e) }
    END { if (on) print n + 0, f + 0; else print run + 0, e + 0 }')
  [ -n "$tally" ] && [ "$tally" = "$report" ] && [ "$tally" = "$table" ] &&
    [ "$(((${tally% *} - ${net:-0}) * ${3:-1}))" = "$codes" ] ||
    { cat "$tmp/err" >&2; fail "$1: tally '$tally', report '$report', results file '$table', status codes $codes"; }
}

# Kills the processes that the case's sleeps_left names: what a failed case
# would leave behind.
kill_sleeps() {
  local pid
  for pid in $(sleeps_left); do kill -9 "$pid" 2>/dev/null; done
}

expect_count() {  # FILE TEXT N: exactly N lines hold TEXT
  local n
  n=$(grep -cF -- "$2" "$1")
  [ "$n" -eq "$3" ] || { echo "--- $1:" >&2; cat "$1" >&2; fail "$n lines with '$2', expected $3"; }
}

expect_users() {  # FILE TEXT N: the script error lines holding TEXT name N users in all
  local n
  n=$(grep -F -- "$2" "$1" | sed -n 's/.*(\([0-9]*\) users\{0,1\})$/\1/p' | awk '{ s += $1 } END { print s + 0 }')
  [ "$n" -eq "$3" ] || { echo "--- $1:" >&2; cat "$1" >&2; fail "$n users with '$2', expected $3"; }
}

# A test of one page, 3 users x 4 iterations, against SERVER:PORT. No case
# is about the time-out: it is long, so that a loaded machine never meets it.
write_one_page_test() {  # FILE SERVER PORT URI
  printf '[general]\nserver=%s\nport=%s\nclients=3\nrequests=4\ntimeout=60\n[home]\n$uri=%s\n' \
    "$2" "$3" "$4" >"$1"
}

# Starts the Python peer of tests/peers in MODE with the script in FILE and
# leaves its port in $port.
start_peer() {  # MODE FILE
  peer_start "$source_dir" "$1" "$2" "$tmp/peer.out" --lifetime 200 ||
    fail "the $1 peer did not start: $(cat "$tmp/peer.out")"
  port=$peer_port
}

start_nginx() {  # [SERVER]: extra lines for the server block
  port=$(nginx_free_port)
  nginx_write_conf "$tmp" "$port" 1024 "" "${1:-}"
  python3 -c 'print("<html><body>" + "x" * 998 + "</body></html>")' >"$tmp/www/index.html"
  printf '<html><body>catalog</body></html>\n' >"$tmp/www/catalog.html"
  nginx_start "$tmp" "$port" || fail "nginx did not start (package nginx, scripts/packages/report.txt)"
}

case "$case_name" in
  framing)
    # Responses framed as HTTP/1.1 frames them, against the Python peer, one
    # user on one kept connection: bodiless answers end at their header
    # block, interim answers are read past, the last transfer coding decides
    # chunking, a chunk's line end may be a bare LF; junk after a chunk,
    # differing lengths and a body that runs to the close and is reset or
    # stalls fail on the network with their reason. The tally, the report,
    # the status codes and the results file agree.
    mkdir -p "$tmp/results" "$tmp/logs" "$tmp/capture"
    cat >"$tmp/framing.json" <<'JSON'
{"routes": {
  "/nocontent": [[{"send": "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n"}]],
  "/notmodified": [[{"send": "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n"}]],
  "/hints": [[{"send": "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhints"}]],
  "/gzipchunked": [[{"send": "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}]],
  "/barelf": [[{"send": "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\nwhol\n6\ne body\n0\n\n"}]],
  "/junk": [[{"send": "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXY0\r\n\r\n"}]],
  "/lengths": [[{"send": "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"}]],
  "/reset": [[{"send": "HTTP/1.1 200 OK\r\n\r\npart of a body"}, {"sleep": 50}, {"rst": true}]],
  "/stall": [[{"send": "HTTP/1.1 200 OK\r\n\r\npart of a body"}, {"sleep": 30000}]]
}}
JSON
    peer_start "$source_dir" http "$tmp/framing.json" "$tmp/peer.out" --lifetime 200 \
      --capture "$tmp/capture" || fail "the http peer did not start: $(cat "$tmp/peer.out")"
    port=$peer_port
    {
      printf '[general]\nserver=127.0.0.1\nport=%s\nclients=1\nrequests=1\nkeepalive=1\n' "$port"
      printf 'timeout=60\nlog=1\nlogdir=%s\nreportdir=%s\n[testseq]\n' "$tmp/logs" "$tmp/results"
      printf 'nocontent\nnotmodified\nhints\ngzipchunked\nbarelf\njunk\nlengths\nreset\n'
      printf '[nocontent]\n$uri=/nocontent\n[notmodified]\n$uri=/notmodified\n'
      printf '[hints]\n$uri=/hints\n$fail=!/^hints$/\n[gzipchunked]\n$uri=/gzipchunked\n$fail=!/^abc$/\n'
      printf '[barelf]\n$uri=/barelf\n$fail=!/^whole body$/\n[junk]\n$uri=/junk\n'
      printf '[lengths]\n$uri=/lengths\n[reset]\n$uri=/reset\n'
    } >"$tmp/framing.tst"
    started=$(date +%s)
    run_and_count "framing" "$tmp/framing.tst"
    expect_status 1
    expect_in "$tmp/err" "dulp: 8 pages run, 5 failed (Net 3, HTTP 2)"
    # The first failure of each class is named on stderr, every one in the
    # user's log.
    expect_in "$tmp/err" "dulp: page 'nocontent': HTTP status 204"
    expect_in "$tmp/err" "dulp: page 'junk': no complete response from 127.0.0.1:$port (malformed chunk)"
    expect_in "$tmp/out" "204	1"
    expect_in "$tmp/out" "304	1"
    expect_in "$tmp/out" "200	3"
    # No page waited for the 60 s time-out.
    [ $(($(date +%s) - started)) -lt 30 ] || fail "the bodiless answers waited for a body"
    # The first six pages share one connection; the junk closes it, and the
    # lengths close the next one.
    [ "$(cat "$tmp/capture/accepts")" -eq 3 ] ||
      fail "$(cat "$tmp/capture/accepts") connections, expected 3"
    for line in "Error(CHUNK): malformed chunk" "Error(HDR): conflicting Content-Length values" \
      "Error(BODY): 10054 connection reset: the connection was reset before the body ended"; do
      expect_in "$tmp/logs"/*.log "$line"
    done
    # A body that stalls before the close fails at the time-out, with its
    # reason.
    sed -i 's/^timeout=60$/timeout=2/; s/^reset$/stall/; s/^\[reset\]$/[stall]/; s|^\$uri=/reset$|$uri=/stall|' \
      "$tmp/framing.tst"
    sed -i '/^\[testseq\]$/,/^\[/{/^\(nocontent\|notmodified\|hints\|gzipchunked\|barelf\|junk\|lengths\)$/d}' "$tmp/framing.tst"
    run_and_count "stall" "$tmp/framing.tst"
    expect_status 1
    expect_in "$tmp/err" "dulp: 1 pages run, 1 failed (Net 1, HTTP 0)"
    expect_in "$tmp/err" "dulp: page 'stall': no complete response from 127.0.0.1:$port (no end of the body within 2 s)"
    expect_in "$tmp/logs"/*.log ": no end of the body within 2 s"
    ;;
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
    # A binary file is refused with what the message quotes of it escaped:
    # no control byte of it reaches the terminal.
    printf '\177ELF\002\001\001\033[31m\002' >"$tmp/bin.tst"
    run_dulp "$tmp/bin.tst"
    expect_status 2
    expect_in "$tmp/err" "$tmp/bin.tst:1: unknown option '\\x7felf\\x02\\x01\\x01\\x1b[31m'"
    ! LC_ALL=C grep -q '[[:cntrl:]]' <(tr -d '\n' <"$tmp/err") || fail "a control byte reached stderr"
    ;;
  testbytes)
    # A test's bytes and ports as dulp reads them: a NUL byte (the text would
    # end there) and a port outside 1 to 65535 (it would wrap to another) are
    # refused with exit 2 and one stderr line that names the file, the line
    # and the value; a test saved by Notepad (a UTF-8 byte order mark, CR LF)
    # runs as the same test without them.
    start_nginx
    mkdir "$tmp/b"
    printf '[general]\nserver=127.0.0.1\n[home]\n$uri=/\000x\n[next]\n' >"$tmp/b/nul.tst"
    printf '[general]\nserver=127.0.0.1\n[includes]\ninner.tst\n' >"$tmp/b/outer.tst"
    printf '[home]\r\n$uri=/index.html\r\n\000' >"$tmp/b/inner.tst"
    printf '[general]\nserver=127.0.0.1\nport=$gvar(port,80)\n[home]\n$uri=/\n' >"$tmp/b/port.tst"
    printf '[general]\nserver=127.0.0.1\n[home]\n$port=%s\n$images=http://127.0.0.1:%s/a.gif\n' \
      "$port" "$((65536 + port))" >"$tmp/b/images.tst"
    printf '[general]\nserver=127.0.0.1\n[home]\n[testseq]\nhome($port=0)\n' >"$tmp/b/seq.tst"
    printf '[general]\nserver=127.0.0.1\nproxy=http://user:s3cr@t@127.0.0.1:$gvar(pport,3128)\n' \
      >"$tmp/b/proxy.tst"
    expect_rows "$tmp/b" <<ROWS
2	nul.tst:4: the test holds a NUL byte	nul.tst
2	inner.tst:3: the test holds a NUL byte	outer.tst
2	port.tst:3: Value of port must be a number from 1 to 65535, not '$((65536 + port))'	port.tst -port=$((65536 + port))
2	port.tst:3: Value of port must be a number from 1 to 65535, not '0'	port.tst -port=0
2	images.tst:5: \$images: the port of 'http://127.0.0.1:$((65536 + port))/a.gif' must be a number from 1 to 65535, not '$((65536 + port))'	images.tst
2	seq.tst:5: Value of \$port must be a number from 1 to 65535, not '0'	seq.tst
2	proxy.tst:3: The port of proxy must be a number from 1 to 65535, not '$((65536 + port))'	proxy.tst -pport=$((65536 + port))
ROWS
    # A host's setting is refused with the value, and the run never starts.
    (cd "$tmp/b" && timeout 60 "$dulp" --set port=70000 port.tst -port="$port" >out 2>err) &&
      fail "--set port=70000 was taken"
    expect_in "$tmp/b/err" "Value of port must be a number from 1 to 65535, not '70000'"
    expect_not_in "$tmp/b/err" "pages run"
    # A proxy's port alike, and no line repeats the login.
    (cd "$tmp/b" && timeout 60 "$dulp" --set proxy=http://user:s3cr@t@127.0.0.1:0 port.tst \
      -port="$port" >out 2>err) && fail "--set proxy=...:0 was taken"
    expect_in "$tmp/b/err" "The port of proxy must be a number from 1 to 65535, not '0'"
    expect_not_in "$tmp/b/err" "s3cr"
    expect_not_in "$tmp/b/err" "pages run"
    # The byte order mark and CR LF: the run reaches nginx and counts its pages.
    printf '\357\273\277[general]\r\nserver=127.0.0.1\r\nport=%s\r\nrequests=3\r\n[home]\r\n$uri=/index.html\r\n' \
      "$port" >"$tmp/b/bom.tst"
    (cd "$tmp/b" && timeout 60 "$dulp" bom.tst >out 2>err) || fail "bom.tst: $(cat "$tmp/b/err")"
    expect_in "$tmp/b/out" "Total pages made:	3"
    expect_in "$tmp/b/err" "dulp: 3 pages run, 0 failed"
    expect_not_in "$tmp/b/err" "warning"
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
    start_peer ntlm "$tmp/peer.json"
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
    # page comes: a GET meets the close and goes out again on a new
    # connection, a POST sees it before it is sent; no error either way.
    start_nginx "    keepalive_timeout 1s;
    location = /form { return 200 \"posted\\n\"; }"
    cat >"$tmp/keepalive.tst" <<TST
[general]
projectname=keepalive
server=127.0.0.1
port=$port
clients=10
requests=3
keepalive=1
timeout=60
log=1
logdir=$tmp/logs
[home]
\$uri=/index.html
\$delay=1500-2000
[catalog]
\$uri=/catalog.html
\$delay=1500-2000
TST
    for method in GET POST; do
      if [ "$method" = POST ]; then
        sed -i 's|^\$uri=.*|$uri=/form\n$method=POST\nitem=1|' "$tmp/keepalive.tst"
      fi
      rm -rf "$tmp/logs"
      mkdir -p "$tmp/logs"
      run_dulp "$tmp/keepalive.tst"
      expect_status 0
      expect_in "$tmp/out" "Total pages made:	60"
      expect_in "$tmp/out" "200	60"
      if grep -q -- "--- Errors report ---" "$tmp/out"; then
        cat "$tmp/out" >&2
        fail "$method: errors against a server that closes idle connections"
      fi
      # Only a GET is sent again; it was, so the server did close under it.
      resent=$(cat "$tmp/logs"/*.log | grep -c "closed by the server; sending again")
      if [ "$method" = GET ]; then
        [ "$resent" -gt 0 ] || fail "GET: no kept connection was found closed"
      else
        [ "$resent" -eq 0 ] || fail "POST: sent again $resent times"
      fi
    done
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
    expect_in "$tmp/err" "dulp: 12 pages run, 12 failed (Net 12, HTTP 0)"
    expect_in "$tmp/out" "Net: 12"
    ;;
  proxyrefusal)
    # microsocks with an account refuses a user without one: the first
    # failure line and the per-user log say what it answered.
    command -v microsocks >/dev/null || fail "microsocks is not installed (scripts/packages/peers.txt)"
    proxy_port=$(nginx_free_port)
    target_port=$(nginx_free_port)
    microsocks -i 127.0.0.1 -p "$proxy_port" -u alice -P wonder >"$tmp/microsocks.out" 2>&1 &
    stop_at_exit $!
    wait_for 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$proxy_port" 2>/dev/null ||
      fail "microsocks did not listen: $(cat "$tmp/microsocks.out")"
    mkdir -p "$tmp/logs"
    printf '[general]\nserver=127.0.0.1\nport=%s\nclients=3\nrequests=4\ntimeout=60\nproxy=socks5://127.0.0.1:%s\nlog=1\nlogdir=%s\n[home]\n$uri=/\n' \
      "$target_port" "$proxy_port" "$tmp/logs" >"$tmp/proxy.tst"
    run_dulp "$tmp/proxy.tst"
    expect_status 1
    reason="no acceptable methods: the proxy answered 0xff to method 0, no authentication"
    expect_count "$tmp/err" "dulp: page 'home': the proxy 127.0.0.1:$proxy_port did not connect to 127.0.0.1:$target_port ($reason)" 1
    expect_in "$tmp/err" "dulp: 12 pages run, 12 failed (Net 12, HTTP 0)"
    expect_count "$(ls "$tmp"/logs/*user1.log)" "Failed to connect to remote host ($reason)." 4
    expect_not_in "$(ls "$tmp"/logs/*user1.log)" "would block"
    ;;
  unresolved)
    # A name under .invalid never resolves.
    write_one_page_test "$tmp/unresolved.tst" no-such-host.invalid 80 /
    run_dulp "$tmp/unresolved.tst"
    expect_status 1
    expect_count "$tmp/err" "dulp: page 'home': cannot resolve host no-such-host.invalid" 1
    expect_count "$tmp/err" "dulp: page 'home':" 1
    expect_in "$tmp/err" "dulp: 12 pages run, 12 failed (Net 12, HTTP 0)"
    ;;
  failedpages)
    # Exit 0 only when every page succeeded: the same server, once with a
    # page it has and once with one it has not.
    start_nginx
    write_one_page_test "$tmp/good.tst" 127.0.0.1 "$port" /index.html
    run_dulp "$tmp/good.tst"
    expect_status 0
    expect_in "$tmp/err" "dulp: 12 pages run, 0 failed (Net 0, HTTP 0)"
    expect_not_in "$tmp/err" "dulp: page"
    write_one_page_test "$tmp/missing.tst" 127.0.0.1 "$port" /missing.html
    run_dulp "$tmp/missing.tst"
    expect_status 1
    expect_count "$tmp/err" "dulp: page 'home': HTTP status 404" 1
    expect_in "$tmp/err" "dulp: 12 pages run, 12 failed (Net 0, HTTP 12)"
    # The same with only aggregates kept, and with a content check.
    run_dulp --set nodetails=1 "$tmp/missing.tst"
    expect_status 1
    expect_in "$tmp/err" "dulp: 12 pages run, 12 failed (Net 0, HTTP 12)"
    printf '$fail=/catalog/\n' >>"$tmp/good.tst"
    run_dulp "$tmp/good.tst"
    expect_status 0
    sed -i 's|/index.html|/catalog.html|' "$tmp/good.tst"
    run_dulp "$tmp/good.tst"
    expect_status 1
    expect_in "$tmp/err" "dulp: page 'home': the content check matched"
    expect_in "$tmp/err" "dulp: 12 pages run, 12 failed (Net 0, HTTP 0, Fail 12)"
    ;;
  redirects)
    # A redirect chain that ends in a page is one page; one that never ends
    # (nginx's 302 and 301 to the address itself) fails after eleven
    # follow-ups, and a Location with a control byte in it (the Python
    # peer's bare CR and NUL) fails before anything of it is sent. Tally,
    # report, status codes and results file agree on each.
    mkdir -p "$tmp/results" "$tmp/logs" "$tmp/capture"
    start_nginx '    location = /hop { return 302 /index.html; }
    location = /loop { return 302 $uri; }
    location = /moved { return 301 /moved; }'
    redirect_test() {  # FILE PORT URI
      printf '[general]\nserver=127.0.0.1\nport=%s\nclients=3\nrequests=4\ntimeout=60\nkeepalive=1\nreportdir=%s\nlog=1\nlogdir=%s\n[home]\n$uri=%s\n' \
        "$2" "$tmp/results" "$tmp/logs" "$3" >"$1"
    }
    redirect_test "$tmp/hop.tst" "$port" /hop
    run_and_count "a redirect to a page" "$tmp/hop.tst" 2
    expect_status 0
    [ "$tally" = "12 0" ] || fail "a redirect to a page: tally '$tally'"
    for uri in /loop /moved; do
      rm -f "$tmp/logs"/*
      redirect_test "$tmp/loop.tst" "$port" "$uri"
      run_and_count "a redirect loop at $uri" "$tmp/loop.tst" 12
      expect_status 1
      [ "$tally" = "12 12" ] || fail "a redirect loop at $uri: tally '$tally'"
      expect_in "$tmp/err" "dulp: 12 pages run, 12 failed (Net 0, HTTP 12)"
      expect_count "$tmp/err" "dulp: page 'home': more than 11 redirects" 1
      [ "$(cat "$tmp/logs"/*.log | grep -c '^more than 11 redirects\.')" -eq 12 ] ||
        fail "a redirect loop at $uri: the users' logs do not name every failed page"
    done
    /usr/bin/python3 -c 'import json, sys
def moved(location):
    return [{"send": "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n"}]
json.dump({"routes": {"/cr": [moved("/a b\rX-Injected: yes")],
                      "/nul": [moved("/a\u0000X-Injected: yes")],
                      "/ipv6": [moved("http://[::1]/x")]}}, sys.stdout)' >"$tmp/hostile.json"
    peer_start "$source_dir" http "$tmp/hostile.json" "$tmp/peer.out" --lifetime 200 \
      --capture "$tmp/capture" || fail "the http peer did not start: $(cat "$tmp/peer.out")"
    for uri in /cr /nul; do
      redirect_test "$tmp/hostile.tst" "$peer_port" "$uri"
      run_and_count "a Location with a control byte at $uri" "$tmp/hostile.tst"
      expect_status 1
      expect_in "$tmp/err" "dulp: 12 pages run, 12 failed (Net 0, HTTP 12)"
      expect_count "$tmp/err" "dulp: page 'home': invalid Location" 1
    done
    # An IPv6 literal is named as written, with why it is not followed.
    rm -f "$tmp/logs"/*
    redirect_test "$tmp/ipv6.tst" "$peer_port" /ipv6
    # Its 302s count under their status, though the pages failed on the
    # network.
    rm -f "$tmp/results"/*
    run_dulp "$tmp/ipv6.tst"
    expect_status 1
    expect_in "$tmp/out" "302	12"
    expect_in "$tmp/err" "dulp: 12 pages run, 12 failed (Net 12, HTTP 0)"
    expect_count "$tmp/err" "dulp: page 'home': a redirect from 127.0.0.1 could not be followed: its Location names the IPv6 literal [::1], and IPv6 literals are not supported" 1
    [ "$(cat "$tmp/logs"/*.log | grep -c '^Failed to resolve hostname: \[::1\] (IPv6 literals are not supported)\.')" -eq 12 ] ||
      fail "the users' logs do not name the IPv6 literal"
    # The server got 36 requests for the three pages, and no other.
    [ "$(ls "$tmp/capture"/req*.bin | wc -l)" -eq 36 ] || fail "requests at the peer: $(ls "$tmp/capture")"
    /usr/bin/python3 -c 'import re, sys
for name in sys.argv[1:]:
    data = open(name, "rb").read()
    if b"Injected" in data or re.search(rb"[\x00-\x1f\x7f]", data.replace(b"\r\n", b"")):
        sys.exit(name)' "$tmp/capture"/req*.bin || fail "a Location's bytes reached the server"
    ;;
  headerlines)
    # A header value left empty or blank, from [header], $custom or $header,
    # adds no header line: each page is one request at the capturing peer,
    # byte for byte, its body where its length says, on GET and POST alike.
    mkdir -p "$tmp/results" "$tmp/capture"
    printf '{"routes": {"*": [[{"send": "HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok"}]]}}' \
      >"$tmp/ok.json"
    peer_start "$source_dir" http "$tmp/ok.json" "$tmp/peer.out" --lifetime 200 \
      --capture "$tmp/capture" || fail "the http peer did not start: $(cat "$tmp/peer.out")"
    port=$peer_port
    {
      printf '[general]\nserver=127.0.0.1\nport=%s\nclients=1\nrequests=1\nkeepalive=1\n' "$port"
      printf 'timeout=60\nreportdir=%s\n[header]\n$gvar(empty)\nX-Seen: 1\n$gvar(blank)\n' "$tmp/results"
      printf '[testseq]\nget\npost\nform\n'
      printf '[get]\n$uri=/get\n$custom=$gvar(empty)\n$header=$gvar(empty)\n$custom=X-Custom: 2\n$custom=$gvar(blank)\n'
      printf '[post]\n$uri=/post\n$method=POST\n$custom=$gvar(empty)\na=1\nb=2\n'
      printf '[form]\n$uri=/form\n$method=POST\n$header=$gvar(empty)\n$header=$gvar(blank)\na=1\nb=2\n'
    } >"$tmp/headers.tst"
    run_dulp "$tmp/headers.tst" -empty= "-blank=   "
    expect_status 0
    expect_in "$tmp/err" "dulp: 3 pages run, 0 failed"
    /usr/bin/python3 - "$tmp/capture" "$port" <<'PY' || fail "the server did not get the three requests meant"
import os, sys
capture, port = sys.argv[1], sys.argv[2]
base = "http://127.0.0.1:%s" % port
host = "Host: 127.0.0.1:%s\r\n" % port
form = "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n"
expected = [
    "GET /get HTTP/1.1\r\n" + host + "X-Seen: 1\r\nConnection: Keep-Alive\r\nX-Custom: 2\r\n\r\n",
    "POST /post HTTP/1.1\r\n" + form + host + "Referrer: " + base + "/get\r\nX-Seen: 1\r\n"
    "Connection: Keep-Alive\r\n\r\na=1&b=2",
    "POST /form HTTP/1.1\r\n" + form + host + "Referrer: " + base + "/post\r\nX-Seen: 1\r\n"
    "Connection: Keep-Alive\r\n\r\na=1&b=2",
]
names = sorted(n for n in os.listdir(capture) if n.endswith(".bin"))
if len(names) != len(expected):
    sys.exit("%d requests: %s" % (len(names), names))
for k, text in enumerate(expected):
    got = open(os.path.join(capture, "req%d.bin" % k), "rb").read().decode("latin-1")
    if got != text:
        sys.exit("request %d: %r, expected %r" % (k, got, text))
PY
    ;;
  proxylogin)
    # A proxy password that holds '@', ':' and "%40": the login is split at
    # the last '@' and decoded, a plain HTTP proxy and a SOCKS5 proxy (the
    # capturing peer) get it whole, and no output holds a piece of it.
    mkdir -p "$tmp/results" "$tmp/logs" "$tmp/capture" "$tmp/socks"
    printf '{"routes": {"*": [[{"send": "HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok"}]]}}' \
      >"$tmp/ok.json"
    peer_start "$source_dir" http "$tmp/ok.json" "$tmp/peer.out" --lifetime 200 \
      --capture "$tmp/capture" || fail "the http peer did not start: $(cat "$tmp/peer.out")"
    http_proxy_port=$peer_port
    cat >"$tmp/socks.json" <<'JSON'
{"connections": [[{"socks5_greeting": true}, {"sendhex": "0502"}, {"socks5_auth": true},
  {"sendhex": "0100"}, {"socks5_request": true}, {"sendhex": "05000001000000000000"},
  {"http_request": true}, {"send": "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
  {"drain": true}]]}
JSON
    peer_start "$source_dir" proxy "$tmp/socks.json" "$tmp/socks.out" --lifetime 200 \
      --capture "$tmp/socks" || fail "the proxy peer did not start: $(cat "$tmp/socks.out")"
    socks_port=$peer_port
    closed_port=$(nginx_free_port)
    login_test() {  # FILE PROXY
      printf '[general]\nserver=127.0.0.1\nport=9\nclients=1\nrequests=2\nkeepalive=1\ntimeout=60\n' >"$1"
      printf 'proxy=%s\nlog=2\nlogdir=%s\nreportdir=%s\n[home]\n$uri=/\n' "$2" "$tmp/logs" "$tmp/results" >>"$1"
    }
    login_test "$tmp/http.tst" "http://tester:p@ss:wo%40rd@127.0.0.1:$http_proxy_port"
    run_dulp "$tmp/http.tst"
    expect_status 0
    cat "$tmp/out" "$tmp/err" >"$tmp/all"
    login_test "$tmp/socks.tst" "socks5://tester:p@ss:wo%40rd@127.0.0.1:$socks_port"
    sed -i 's/^requests=2$/requests=1/' "$tmp/socks.tst"
    run_dulp "$tmp/socks.tst"
    expect_status 0
    cat "$tmp/out" "$tmp/err" >>"$tmp/all"
    # The first '@' of the password is no end of the login: the proxy host
    # is the one after the last, and a failure names only that.
    login_test "$tmp/closed.tst" "http://tester:s3cr@SECRETPART@127.0.0.1:$closed_port"
    run_dulp "$tmp/closed.tst"
    expect_status 1
    expect_in "$tmp/err" "dulp: page 'home': cannot connect to 127.0.0.1:$closed_port (connection refused)"
    cat "$tmp/out" "$tmp/err" >>"$tmp/all"
    cat "$tmp/logs"/* "$tmp/results"/* >>"$tmp/all"
    /usr/bin/python3 - "$tmp/capture" "$tmp/socks" "$tmp/all" <<'PY' || fail "the proxy login"
import base64, json, os, sys
capture, socks, output = sys.argv[1:4]
login = "tester:p@ss:wo@rd"
line = "Proxy-Authorization: Basic " + base64.b64encode(login.encode()).decode() + "\r\n"
names = sorted(n for n in os.listdir(capture) if n.endswith(".bin"))
if len(names) != 2:
    sys.exit("%d requests at the http proxy" % len(names))
for name in names:
    got = open(os.path.join(capture, name), "rb").read().decode("latin-1")
    if not got.startswith("GET http://127.0.0.1:9/ HTTP/1.1\r\n") or line not in got:
        sys.exit("%s: %r" % (name, got))
events = json.load(open(os.path.join(socks, "conn0.json")))["events"]
if "auth version=1 user=tester password=p@ss:wo@rd" not in events:
    sys.exit("socks5 login: %r" % events)
text = open(output, "rb").read().decode("latin-1")
for piece in ("tester", "p@ss", "ss:wo", "wo%40rd", "wo@rd", "s3cr", "SECRETPART",
              base64.b64encode(login.encode()).decode()):
    if piece in text:
        sys.exit("the output holds %r" % piece)
PY
    ;;
  tlsends)
    # The ends of a TLS body, against the Python peer's TLS server, one page
    # a connection: a close without close_notify after a whole record ends
    # the body; a last record cut short by the close fails the page, with a
    # length or without, and so do an alert and a record that cannot be
    # read mid-body, and an alert to the ClientHello, each named. Tally,
    # report, status codes and results file agree.
    mkdir -p "$tmp/results" "$tmp/logs"
    /usr/bin/python3 -c 'import json, sys
head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"
length = "HTTP/1.1 200 OK\r\nContent-Length: 20038\r\nConnection: close\r\n\r\n"
body = "x" * 20038
start = [{"tls_handshake": True}, {"tls_recvuntil": "\r\n\r\n"}]
def cut(h):
    return start + [{"tls_send": h + body[:19038]}, {"tls_truncated": body[19038:]}]
def mid(h, end):
    return start + [{"tls_send": h + body[:19038]}, end, {"tls_wait_close": True}]
json.dump({"connections": [
    start + [{"tls_send": head + body}, {"close": True}],
    cut(head), cut(length),
    mid(head, {"tls_fatal_alert": True}),
    mid(head, {"sendhex": "1703030020" + "00" * 32}),
    [{"tls_handshake_alert": 40}]]}, sys.stdout)' >"$tmp/tls.json"
    start_peer tls "$tmp/tls.json"
    {
      printf '[general]\nserver=127.0.0.1\nport=%s\nsecure=1\nclients=1\nrequests=1\n' "$port"
      printf 'timeout=60\nlog=1\nlogdir=%s\nreportdir=%s\n[testseq]\n' "$tmp/logs" "$tmp/results"
      printf 'whole\ncut\ncutlength\nalert\njunk\n'
      printf '[whole]\n$uri=/whole\n[cut]\n$uri=/cut\n[cutlength]\n$uri=/cutlength\n'
      printf '[alert]\n$uri=/alert\n[junk]\n$uri=/junk\n'
    } >"$tmp/tls.tst"
    run_and_count "TLS ends" "$tmp/tls.tst"
    expect_status 1
    expect_in "$tmp/err" "dulp: 5 pages run, 4 failed (Net 4, HTTP 0)"
    expect_in "$tmp/err" "dulp: page 'cut': no complete response from 127.0.0.1:$port (the TLS record was cut short before the body ended)"
    expect_in "$tmp/out" "Total bytes received:	20076"
    expect_count "$tmp/logs"/*.log "Error(BODY): the TLS record was cut short before the body ended" 2
    expect_in "$tmp/logs"/*.log "Error(BODY): the server sent the TLS alert bad record mac (20)"
    expect_in "$tmp/logs"/*.log "Error(BODY): a TLS record could not be read (decryption failed or bad record mac)"
    expect_not_in "$tmp/logs"/*.log "would block"
    # The sixth connection refuses the handshake.
    sed -i 's/^whole$/handshake/; /^\(cut\|cutlength\|alert\|junk\)$/d' "$tmp/tls.tst"
    printf '[handshake]\n$uri=/handshake\n' >>"$tmp/tls.tst"
    rm -f "$tmp/logs"/*
    # No request went out: no page made, no status code.
    run_dulp "$tmp/tls.tst"
    expect_status 1
    expect_in "$tmp/err" "dulp: 1 pages run, 1 failed (Net 1, HTTP 0)"
    expect_in "$tmp/out" "Total pages made:	0"
    expect_in "$tmp/out" "Net: 1"
    expect_in "$tmp/err" "dulp: page 'handshake': cannot start SSL with 127.0.0.1:$port (the server sent the TLS alert handshake failure (40))"
    ;;
  resends)
    # A server that resets every second request on a kept connection after
    # reading it, before a byte of its answer: each such GET goes out once
    # more on a new connection and its page succeeds, and the tally, the
    # report and the results file say how many went out again.
    mkdir -p "$tmp/results" "$tmp/capture"
    /usr/bin/python3 -c 'import json, sys
ok = [{"send": "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}]
json.dump({"routes": {"/r": [ok, [{"rst": True}]] * 10}}, sys.stdout)' >"$tmp/resets.json"
    peer_start "$source_dir" http "$tmp/resets.json" "$tmp/peer.out" --lifetime 200 \
      --capture "$tmp/capture" || fail "the http peer did not start: $(cat "$tmp/peer.out")"
    port=$peer_port
    printf '[general]\nserver=127.0.0.1\nport=%s\nclients=1\nrequests=10\nkeepalive=1\ntimeout=60\nreportdir=%s\n[home]\n$uri=/r\n' \
      "$port" "$tmp/results" >"$tmp/resets.tst"
    run_and_count "resends" "$tmp/resets.tst"
    expect_status 0
    expect_in "$tmp/err" "dulp: 10 pages run, 0 failed (Net 0, HTTP 0), 9 requests sent again after the server closed a kept connection"
    expect_text "$tmp/out" "
--- Requests sent again ---

Sent again after the server closed a kept connection:	9
"
    expect_not_in "$tmp/out" "--- Errors report ---"
    expect_in "$tmp/out" "200	10"
    tr -d '\r' <"$tmp/results"/*.xls >"$tmp/results.txt"
    expect_in "$tmp/results.txt" "Sent again after the server closed a kept connection:	9"
    # The server read 19 requests and reset 9 of them.
    [ "$(ls "$tmp/capture"/req*.bin | wc -l)" -eq 19 ] || fail "requests at the peer: $(ls "$tmp/capture")"
    # A server that keeps its connections: no clause, no section.
    printf '{"routes": {"/r": [[{"send": "HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok"}]]}}' \
      >"$tmp/keeps.json"
    start_peer http "$tmp/keeps.json"
    sed -i "s/^port=.*/port=$port/" "$tmp/resets.tst"
    run_and_count "no resends" "$tmp/resets.tst"
    expect_status 0
    expect_in "$tmp/err" "dulp: 10 pages run, 0 failed (Net 0, HTTP 0)"
    expect_not_in "$tmp/err" "sent again"
    expect_not_in "$tmp/out" "sent again"
    ;;
  initseq)
    # A login of the initial sequence that fails is a failed page like any
    # other: in the tally, in the report and in the exit status; the final
    # sequence's pages count too.
    start_nginx
    cat >"$tmp/init.tst" <<TST
[general]
server=127.0.0.1
port=$port
clients=2
requests=2
[initseq]
login
[testseq]
home
[finalseq]
logout
[login]
\$uri=/login.html
[home]
\$uri=/index.html
[logout]
\$uri=/catalog.html
TST
    run_dulp "$tmp/init.tst"
    expect_status 1
    expect_count "$tmp/err" "dulp: page 'login': HTTP status 404" 1
    expect_in "$tmp/err" "dulp: 8 pages run, 2 failed (Net 0, HTTP 2)"
    expect_in "$tmp/out" "Total pages made:	8"
    expect_text "$tmp/out" "$(printf -- '--- Pages outside the test sequence ---\n\nPages made:\t4\nPages failed:\t2\nHTTP: 2\n')"
    expect_in "$tmp/out" "Total 2 errors!!!"
    expect_in "$tmp/out" "404	2"
    # The same with only aggregates kept.
    run_dulp --set nodetails=1 "$tmp/init.tst"
    expect_status 1
    expect_in "$tmp/err" "dulp: 8 pages run, 2 failed (Net 0, HTTP 2)"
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
  refusals)
    # What dulp refuses before the run, each with exit 2 and one line on
    # stderr: scripts that could not start, a sequence line naming no page,
    # arguments the engine would refuse without saying why.
    mkdir "$tmp/r"
    printf '[general]\nserver=127.0.0.1\nport=1\nscriptfile=$gvar(script)\n[home]\n$uri=/\n[script]\ndulp.Request("home");\n[/script]\n' \
      >"$tmp/r/script.tst"
    printf '[general]\nserver=127.0.0.1\nport=1\n[home]\n$uri=/\n[catalog]\n$uri=/catalog.html\n[testseq]\nhome\ncatalgo\n' \
      >"$tmp/r/seq.tst"
    head -6 "$tmp/r/script.tst" >"$tmp/r/plain.tst"
    # The script named in an included file, by a variable that only the
    # included file reads.
    printf '[general]\nserver=127.0.0.1\n[includes]\ninner.tst\n[home]\n$uri=/\n' >"$tmp/r/outer.tst"
    printf 'scriptfile=$gvar(js)\n' >"$tmp/r/inner.tst"
    touch "$tmp/r/E.JS" "$tmp/r/x.perl"
    printf '[general]\nserver=127.0.0.1\nport=1\ntimeout=0\n[home]\n$uri=/\n' >"$tmp/r/timeout.tst"
    expect_rows "$tmp/r" <<'ROWS'
2	dulp: script 'nosuch.js': cannot open it (No such file or directory)	script.tst -script=nosuch.js
2	dulp: script 'E.JS': its name picks no engine (it must contain .js, .pl or .vbs)	script.tst -script=E.JS
2	dulp: script 'x.perl': its name picks no engine (it must contain .js, .pl or .vbs)	script.tst -script=x.perl
2	dulp: script '$inline': its name picks no engine (it must contain .js, .pl or .vbs)	script.tst -script=$inline
2	dulp: script '$inline.js': the test has no [script] section	--set scriptfile=$inline.js plain.tst
2	dulp: script 'gone.js': cannot open it (No such file or directory)	outer.tst -js=gone.js
2	seq.tst:10: page 'catalgo' in [testseq] is not defined	seq.tst
2	timeout.tst:4: timeout must be at least 1 s	timeout.tst
2	dulp: --set must come before the test file: dulp --set clients=2 seq.tst	seq.tst --set clients=2
2	dulp: -port 8080: a variable is given as -port=8080	seq.tst -port 8080
2	dulp: -port: a variable is given as -port=VALUE	seq.tst -port
2	dulp: --set clinets=2: unknown option 'clinets'	--set clinets=2 plain.tst
2	dulp: port=8080: a variable is given as -port=8080, an option as --set port=8080 before the test file	seq.tst port=8080
2	dulp: 'plain.tst': dulp runs one test file; the arguments after it are -NAME=VALUE	seq.tst -a=1 plain.tst
2	dulp: '/r/plain.tst': dulp runs one test file; the arguments after it are -NAME=VALUE	seq.tst /r/plain.tst
2	dulp: unknown option -x: dulp's options are --set, --help and --version; -NAME=VALUE goes after the test file	-x seq.tst
2	dulp: unknown option -set: did you mean --set?	-set clients=2 seq.tst
2	dulp: unknown option -version: did you mean --version?	-version
2	dulp: -port=8080: a variable goes after the test file: dulp TESTFILE -port=8080	-port=8080 seq.tst
ROWS
    ;;
  warnings)
    # Slips that change a test silently are named once, and the run goes on:
    # status <TAB> a line that stderr holds exactly once <TAB> arguments.
    start_nginx
    mkdir "$tmp/w"
    cat >"$tmp/w/slips.tst" <<TST
[general]
server=127.0.0.1
port=$port
delaystart=0
[home]
\$uri=/index.html
\$urll=/catalog.html
\$delay=1s
[upload]
file=\$File(missing.txt)
[testseq]
home(\$delay=2x)
TST
    printf '[general]\nserver=127.0.0.1\nport=%s\nclients=2\ndelaystart=2100\n[home]\n$uri=/index.html\n' \
      "$port" >"$tmp/w/stagger.tst"
    # A misspelt section line begins a page, whose lines become parameters.
    printf '[general]\nserver=127.0.0.1\nport=%s\n[home]\n[testsequence]\nhome\n' "$port" >"$tmp/w/typo.tst"
    while IFS=$'\t' read -r want line arguments; do
      read -ra argv <<<"$arguments"
      status=0
      (cd "$tmp/w" && timeout 60 "$dulp" "${argv[@]}" >out 2>err) || status=$?
      [ "$status" -eq "$want" ] || { cat "$tmp/w/err" >&2; fail "dulp $arguments: exit $status"; }
      expect_count "$tmp/w/err" "$line" 1
      [ "$(grep -cxF -- "$line" "$tmp/w/err")" -eq 1 ] || fail "not a line of its own: $line"
    done <<'ROWS'
0	slips.tst:7: warning: '$urll' is no page key; it is sent as a request parameter named '$urll'	slips.tst
0	slips.tst:8: warning: $delay value '1s' is not a number or a range such as 500-1500; the think time is 1 ms	slips.tst
0	slips.tst:10: warning: $File(missing.txt): cannot open it (No such file or directory); its part would be sent empty	slips.tst
0	slips.tst:12: warning: $delay value '2x' is not a number or a range such as 500-1500; the think time is 2 ms	slips.tst
0	dulp: -clients is not read by the test (no $gvar(clients)); to set the option, use --set clients=VALUE	slips.tst -clients=10
0	dulp: -who is not read by the test (no $gvar(who))	slips.tst -who=me
0	dulp: -proxy is not read by the test (no $gvar(proxy)); to set the option, use --set proxy=VALUE	slips.tst -proxy=http://u:S3cret@127.0.0.1:1
0	Progress: starting users 1/2	stagger.tst
0	slips.tst:9: warning: page [upload] is named by no sequence, so it is never requested	slips.tst
0	typo.tst:5: warning: page [testsequence] is no section; its lines are settings and parameters of that page. Was the section [testseq] meant?	typo.tst
ROWS
    # A variable's value may be a password: no line shows it.
    (cd "$tmp/w" && timeout 60 "$dulp" slips.tst -proxypass=S3cret -clients=S3cret >out 2>err) ||
      fail "a run with unread variables failed: $(cat "$tmp/w/err")"
    expect_count "$tmp/w/err" "dulp: -proxypass is not read by the test (no \$gvar(proxypass))" 1
    expect_not_in "$tmp/w/err" "S3cret"
    ;;
  scriptmode)
    # Script mode shows what went wrong as the sequences do: the first
    # failure of each kind once, the pages that succeeded in the progress,
    # and each distinct script error once with the number of users; a script
    # error fails the run, and a script that cannot be parsed is a test that
    # cannot start, in every language. A page the test does not define is
    # named once.
    start_nginx
    closed=$(nginx_free_port)
    printf '[general]\nserver=127.0.0.1\nport=$gvar(port)\nclients=5\ndelaystart=0\nscriptfile=$gvar(script)\n[home]\n$uri=/index.html\n[missing]\n$uri=/missing.html\n' \
      >"$tmp/scripted.tst"
    printf 'dulp.Request("home");\ndulp.Request("missing");\ndulp.Request("missing");\ndulp.Request("itme");\ndulp.Request("itme");\n' >"$tmp/pages.js"
    printf 'dulp.Request("home");\nvar = ;\n' >"$tmp/syntax.js"
    printf 'dulp.Request "home"\nIf Then\n' >"$tmp/syntax.vbs"
    printf '$dulp->Request("home");\nmy $a = ;\n' >"$tmp/syntax.pl"
    printf 'dulp.Request("home");\nnoSuchFunction();\n' >"$tmp/late.js"
    run_script() {  # SCRIPT PORT
      status=0
      (cd "$tmp" && timeout 120 "$dulp" scripted.tst -script="$1" -port="$2" >out 2>err) ||
        status=$?
    }
    run_script pages.js "$port"
    expect_status 1
    expect_count "$tmp/err" "dulp: page 'missing': HTTP status 404" 1
    expect_count "$tmp/err" "dulp: page " 1
    expect_count "$tmp/err" "dulp: script asked for page 'itme', which the test does not define" 1
    grep -qE '^Progress: 5 pages' "$tmp/err" || { cat "$tmp/err" >&2; fail "progress of 5 pages"; }
    expect_in "$tmp/err" "dulp: 15 pages run, 10 failed"
    expect_not_in "$tmp/err" "no page was done"
    # Every request fails: no page is done, all 15 are counted as failed.
    run_script pages.js "$closed"
    expect_status 1
    expect_count "$tmp/err" "dulp: page 'home': cannot connect to 127.0.0.1:$closed (connection refused)" 1
    expect_count "$tmp/err" "dulp: page " 1
    grep -qE '^Progress: 0 pages' "$tmp/err" || { cat "$tmp/err" >&2; fail "progress of 0 pages"; }
    expect_not_in "$tmp/err" "Progress: 15 pages"
    expect_in "$tmp/err" "dulp: 15 pages run, 15 failed"
    expect_not_in "$tmp/err" "no page was done"
    while IFS='|' read -r script says; do
      run_script "$script" "$port" </dev/null
      expect_status 2
      expect_count "$tmp/err" "Script Error" 1
      grep -qE "^dulp: $script: Script Error: \\([0-9]+,[0-9]+\\): $says.* \\(5 users\\)\$" "$tmp/err" ||
        { cat "$tmp/err" >&2; fail "no Script Error line for 5 users of $script"; }
      expect_count "$tmp/err" "dulp: the script cannot be parsed" 1
      expect_not_in "$tmp/err" "no page was done"
    done <<'ROWS'
syntax.js|SyntaxError: .+
syntax.vbs|.+
syntax.pl|syntax error, at EOF
ROWS
    run_script late.js "$port"
    expect_status 1
    expect_count "$tmp/err" "Script Error" 1
    grep -qE '^dulp: late\.js: Script Error: \([0-9]+,[0-9]+\): .+ \(5 users\)$' "$tmp/err" ||
      { cat "$tmp/err" >&2; fail "no Script Error line for 5 users"; }
    expect_not_in "$tmp/err" "dulp: page "
    ;;
  maxtimecounts)
    # A maxtime stop finds a page of nearly every user under way: it is
    # answered within its grace and counts as any page, so the tally, the
    # report and the results file agree on the pages made and failed, run
    # after run.
    mkdir -p "$tmp/results"
    start_nginx
    printf '[general]\nserver=127.0.0.1\nport=%s\nclients=100\nrequests=20000\nmaxtime=2\ndelaystart=0\nkeepalive=1\nreportdir=%s\n[home]\n$uri=/index.html\n' \
      "$port" "$tmp/results" >"$tmp/counted.tst"
    for run in 1 2 3 4 5; do
      run_and_count "run $run" "$tmp/counted.tst"
      expect_status 0
    done
    # The limit passes while the users are started an hour apart: the start
    # ends there, the users never started make no page, and the counts agree.
    printf '[general]\nserver=127.0.0.1\nport=%s\nclients=20\nrequests=20000\nmaxtime=1\ndelaystart=3600000\nreportdir=%s\n[home]\n$uri=/index.html\n' \
      "$port" "$tmp/results" >"$tmp/staggered.tst"
    run_and_count "staggered start" "$tmp/staggered.tst"
    expect_status 0
    [ "${tally% *}" -gt 0 ] || fail "staggered start: no page made"
    # Every page is held 5 s, past the stop at 2 s but within the grace the
    # pages already sent get: each user's page counts, and no new one
    # starts after the stop.
    /usr/bin/python3 -c 'import json, sys
json.dump({"connections": [[{"recvuntil": "\r\n\r\n"}, {"sleep": 5000},
                            {"send": "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}]]}, sys.stdout)' \
      >"$tmp/held.json"
    start_peer tcp "$tmp/held.json"
    printf '[general]\nserver=127.0.0.1\nport=%s\nclients=2\nrequests=100\nmaxtime=1\nreportdir=%s\n[home]\n$uri=/index.html\n' \
      "$port" "$tmp/results" >"$tmp/held.tst"
    run_and_count "held pages" "$tmp/held.tst"
    expect_status 0
    [ "$tally" = "2 0" ] || fail "held pages: tally '$tally'"
    expect_in "$tmp/out" "Total pages made:	2"
    ;;
  maxtimegrace)
    # At maxtime no new page starts, and the pages already sent get a grace
    # to be answered. A healthy nginx answers them: nothing fails. With its
    # workers frozen (SIGSTOP) once pages have been served, every user's
    # page waits: it fails at the end of the grace, with its reason, long
    # before the 120 s time-out, and the run fails. Both runs count the same
    # in the tally, the report, the status codes and the results file.
    mkdir -p "$tmp/results"
    start_nginx "access_log $tmp/logs/access.log;"
    printf '[general]\nserver=127.0.0.1\nport=%s\nclients=10\nrequests=100000\nmaxtime=%s\nreportdir=%s\n[home]\n$uri=/index.html\n' \
      "$port" 2 "$tmp/results" >"$tmp/healthy.tst"
    run_and_count "healthy" "$tmp/healthy.tst"
    expect_status 0
    [ "${tally% *}" -gt 0 ] && [ "${tally#* }" = 0 ] || fail "healthy: tally '$tally'"
    expect_not_in "$tmp/err" "after the run's time was up"
    expect_not_in "$tmp/err" "cut by the stop"
    # Frozen once 200 more requests have reached the log, well before
    # maxtime; the workers go on at the end, however the case ends.
    sed 's/^maxtime=2$/maxtime=8/' "$tmp/healthy.tst" >"$tmp/frozen.tst"
    : >"$tmp/logs/access.log"
    thaw() { for worker in $(pgrep -P "$NGINX_PID"); do kill -CONT "$worker" 2>/dev/null; done; }
    trap 'thaw; stop_at_exit_now' EXIT
    (
      wait_for 60 eval '[ "$(wc -l <"$tmp/logs/access.log")" -ge 200 ]' || exit 0
      for worker in $(pgrep -P "$NGINX_PID"); do kill -STOP "$worker"; done
      date +%s >"$tmp/frozen_at"
    ) &
    started=$(date +%s)
    run_and_count "frozen" "$tmp/frozen.tst"
    took=$(($(date +%s) - started))
    thaw
    expect_status 1
    [ -s "$tmp/frozen_at" ] && [ "$(($(cat "$tmp/frozen_at") - started))" -lt 8 ] ||
      fail "nginx was not frozen before maxtime"
    expect_in "$tmp/err" "dulp: page 'home': no answer within 5 s after the run's time was up"
    expect_in "$tmp/err" "10 failed (Net 10, HTTP 0)"
    expect_in "$tmp/out" "Net: 10"
    expect_not_in "$tmp/err" "cut by the stop"
    # maxtime 8 (the limit passes at 9 s), the grace of 5 s, and slack for a
    # loaded machine; the time-out would take 120 s.
    [ "$took" -lt 60 ] || fail "the frozen run took $took s"
    # Ctrl-C stops at once: the pages waiting on the frozen workers are cut
    # and count nowhere, and the tally and the report say how many, with
    # the longest wait. Two progress lines after the freeze, 2 s apart, the
    # users have waited at least 2 s.
    sed '/^maxtime=/d' "$tmp/healthy.tst" >"$tmp/ctrlc.tst"
    : >"$tmp/logs/access.log"
    "$dulp" "$tmp/ctrlc.tst" >"$tmp/out" 2>"$tmp/err" &
    pid=$!
    wait_for 60 eval '[ "$(wc -l <"$tmp/logs/access.log")" -ge 200 ]' || { kill -9 "$pid"; fail "no pages served"; }
    for worker in $(pgrep -P "$NGINX_PID"); do kill -STOP "$worker"; done
    progress=$(grep -c "^Progress:" "$tmp/err")
    wait_for 60 eval '[ "$(grep -c "^Progress:" "$tmp/err")" -ge $((progress + 2)) ]' || { kill -9 "$pid"; fail "no progress"; }
    kill -INT "$pid"
    wait_for 60 eval '! kill -0 "$pid" 2>/dev/null' || { kill -9 "$pid"; fail "dulp still ran 60 s after Ctrl-C"; }
    status=0
    wait "$pid" || status=$?
    thaw
    expect_status 1
    expect_in "$tmp/err" "failed (Net 0, HTTP 0); 10 pages cut by the stop, counted nowhere (the longest had waited "
    expect_in "$tmp/out" "Pages cut:	10"
    longest=$(sed -n 's/^Longest wait (ms):\t\([0-9]*\)$/\1/p' "$tmp/out")
    [ "${longest:-0}" -ge 2000 ] || fail "the longest wait: '$longest' ms"
    expect_in "$tmp/err" "the longest had waited $(awk -v ms="$longest" 'BEGIN { printf "%.1f", ms / 1000 }') s)"
    expect_not_in "$tmp/err" "after the run's time was up"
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
  stop)
    # A stop ends the run within a bound (generous: the goal is a few
    # seconds, bench/stop_times.sh measures it), with the report and exit 1:
    # Ctrl-C during a loop of requests, scripts blocked for an hour in calls
    # nothing interrupts, and a server that sends one byte a second.
    start_nginx
    write_script_test() {  # FILE EXT USERS EXTRA SCRIPT
      printf '[general]\nserver=127.0.0.1\nport=%s\nclients=%s\nscriptfile=$inline.%s\n%b[home]\n$uri=/index.html\n[script]\n%s\n[/script]\n' \
        "$port" "$3" "$2" "$4" "$5" >"$1"
    }
    # Runs dulp in the background; after its first progress line of pages, CMD stops
    # it (a signal; ":" when maxtime does). Leaves $status and the seconds
    # from the stop to dulp's end in $took.
    run_and_stop() {  # STOP TESTFILE
      # Emptied first: the progress waited for is this run's, not the last one's.
      : >"$tmp/err"
      "$dulp" "$2" >"$tmp/out" 2>"$tmp/err" &
      local pid=$! start end
      # Every user has started once the progress counts pages (a run that
      # maxtime ends may end before its first such line).
      wait_for 60 eval 'grep -q "^Progress: [0-9]* pages" "$tmp/err" || ! kill -0 "$pid" 2>/dev/null' || true
      start=$(date +%s%N)
      [ "$1" = ":" ] || kill "-$1" "$pid"
      for _ in $(seq 1 600); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; fail "dulp did not end after the stop"; }
      end=$(date +%s%N)
      status=0
      wait "$pid" || status=$?
      took=$(( (end - start) / 1000000000 ))
      [ "$took" -lt 30 ] || fail "dulp ended $took s after the stop"
    }
    write_script_test "$tmp/loop.tst" js 20 "" 'while (true) { dulp.Request("home"); }'
    run_and_stop INT "$tmp/loop.tst"
    expect_status 1
    expect_in "$tmp/out" "--- Client 0 ---"
    expect_users "$tmp/err" "The script was stopped because the run was aborting." 20
    # Blocked for an hour: the users are left behind and dulp ends all the same.
    write_script_test "$tmp/select.tst" pl 3 "maxtime=1\n" \
      '$dulp->Request("home"); select(undef, undef, undef, 3600);'
    run_and_stop : "$tmp/select.tst"
    expect_status 1
    expect_in "$tmp/out" "--- Client 0 ---"
    for user in 1 2 3; do expect_count "$tmp/err" "dulp: user $user did not stop" 1; done
    # A child the script waits for an hour ends with the stop.
    write_script_test "$tmp/system.tst" pl 3 "" \
      "\$dulp->Request(\"home\"); system('sh', '-c', 'echo \$\$ >> $tmp/children; exec sleep 3600'); \$dulp->Request(\"home\");"
    run_and_stop TERM "$tmp/system.tst"
    expect_status 1
    expect_users "$tmp/err" "The script was stopped because the run was aborting." 3
    expect_not_in "$tmp/err" "did not stop"
    [ "$(wc -l <"$tmp/children")" -eq 3 ] || fail "children: $(cat "$tmp/children")"
    while read -r child; do
      ! kill -0 "$child" 2>/dev/null || fail "the child $child still runs"
    done <"$tmp/children"
    # A server that sends one byte a second holds every request: maxtime
    # closes the connections.
    /usr/bin/python3 -c 'import json, sys
answer = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + "x" * 100
json.dump({"connections": [[{"recvuntil": "\r\n\r\n"}, {"sendsplit": list(answer), "gap": 1000}]]},
          sys.stdout)' >"$tmp/slow.json"
    start_peer tcp "$tmp/slow.json"
    printf '[general]\nserver=127.0.0.1\nport=%s\nclients=5\nrequests=1000\nmaxtime=2\n[home]\n$uri=/index.html\n' \
      "$port" >"$tmp/slow.tst"
    run_and_stop : "$tmp/slow.tst"
    expect_status 1
    expect_in "$tmp/out" "--- Basic statistics ---"
    ;;
  folders)
    # The folders of the results file and of the logs are checked before the
    # run: a missing one, or one that is no folder, is refused with exit 2
    # and one line that names the option and the folder (the absolute path
    # of a relative one), before anything runs.
    start_nginx
    mkdir "$tmp/f"
    touch "$tmp/f/afile"
    printf '[general]\nserver=127.0.0.1\nport=%s\nclients=1\nrequests=2\nreportdir=$gvar(dir)\nlog=$gvar(log,0)\nlogdir=$gvar(logs)\n[home]\n$uri=/index.html\n' \
      "$port" >"$tmp/f/out.tst"
    expect_rows "$tmp/f" <<ROWS
2	dulp: reportdir '$tmp/f/nosuch': no such folder	out.tst -dir=nosuch
2	dulp: reportdir '$tmp/f/nosuch': no such folder	out.tst -dir=$tmp/f/nosuch\\
2	dulp: reportdir '$tmp/f/nosuch': no such folder	--set reportdir=nosuch out.tst -dir=.
2	dulp: reportdir '$tmp/f/afile': not a folder	out.tst -dir=afile
2	dulp: logdir '$tmp/f/nologs': no such folder	out.tst -log=1 -logs=nologs
2	dulp: logdir '$tmp/f/nologs': no such folder	--set log=2 out.tst -logs=nologs
ROWS
    # Without log, logdir is not looked at.
    (cd "$tmp/f" && timeout 60 "$dulp" out.tst -logs=nologs >out 2>err) ||
      fail "a run without log refused its logdir: $(cat "$tmp/f/err")"
    # Relative folders are taken against the folder dulp started in, once,
    # before the run: the users' logs and the results file land there.
    mkdir "$tmp/f/results" "$tmp/f/logs"
    cat >"$tmp/f/moving.tst" <<TST
[general]
server=127.0.0.1
port=$port
clients=2
projectname=moving
reportdir=\$gvar(dir)
log=1
logdir=logs
scriptfile=\$inline.pl
[home]
\$uri=/index.html
[script]
\$dulp->Request("home");
rmdir("$tmp/f/gone");
[/script]
TST
    run_in_f() { status=0; (cd "$tmp/f" && timeout 120 "$dulp" "$@" >out 2>err) || status=$?; }
    run_in_f moving.tst -dir=results
    [ "$status" -eq 0 ] || fail "moving.tst: exit $status: $(cat "$tmp/f/err")"
    [ -f "$tmp/f/results/moving-127.0.0.1-2x1.xls" ] || { ls -lR "$tmp/f" >&2; fail "no results file in results/"; }
    [ -f "$tmp/f/logs/moving-2x1-user1.log" ] && [ -f "$tmp/f/logs/moving-2x1-user2.log" ] ||
      { ls -lR "$tmp/f" >&2; fail "the logs are not in logs/"; }
    # A results file that still fails at the end (its folder went during the
    # run): dulp says so and exits 1.
    mkdir "$tmp/f/gone"
    run_in_f moving.tst -dir=gone
    [ "$status" -eq 1 ] || fail "gone: exit $status, expected 1: $(cat "$tmp/f/err")"
    expect_count "$tmp/f/err" "dulp: Failed to open results file: $tmp/f/gone/moving-127.0.0.1-2x1.xls (No such file or directory)!" 1
    expect_count "$tmp/f/err" "dulp: the results file was not written" 1
    # The report of a run whose results file failed does not say it was saved.
    printf '[general]\nserver=127.0.0.1\nport=%s\nclients=2\nrequests=100000\nreportdir=gone\n[home]\n$uri=/index.html\n$delay=20\n' \
      "$port" >"$tmp/f/long.tst"
    mkdir "$tmp/f/gone"
    # Streams of their own: the progress waited for is this run's.
    (cd "$tmp/f" && exec "$dulp" long.tst >long.out 2>long.err) &
    pid=$!
    wait_for 60 grep -q "Progress:" "$tmp/f/long.err" || { kill -9 "$pid"; fail "no progress line"; }
    rmdir "$tmp/f/gone"
    kill -INT "$pid"
    wait_for 60 eval '! kill -0 "$pid" 2>/dev/null' || { kill -9 "$pid"; fail "dulp still ran 60 s after Ctrl-C"; }
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 1 ] || fail "long.tst: exit $status: $(cat "$tmp/f/long.err")"
    expect_in "$tmp/f/long.out" "--- Basic statistics ---"
    expect_not_in "$tmp/f/long.out" "saved to"
    expect_count "$tmp/f/long.err" "dulp: the results file was not written" 1
    ;;
  setoptions)
    # --set acts as a [general] line read after the test: the pages that
    # take the option from [general] go where it says, a page with its own
    # line keeps it. Each response names its connection (nginx's worker and
    # its number there), which the user's log keeps: with keepalive one
    # connection serves all the user's requests.
    start_nginx '    add_header X-Connection $pid-$connection always;'
    mkdir "$tmp/logs"
    cat >"$tmp/set.tst" <<'TST'
[general]
server=no-such-host.invalid
port=1
keepalive=0
uri=/missing.html
clients=1
requests=3
delaystart=0
log=1
[home]
[catalog]
$uri=/catalog.html
TST
    run_dulp --set server=127.0.0.1 --set port="$port" --set uri=/index.html --set keepalive=1 \
      --set logdir="$tmp/logs" "$tmp/set.tst"
    expect_status 0
    expect_in "$tmp/err" "dulp: 6 pages run, 0 failed (Net 0, HTTP 0)"
    log=$(cat "$tmp/logs"/*-user1.log)
    [ "$(grep -c '^GET /index.html HTTP' <<<"$log")" -eq 3 ] &&
      [ "$(grep -c '^GET /catalog.html HTTP' <<<"$log")" -eq 3 ] ||
      { echo "$log" >&2; fail "the pages did not take --set uri, or the own one"; }
    connections=$(grep -i '^X-Connection:' <<<"$log" | sort -u | wc -l)
    [ "$connections" -eq 1 ] || fail "keepalive: $connections connections for 6 requests"
    # The test's own keepalive=0, for comparison: a connection a request.
    rm -f "$tmp/logs"/*
    run_dulp --set server=127.0.0.1 --set port="$port" --set uri=/index.html \
      --set logdir="$tmp/logs" "$tmp/set.tst"
    expect_status 0
    connections=$(grep -i '^X-Connection:' "$tmp/logs"/*-user1.log | sort -u | wc -l)
    [ "$connections" -eq 6 ] || fail "keepalive=0: $connections connections for 6 requests"
    ;;
  largerun)
    # Large timings are named with their size, and with the option that
    # avoids them, before they are made: here 4 GB that the address-space
    # limit refuses at once. Under the sanitizers, whose allocators cannot
    # meet such a limit, the engine's own tests cover the line.
    [ "${DULP_SANITIZED:-0}" = 1 ] && { echo "skipped under the sanitizers"; exit 77; }
    printf '[general]\nserver=127.0.0.1\nport=1\nrequests=1000000000\n[home]\n$uri=/\n' >"$tmp/large.tst"
    status=0
    (ulimit -v 1048576 && exec timeout 120 "$dulp" "$tmp/large.tst" >"$tmp/out" 2>"$tmp/err") || status=$?
    expect_status 1
    expect_text "$tmp/err" "$(printf 'dulp: The run data take 3814 MiB; nodetails=1 keeps them small.\ndulp: Error: not enough memory for the run data!\n')"
    run_dulp --set nodetails=1 --set requests=1 "$tmp/large.tst"
    expect_not_in "$tmp/err" "The run data take"
    # Past what 64 bits hold, the size still comes first and exact, before
    # the refusal, and no tally of 2^31 users that never ran follows.
    status=0
    (ulimit -v 1048576 && exec timeout 120 "$dulp" --set clients=2147483647 --set requests=2147483647 \
      "$tmp/large.tst" >"$tmp/out" 2>"$tmp/err") || status=$?
    expect_status 1
    expect_text "$tmp/err" "$(printf 'dulp: The run data take 17592186044415 MiB; nodetails=1 keeps them small.\ndulp: Error: not enough memory for the run data!\n')"
    ;;
  scriptoutput)
    # A script cannot reach dulp's own output: closing or sharing its
    # descriptors is refused with a script error, and what the script's
    # commands and its untied STDOUT write goes to the user's log (log on)
    # or nowhere; the report and the tally are whole.
    start_nginx
    mkdir -p "$tmp/logs"
    while IFS='~' read -r name code error; do
      printf '[general]\nserver=127.0.0.1\nport=%s\nclients=3\nscriptfile=$inline.pl\nlog=1\nlogdir=%s\n[home]\n$uri=/index.html\n[script]\n$dulp->Request("home");\n%s\n$dulp->Request("home");\n[/script]\n' \
        "$port" "$tmp/logs" "$code" >"$tmp/$name.tst"
      rm -f "$tmp/logs"/*
      run_dulp "$tmp/$name.tst"
      expect_count "$tmp/out" "--- Client " 3
      expect_in "$tmp/err" "pages run, 0 failed"
      expect_not_in "$tmp/out" "WRITTEN"
      expect_not_in "$tmp/err" "WRITTEN"
      if [ "$error" = - ]; then
        expect_status 0
        expect_count "$tmp/out" $'home\t' 6
        [ "$(cat "$tmp/logs"/*.log | grep -c WRITTEN)" -eq 3 ] || fail "$name: the users' logs lack the output"
      else
        expect_status 1
        expect_users "$tmp/err" "Script Error: (2,0): $error" 3
        expect_count "$tmp/out" $'home\t' 3
      fi
    done <<'TABLE'
closed~require POSIX; POSIX::close(1); POSIX::close(2);~descriptor 1 is not the script's
closedprivate~require POSIX; POSIX::close($_) for 3 .. 64;~descriptor 3 is not the script's
fdopen~open(my $o, ">&=", 1) or die; print $o "WRITTEN\n";~descriptor 1 is not the script's
dup~open(my $o, ">&2") or die; print $o "WRITTEN\n";~descriptor 2 is not the script's
echo~system("echo WRITTEN");~-
echoerror~system("echo WRITTEN >&2");~-
backticks~my $x = `echo WRITTEN >&2`;~-
untied~untie *STDOUT; print STDOUT "NOT WRITTEN\n"; print "NOT WRITTEN\n"; system("echo WRITTEN");~-
bypath~open(my $o, ">", "/proc/self/fd/1") or die; print $o "NOT WRITTEN\n"; close $o; system("echo WRITTEN");~-
TABLE
    ;;
  children)
    # Every process a script starts ends with dulp: after a stop, and after
    # a second Ctrl-C, also one that ignores SIGTERM and one in the
    # background. Each sleep's seconds are this test's own.
    start_nginx
    tag=$$
    sleeps_left() { pgrep -f "^sleep 36[0-9][0-9]\\.$tag\$"; }
    children_test() {  # FILE
      printf '[general]\nserver=127.0.0.1\nport=%s\nclients=2\nscriptfile=$inline.pl\n[home]\n$uri=/index.html\n[script]\n%s\n[/script]\n' \
        "$port" "\$dulp->Request('home'); my \$n = \$dulp->GetOpt('clid'); system(\"sleep 362\$n.$tag &\"); my \$out = \`sleep 363\$n.$tag >/dev/null 2>&1 &\`; system(qq{sh -c \"trap '' TERM; sleep 364\$n.$tag\"; true});" \
        >"$1"
    }
    children_test "$tmp/children.tst"
    for ctrlc in 1 2; do
      "$dulp" "$tmp/children.tst" >"$tmp/out" 2>"$tmp/err" &
      pid=$!
      # Until every user's three sleeps run.
      wait_for 60 eval '[ "$(sleeps_left | wc -l)" -ge 6 ]' || { kill -9 "$pid"; kill_sleeps; fail "the sleeps did not start"; }
      kill -INT "$pid"
      [ "$ctrlc" = 1 ] || { wait_for 10 grep -q "stopping the run" "$tmp/err"; kill -INT "$pid"; }
      if ! wait_for 60 eval '! kill -0 "$pid" 2>/dev/null'; then
        kill -9 "$pid"; kill_sleeps; fail "dulp still ran 60 s after Ctrl-C"
      fi
      status=0
      wait "$pid" || status=$?
      expect_status $((ctrlc == 1 ? 1 : 130))
      wait_for 10 eval '[ -z "$(sleeps_left)" ]' || { left=$(sleeps_left); ps -o pid,ppid,pgid,stat,args -p "$(echo $left | tr " " ,)" >&2; kill_sleeps; fail "after $ctrlc Ctrl-C, left: $left"; }
    done
    ;;
  hangup)
    # A closed terminal (SIGHUP) and Ctrl-\ (SIGQUIT) are taken as SIGTERM:
    # the run stops, the report and the results file are written, the
    # scripts' children end, exit 1. A second SIGQUIT quits at once with
    # 131, and the children end all the same.
    start_nginx
    mkdir -p "$tmp/results"
    tag=$$
    sleeps_left() { pgrep -f "^sleep 365[0-9]\\.$tag\$"; }
    printf '[general]\nserver=127.0.0.1\nport=%s\nclients=2\nreportdir=%s\nscriptfile=$inline.pl\n[home]\n$uri=/index.html\n[script]\n%s\n[/script]\n' \
      "$port" "$tmp/results" "\$dulp->Request('home'); my \$n = \$dulp->GetOpt('clid'); system('sleep', \"365\$n.$tag\");" \
      >"$tmp/hangup.tst"
    for stop in HUP QUIT QUIT-QUIT; do
      rm -f "$tmp/results"/*
      "$dulp" "$tmp/hangup.tst" >"$tmp/out" 2>"$tmp/err" &
      pid=$!
      wait_for 60 eval '[ "$(sleeps_left | wc -l)" -ge 2 ]' || { kill -9 "$pid"; kill_sleeps; fail "the sleeps did not start"; }
      kill -"${stop%%-*}" "$pid"
      if [ "$stop" = QUIT-QUIT ]; then
        wait_for 10 grep -q "stopping the run" "$tmp/err"
        kill -QUIT "$pid"
      fi
      if ! wait_for 60 eval '! kill -0 "$pid" 2>/dev/null'; then
        kill -9 "$pid"; kill_sleeps; fail "dulp still ran 60 s after SIG$stop"
      fi
      status=0
      wait "$pid" || status=$?
      expect_in "$tmp/err" "dulp: stopping the run"
      wait_for 10 eval '[ -z "$(sleeps_left)" ]' || { left=$(sleeps_left); kill_sleeps; fail "after SIG$stop, left: $left"; }
      if [ "$stop" = QUIT-QUIT ]; then
        expect_status 131
        continue
      fi
      expect_status 1
      expect_in "$tmp/out" "--- Client 0 ---"
      expect_in "$tmp/err" "dulp: 2 pages run, 0 failed"
      expect_in "$tmp/err" "dulp: the run was stopped before its end"
      expect_in "$(ls "$tmp/results"/*.xls)" "--- Client 0 ---"
    done
    ;;
  quitreport)
    # A second Ctrl-C while the results file is written quits at once, and
    # the report made by then is on stdout: the results file is a named
    # pipe that a reader opens and then holds, so that dulp waits in its
    # write.
    start_nginx
    mkdir -p "$tmp/results"
    mkfifo "$tmp/results/held.xls"
    printf '[general]\nserver=127.0.0.1\nport=%s\nclients=10\nrequests=600\nreportdir=%s\noutfile=held.xls\n[home]\n$uri=/index.html\n' \
      "$port" "$tmp/results" >"$tmp/held.tst"
    "$dulp" "$tmp/held.tst" >"$tmp/out" 2>"$tmp/err" &
    pid=$!
    # The reader takes a first piece of the file and then reads no more;
    # the timings table (6,000 rows of 17 bytes or more) is larger than a
    # pipe holds (64 KiB).
    /usr/bin/python3 -c 'import signal, sys, time
signal.alarm(120)
held = open(sys.argv[1], "rb")
held.read(100)
open(sys.argv[2], "w").write("ready")
time.sleep(120)' "$tmp/results/held.xls" "$tmp/ready" &
    reader=$!
    stop_at_exit "$reader"
    wait_for 120 test -s "$tmp/ready" || { kill -9 "$pid"; fail "dulp did not write the results file"; }
    kill -INT "$pid"
    if ! wait_for 60 eval '! kill -0 "$pid" 2>/dev/null'; then
      kill -9 "$pid"; fail "dulp still ran 60 s after Ctrl-C"
    fi
    status=0
    wait "$pid" || status=$?
    kill "$reader" 2>/dev/null
    expect_status 130
    expect_in "$tmp/out" "--- Basic statistics ---"
    expect_in "$tmp/out" "Total pages made:	6000"
    ;;
  lostreport)
    # A report that cannot be written whole is named, with exit 1: stdout a
    # full device, closed, or a pipe whose reader has gone (without dying
    # of SIGPIPE).
    start_nginx
    write_one_page_test "$tmp/small.tst" 127.0.0.1 "$port" /index.html
    # name <TAB> how stdout is given <TAB> why the write fails
    while IFS=$'\t' read -r name how why; do
      status=0
      case "$how" in
        full) timeout 120 "$dulp" "$tmp/small.tst" >/dev/full 2>"$tmp/err" || status=$? ;;
        closed) timeout 120 "$dulp" "$tmp/small.tst" >&- 2>"$tmp/err" || status=$? ;;
        gone)
          /usr/bin/python3 -c 'import os, signal, sys
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
read, write = os.pipe()
os.close(read)
os.dup2(write, 1)
os.execv(sys.argv[1], sys.argv[1:])' "$(command -v timeout)" 120 "$dulp" "$tmp/small.tst" 2>"$tmp/err" || status=$?
          ;;
      esac
      [ "$status" -eq 1 ] || { cat "$tmp/err" >&2; fail "$name: exit status $status, expected 1"; }
      expect_count "$tmp/err" "dulp: the report could not be written: $why" 1
      expect_in "$tmp/err" "dulp: 12 pages run, 0 failed"
    done <<'TABLE'
a full device	full	No space left on device
a closed stdout	closed	Bad file descriptor
a pipe without reader	gone	Broken pipe
TABLE
    ;;
  fulldisk)
    # A full disk for the users' logs and for the results file: what is
    # lost is named and dulp exits 1; no cut results file stays behind as a
    # whole one. The disk is a 1 MiB tmpfs of the test's own.
    mkdir "$tmp/full"
    mount -t tmpfs -o size=1m tmpfs "$tmp/full" 2>"$tmp/mount.err" ||
      { echo "cannot mount a tmpfs ($(cat "$tmp/mount.err")): skipped"; exit 77; }
    at_exit umount "$tmp/full"
    start_nginx
    # 5 users log 300 pages of 1 kB each: far more than 1 MiB.
    printf '[general]\nserver=127.0.0.1\nport=%s\nprojectname=logs\nclients=5\nrequests=300\ndelaystart=0\nlog=1\nlogdir=%s\n[home]\n$uri=/index.html\n' \
      "$port" "$tmp/full" >"$tmp/logs.tst"
    run_dulp "$tmp/logs.tst"
    expect_status 1
    expect_in "$tmp/err" "dulp: 1500 pages run, 0 failed"
    grep -q "^dulp: user [1-5]: the log $tmp/full/logs-5x300-user[1-5].log could not be written whole (No space left on device)\$" "$tmp/err" ||
      { cat "$tmp/err" >&2; fail "no lost log named"; }
    for user in 1 2 3 4 5; do
      [ "$(grep -c "^dulp: user $user: the log " "$tmp/err")" -le 1 ] || fail "user $user's log named twice"
    done
    rm -f "$tmp/full"/*
    # The results file on the full disk: appendresult 0 writes a new file,
    # which is removed; 1 appends to an older one, which is cut back. The
    # timings table is larger than the page that holds the older file.
    printf 'an earlier run\r\n' >"$tmp/full/earlier.xls"
    dd if=/dev/zero of="$tmp/full/filler" bs=64k 2>/dev/null
    # appendresult <TAB> outfile <TAB> what the message says of the file
    while IFS=$'\t' read -r append outfile fate; do
      printf '[general]\nserver=127.0.0.1\nport=%s\nclients=2\nrequests=500\nreportdir=%s\noutfile=%s\nappendresult=%s\n[home]\n$uri=/index.html\n' \
        "$port" "$tmp/full" "$outfile" "$append" >"$tmp/results.tst"
      run_dulp "$tmp/results.tst"
      expect_status 1
      expect_in "$tmp/err" "dulp: Failed to write results file: $tmp/full/$outfile (No space left on device); $fate!"
      expect_in "$tmp/err" "dulp: the results file was not written"
      expect_in "$tmp/out" "--- Basic statistics ---"
      expect_not_in "$tmp/out" "saved to"
    done <<TABLE
0	new.xls	the incomplete file was removed
1	earlier.xls	the file was cut back to what it held before
TABLE
    [ ! -e "$tmp/full/new.xls" ] || fail "the cut results file stayed behind"
    [ "$(cat "$tmp/full/earlier.xls")" = $'an earlier run\r' ] || fail "earlier.xls: $(cat "$tmp/full/earlier.xls")"
    ;;
  checks)
    # Content checks over bodies that nginx serves from files written here. A
    # match that gives up fails its page with its own reason, named on stderr
    # and in the user's log; a NUL byte does not end the body the check reads.
    # Every page fails, and the counts agree. One match gives up: each costs
    # 10,000,000 steps, slow under the sanitizers; the unit tables hold the
    # other patterns that give up and the notice once a pattern.
    start_nginx
    mkdir -p "$tmp/results" "$tmp/logs"
    python3 -c 'import sys; sys.stdout.buffer.write(b"a" * 30 + b" Error")' >"$tmp/www/nested.txt"
    printf 'ok\000 Error: database down' >"$tmp/www/nul.txt"
    cat >"$tmp/checks.tst" <<TST
[general]
projectname=checks
server=127.0.0.1
port=$port
clients=1
requests=1
keepalive=1
timeout=60
log=2
logdir=$tmp/logs
reportdir=$tmp/results
[nested]
\$uri=/nested.txt
\$fail=/(a+)+b|Error/
[nul]
\$uri=/nul.txt
\$fail=/Error/
TST
    run_and_count checks "$tmp/checks.tst"
    expect_status 1
    [ "$tally" = "2 2" ] || fail "checks: tally '$tally', expected 2 pages run, 2 failed"
    expect_in "$tmp/err" "dulp: 2 pages run, 2 failed (Net 0, HTTP 0, Fail 2)"
    expect_count "$tmp/err" "dulp: the check /(a+)+b|Error/ gave up after 10000000 steps" 1
    expect_count "$tmp/err" "gave up" 2  # the notice and the first failure
    cat "$tmp/logs"/*.log >"$tmp/log.txt"
    expect_count "$tmp/log.txt" "the check /(a+)+b|Error/ gave up after 10000000 steps" 1
    ;;
  halving)
    # With nodetails=1 the page statistics that GetResults gives halve their
    # count and sum together until the sum fits 31 bits: 250 pages of 9 s
    # (2250 s in all) pass 2147 s. The tally, the report and the results file
    # still count every page that ran, as the server does, and the mean stays.
    mkdir -p "$tmp/results" "$tmp/capture"
    cat >"$tmp/slow.json" <<'JSON'
{"routes": {"/slow": [[{"sleep": 9000}, {"send": "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}]]}}
JSON
    peer_start "$source_dir" http "$tmp/slow.json" "$tmp/peer.out" --lifetime 200 \
      --capture "$tmp/capture" || fail "the http peer did not start: $(cat "$tmp/peer.out")"
    port=$peer_port
    printf '[general]\nserver=127.0.0.1\nport=%s\nclients=250\nrequests=1\nnodetails=1\n' "$port" >"$tmp/slow.tst"
    printf 'timeout=60\nreportdir=%s\n[slow]\n$uri=/slow\n' "$tmp/results" >>"$tmp/slow.tst"
    run_and_count "halving" "$tmp/slow.tst"
    expect_status 0
    expect_in "$tmp/err" "dulp: 250 pages run, 0 failed (Net 0, HTTP 0)"
    expect_in "$tmp/out" "Pages run:	250"
    requests=$(find "$tmp/capture" -name 'req*.bin' | wc -l)
    [ "$requests" -eq 250 ] || fail "the server received $requests requests, expected 250"
    awk -F'\t' '/^Avg / { found = 1; if ($2 < 9000) exit 1 } END { exit !found }' "$tmp/out" ||
      fail "the mean page time is below 9 s: $(grep '^Avg ' "$tmp/out")"
    ;;
  earlyanswer)
    # A server that refuses a long upload once its header block has come,
    # and closes with the body unread, resets the connection under the
    # send: each page gets the server's status, 413, and the tally, the
    # report, the status codes and the results file agree.
    head -c 16777216 /dev/zero | tr '\0' x >"$tmp/up.bin"
    printf '{"routes": {"/up": [[{"send": "HTTP/1.1 413 Request Entity Too Large\\r\\nContent-Length: 0\\r\\nConnection: close\\r\\n\\r\\n"}, {"close": true}]]}}\n' \
      >"$tmp/early.json"
    start_peer early "$tmp/early.json"
    mkdir -p "$tmp/results" "$tmp/logs"
    printf '[general]\nserver=127.0.0.1\nport=%s\nclients=1\nrequests=2\ntimeout=60\nlog=1\nlogdir=%s\nreportdir=%s\n[upload]\n$uri=/up\nf=$File(%s)\n' \
      "$port" "$tmp/logs" "$tmp/results" "$tmp/up.bin" >"$tmp/early.tst"
    run_and_count earlyanswer "$tmp/early.tst"
    expect_status 1
    [ "$tally" = "2 2" ] || fail "earlyanswer: tally '$tally', expected 2 pages run, 2 failed"
    expect_in "$tmp/err" "dulp: 2 pages run, 2 failed (Net 0, HTTP 2)"
    expect_count "$tmp/err" "dulp: page 'upload': HTTP status 413" 1
    expect_in "$tmp/out" "$(printf '413\t2')"
    cat "$tmp/logs"/*.log >"$tmp/log.txt"
    expect_count "$tmp/log.txt" "(the server answered before the request was sent whole)" 2
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
