# The run both budget tests make, sourced after scripts/example_test.sh: a
# test of ten users on the private nginx at $port that runs $script, under
# `ulimit -v $limit_kib` when that is set, and the checks of its end.
#   budget_setup SESSION [LIMIT_KIB]
#                                  $engine (the case), $limit_kib, the nginx
#                                  at $port (its session value SESSION-port)
#                                  and $tmp/results
#   budget_run NAME [COMMAND...]   writes $tmp/NAME.tst and runs dulp on it
#                                  through COMMAND (e.g. /usr/bin/time ...)
#   expect_out_of_memory PAGES     exit 1, one "Out of memory" line for each
#                                  position in $expected and no other script
#                                  error, and PAGES pages counted, none failed

budget_setup() {  # SESSION [LIMIT_KIB]
  engine=$case_name
  limit_kib=${2:-}
  port=$(nginx_free_port)
  example_nginx "$port" "$1-$port"
  mkdir -p "$tmp/results"
}

budget_run() {  # NAME [COMMAND...]
  local name=$1
  shift
  cat >"$tmp/$name.tst" <<TST
[general]
projectname=$name
server=127.0.0.1
port=$port
clients=10
requests=1
scriptfile=$script
delaystart=0
keepalive=1
timeout=10
reportdir=$tmp/results

[login]
\$uri=/login.html
TST
  status=0
  (
    # Under the limit dulp keeps the C library's heaps few, so that what the
    # limit bounds is what the users hold rather than what the threads reserve.
    [ -n "$limit_kib" ] && ulimit -v "$limit_kib"
    exec "$@" timeout 120 "$dulp" "$tmp/$name.tst"
  ) >"$tmp/out" 2>"$tmp/err" || status=$?
}

expect_out_of_memory() {  # PAGES
  local position
  # A script error fails the run.
  [ "$status" -eq 1 ] || { cat "$tmp/err" >&2; fail "exit status $status, expected 1"; }
  # dulp shows each distinct error once, with the users it stopped.
  for position in "${expected[@]}"; do
    expect_count "$tmp/err" "^dulp: $script: Script Error: \\($position\\): Out of memory \\(1 user\\)\$" 1
  done
  expect_count "$tmp/err" 'Script Error' "${#expected[@]}"
  expect_count "$tmp/out" $'^login\t[0-9]' "$1"
  expect_count "$tmp/err" "^dulp: $1 pages run, 0 failed" 1
}
