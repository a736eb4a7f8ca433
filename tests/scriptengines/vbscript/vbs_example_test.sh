#!/usr/bin/env bash
# The VBScript engine end to end: `dulp` runs VBScript tests against a
# private nginx on 127.0.0.1.
#   vbs_example_test.sh DULP SOURCE_DIR CASE
# CASE:
#   example   examples/cart-vbs.tst with 50 users: every Request is one ring
#             entry in the report's script layout, every user's log holds the
#             script's notices, no script error
#   mismatch  a variable passed to dulp.GetOpt: one "Script Error:" line a user
#   inline    "$inline.vbs" and "$INLINE.vbs" run the [script] section and
#             open no file of that name
#   capitals  a script name ending in ".VBS" chooses no engine: refused before
#             the run
#   maxtime   an endless loop is stopped after the grace that follows the
#             abort flag maxtime sets, with 100 users
# Every wait is bounded.
. "$2/scripts/example_test.sh" "$@"

# Runs dulp with a time limit; leaves the two streams in $tmp/out and
# $tmp/err. $1 is the exit status expected: 0, 1 when no page is done or a
# script failed, 2 when dulp refuses the script.
run_dulp() {
  local expected=$1 status=0
  shift
  timeout 120 "$dulp" "$@" >"$tmp/out" 2>"$tmp/err" || status=$?
  [ "$status" -eq "$expected" ] || { cat "$tmp/err" >&2; fail "exit status $status, expected $expected"; }
}

start_nginx() {
  port=$(nginx_free_port)
  example_nginx "$port" s3cr1t cart item
}

# A test file with a [script] section; $1 is the scriptfile setting.
write_inline_test() {
  cat >"$tmp/inline.tst" <<TST
[general]
projectname=inline
server=127.0.0.1
port=$port
clients=3
requests=1
scriptfile=$1
delaystart=0

[login]
\$uri=/login.html

[script]
If dulp.Request("login") = 1 Then dulp.Request "login"
[/script]
TST
}

case "$case_name" in
  example)
    start_nginx
    mkdir -p "$tmp/logs"
    run_dulp 0 "$source_dir/examples/cart-vbs.tst" -port="$port" -clients=50 -requests=4 \
      -script="$source_dir/examples/cart.vbs" -log=3 -logdir="$tmp/logs"
    grep -q "Script Error" "$tmp/err" && { cat "$tmp/err" >&2; fail "script errors"; }
    expect_count "$tmp/out" '^--- Client [0-9]+ ---$' 50
    expect_count "$tmp/out" $'^login\t[0-9]' 50
    expect_count "$tmp/out" $'^cart\t[0-9]' 200
    expect_count "$tmp/out" $'^item\t[0-9]' 200
    grep -q -- "--- Errors report ---" "$tmp/out" && fail "errors in the report"
    # One pass over the 50 logs (a process per check and log would take
    # minutes on a loaded machine): each holds the script's one notice.
    for user in $(seq 1 50); do
      log="$tmp/logs/cart-vbs-50x4-user$user.log"
      [ -f "$log" ] || { ls "$tmp/logs" | head >&2; fail "no log $log"; }
      echo "$log"
    done >"$tmp/logfiles"
    xargs awk '
      FNR == 1 { if (NR > 1) check(); file = FILENAME; begins = notices = 0
                 match(FILENAME, /user[0-9]+\.log$/); user = substr(FILENAME, RSTART + 4, RLENGTH - 8) - 1 }
      $0 == "--- notice from script ---" { begins++ }
      $0 == "user " user ": 4 rounds with session s3cr1t" { notices++ }
      function check() {
        if (begins != 1 || notices != 1) { print "bad log " file ": " begins " " notices; bad = 1 }
      }
      END { check(); exit bad }' <"$tmp/logfiles" || fail "a user log lacks its notice"
    ;;
  mismatch)
    start_nginx
    printf 'name = "clients"\nn = dulp.GetOpt(name)\ndulp.Request "login"\n' >"$tmp/mismatch.vbs"
    run_dulp 1 "$source_dir/examples/cart-vbs.tst" -port="$port" -clients=50 -requests=1 \
      -script="$tmp/mismatch.vbs"
    expect_count "$tmp/err" "^dulp: $tmp/mismatch.vbs: Script Error: \\(2,0\\): Type mismatch \\(50 users\\)\$" 1
    expect_count "$tmp/err" 'Script Error' 1
    expect_count "$tmp/out" $'^login\t' 0
    ;;
  inline)
    start_nginx
    mkdir -p "$tmp/cwd"
    # A file of the very name would run another script: it must stay unread.
    printf 'dulp.Request "nosuchpage"\n' >"$tmp/cwd/\$inline.vbs"
    for name in '$inline.vbs' '$INLINE.vbs'; do
      write_inline_test "$name"
      (cd "$tmp/cwd" && run_dulp 0 "$tmp/inline.tst") || exit 1
      grep -q "Script Error" "$tmp/err" && { cat "$tmp/err" >&2; fail "script errors for $name"; }
      expect_count "$tmp/out" $'^login\t[0-9]' 6
    done
    ;;
  capitals)
    start_nginx
    cp "$source_dir/examples/cart.vbs" "$tmp/cart.VBS"
    # The engine would only trace its failure (DULP_DEBUG); dulp refuses the
    # script before the run.
    run_dulp 2 "$source_dir/examples/cart-vbs.tst" -port="$port" -clients=5 \
      -requests=1 -script="$tmp/cart.VBS"
    [ "$(cat "$tmp/err")" = "dulp: script '$tmp/cart.VBS': its name picks no engine (it must contain .js, .pl or .vbs)" ] ||
      fail "stderr: $(cat "$tmp/err")"
    expect_count "$tmp/out" $'^(login|cart|item)\t' 0
    ;;
  maxtime)
    # A script that watches IsAborting ends when maxtime sets the abort flag;
    # an endless one is stopped by the engine 2 s (the grace) after that.
    start_nginx
    printf 'Do While dulp.IsAborting = 0\nLoop\n' >"$tmp/polite.vbs"
    printf 'Do\n  x = x + 1\nLoop\n' >"$tmp/endless.vbs"
    for script in polite endless; do
      start=$(date +%s.%N)
      run_dulp 1 --set maxtime=1 "$source_dir/examples/cart-vbs.tst" -port="$port" -clients=100 \
        -requests=1 -script="$tmp/$script.vbs"
      declare "${script}_s=$(python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$start" "$(date +%s.%N)")"
    done
    # maxtime holds during the start too: on a loaded machine the users not
    # started by then never run, and every user that ran was stopped.
    expect_count "$tmp/err" "^dulp: $tmp/endless.vbs: Script Error: \\(1,0\\): The script was stopped because the run was aborting\\. \\([0-9]+ users?\\)\$" 1
    expect_count "$tmp/err" 'Script Error' 1
    stopped=$(users_in "$tmp/err" "Script Error")
    [ "$stopped" -ge 1 ] && [ "$stopped" -le 100 ] || fail "$stopped users stopped in their loop"
    expect_count "$tmp/err" "did not stop" 0
    echo "maxtime 1 s: the watching script ended after ${polite_s}s, the endless one after ${endless_s}s"
    python3 - "$polite_s" "$endless_s" <<'PY' || fail "the endless script was not stopped in time"
import sys
polite, endless = map(float, sys.argv[1:])
# At least maxtime and the grace. The engine stops the script 2 s after the
# flag, which the watching script shows; a script left to spin would hold
# the run until run_dulp's time limit (120 s), and a loaded machine adds
# seconds, never a minute. (How soon it ends: bench/stop_times.sh.)
sys.exit(0 if endless >= 3.0 and endless - polite < 60.0 else 1)
PY
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
