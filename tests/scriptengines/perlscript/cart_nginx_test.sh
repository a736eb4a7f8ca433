#!/usr/bin/env bash
# The Perl example and Perl scripts run by `dulp` against nginx.
#   cart_nginx_test.sh DULP SOURCE_DIR CASE
# CASE: example   examples/cart-pl.tst with 50 users: one report entry per
#                 Request, the script layout, the notices in every user's log,
#                 nothing on the program's output from the script
#       mismatch  $dulp->GetOpt(5): one "Script Error:" line that counts every
#                 user, with Perl's line number; the run fails
#       syntax    a syntax error: one line for all users and no request
#       endless   `1 while 1;` with 100 users is stopped after maxtime and
#                 the grace, long before the run's time limit
#       choice    ".pl" anywhere in the script's name chooses Perl: a file in
#                 a directory named *.pl, and "$inline.pl" with a [script]
#                 section
#       memory    under `ulimit -v` 1 GiB, 30 users of which half grow a
#                 string past the memory budget: one "Out of memory" line
#                 each, the other half's pages all counted
#       perloom   Perl itself out of memory (a request no allocator meets),
#                 10 runs of 30 users under `ulimit -v`: no crash, one
#                 "Out of memory" line per user, nothing from Perl on the
#                 program's output
#       escapes   fork, exec, dump, the forking open, POSIX::_exit, exit,
#                 alarm, kill of dulp itself with any signal, POSIX's kill
#                 and sigaction, and chdir each give a "Script Error:" line
#                 or end only the script: the run ends with its report and
#                 leaves no process behind
# Under the sanitizers (DULP_SANITIZED=1) the runs go without `ulimit -v`,
# whose address space their shadow memory exceeds.
# nginx is started on a free loopback port from a config written into a
# temporary directory and stopped again; every wait is bounded.
. "$2/scripts/example_test.sh" "$@"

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

# The address-space limit of the memory cases; none under the sanitizers.
limit_memory() {
  if [ "${DULP_SANITIZED:-0}" = 1 ]; then
    # A request no allocator meets is to answer null, as the C library's does.
    export ASAN_OPTIONS="${ASAN_OPTIONS:-}:allocator_may_return_null=1"
    export TSAN_OPTIONS="${TSAN_OPTIONS:-}:allocator_may_return_null=1"
  else
    # dulp itself keeps the C library's heaps few under such a limit.
    ulimit -v 1048576
  fi
}

# Runs dulp as run_dulp does, as the leader of a session of its own, and
# fails when a process of that session is left once it has ended.
run_dulp_alone() {
  status=0
  (cd "$source_dir" && timeout 120 setsid bash -c 'echo $$ >"$0"; exec "$@"' "$tmp/sid" \
      "$dulp" "${settings[@]}" examples/cart-pl.tst -port="$port" -reportdir="$tmp/results" "$@") \
      >"$tmp/out" 2>"$tmp/err" || status=$?
  local sid left
  sid=$(cat "$tmp/sid")
  left=$(ps -e -o sid=,pid=,comm= | awk -v sid="$sid" '$1 == sid')
  [ -z "$left" ] || fail "processes left behind: $left"
}

port=$(nginx_free_port)
example_nginx "$port" "tok-$port" cart item
mkdir -p "$tmp/results" "$tmp/userlogs"

case "$case_name" in
  example)
    run_dulp -clients=50 -requests=5 -log=1 -logdir="$tmp/userlogs"
    expect_status 0
    # The script layout: a section per user, from client 0, and in each one
    # entry per Request, oldest first: the login, then five rounds of two.
    expect_count "$tmp/out" '^--- Client [0-9]+ ---$' 50
    expect_count "$tmp/out" '^--- Client 49 ---$' 1
    expect_count "$tmp/out" $'^login\t[0-9]+\\.[0-9]{2}$' 50
    expect_count "$tmp/out" $'^cart\t[0-9]+\\.[0-9]{2}$' 250
    expect_count "$tmp/out" $'^item\t[0-9]+\\.[0-9]{2}$' 250
    awk '/^--- Client/ { if (n && n != 11) bad = 1; n = 0; getline; if ($1 != "login") bad = 1; n = 1; next }
         /^(cart|item)\t/ { n++ } END { exit bad || n != 11 }' "$tmp/out" ||
      fail "a client section is not login and ten requests"
    expect_count "$tmp/out" 'Errors report' 0
    expect_count "$tmp/out" 'user [0-9]+:' 0   # the script's print went to the log
    expect_count "$tmp/err" 'Script Error' 0
    # Every user's log holds its two notices, Logit's and print's.
    ls "$tmp/userlogs" >"$tmp/lognames"
    expect_count "$tmp/lognames" '^cart-50x5-user[0-9]+\.log$' 50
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
    expect_status 1
    expect_count "$tmp/err" 'Script Error:' 1
    expect_count "$tmp/err" "^dulp: $tmp/mismatch.pl: Script Error: \\(3,0\\): GetOpt: Type mismatch \\(50 users\\)\$" 1
    expect_count "$tmp/out" $'^login\t' 50   # the request before the error was made
    expect_count "$tmp/out" $'^cart\t' 0     # the one after it was not
    ;;
  syntax)
    printf '$dulp->Request("login");\n\nmy $a = ;\n' >"$tmp/syntax.pl"
    run_dulp -clients=50 -script="$tmp/syntax.pl"
    expect_count "$tmp/err" 'Script Error:' 1
    expect_count "$tmp/err" "^dulp: $tmp/syntax.pl: Script Error: \\(3,0\\): syntax error, .* \\(50 users\\)\$" 1
    expect_count "$tmp/out" '^--- Client [0-9]+ ---$' 50
    expect_count "$tmp/out" $'^login\t' 0    # nothing ran
    expect_status 2
    expect_count "$tmp/err" '^dulp: the script cannot be parsed$' 1
    ;;
  endless)
    printf '$dulp->Request("login");\n1 while 1;\n' >"$tmp/endless.pl"
    start=$(date +%s%N)
    settings=(--set maxtime=1)
    run_dulp -clients=100 -script="$tmp/endless.pl"
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    # A user stopped in its loop is stopped on line 2; one whose first request
    # came after the grace, at that request on line 1. maxtime holds during
    # the start too, so on a loaded machine the users not started by then
    # never run: every user that ran was stopped, and none was left behind.
    stopped=$(users_in "$tmp/err" "^dulp: $tmp/endless.pl: Script Error: \\([12],0\\): The script was stopped because the run was aborting\\. ")
    [ "$stopped" -ge 1 ] && [ "$stopped" -le 100 ] || fail "$stopped users stopped in their loop"
    expect_users "$tmp/err" "Script Error" "$stopped"
    expect_count "$tmp/err" "did not stop" 0
    # maxtime 1 s, then the 2 s a script gets to end by itself: at least 3 s.
    # A script left to spin would hold the run until run_dulp's time limit
    # (120 s); a loaded machine adds seconds, never a minute.
    # (How soon it ends: bench/stop_times.sh.)
    [ "$elapsed_ms" -ge 3000 ] || fail "ended after $elapsed_ms ms, before the grace time"
    [ "$elapsed_ms" -lt 60000 ] || fail "ended after $elapsed_ms ms"
    ;;
  choice)
    mkdir -p "$tmp/scripts.pl"
    printf 'my ($page) = "page=login" =~ /=(\\w+)/;\n$dulp->Request($page);\n' >"$tmp/scripts.pl/run.txt"
    run_dulp -clients=5 -script="$tmp/scripts.pl/run.txt"
    expect_status 0
    expect_count "$tmp/err" 'Script Error' 0
    expect_count "$tmp/out" $'^login\t' 5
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
    expect_count "$tmp/err" 'Script Error' 0
    expect_count "$tmp/out" $'^login\t' 10
    ;;
  memory)
    cat >"$tmp/grow.pl" <<'PL'
$dulp->Request("login");
if ($dulp->GetOpt("clid") % 2 == 0) {
  my $s = ''; $s .= 'x' x 4096 while 1;
}
$dulp->Request("cart") for 1 .. 20;
PL
    limit_memory
    run_dulp -clients=30 -script="$tmp/grow.pl"
    expect_status 1   # a script error fails the run
    expect_count "$tmp/err" 'Script Error:' 1
    expect_count "$tmp/err" "^dulp: $tmp/grow.pl: Script Error: \\(3,0\\): Out of memory \\(15 users\\)\$" 1
    expect_count "$tmp/out" '^--- Client [0-9]+ ---$' 30
    expect_count "$tmp/out" $'^login\t' 30
    expect_count "$tmp/out" $'^cart\t' 300
    ;;
  perloom)
    printf '$dulp->Request("login");\nvec(my $s, 2**41, 8) = 1;\n$dulp->Request("cart");\n' \
      >"$tmp/oom.pl"
    limit_memory
    for run in $(seq 1 10); do
      run_dulp -clients=30 -script="$tmp/oom.pl"
      expect_status 1   # a script error fails the run
      expect_count "$tmp/err" 'Script Error:' 1
      expect_count "$tmp/err" "^dulp: $tmp/oom.pl: Script Error: \\(0,0\\): Out of memory \\(30 users\\)\$" 1
      expect_count "$tmp/err" 'Out of memory!' 0
      expect_count "$tmp/out" 'Out of memory!' 0
      expect_count "$tmp/out" '^--- Client [0-9]+ ---$' 30
      expect_count "$tmp/out" $'^login\t' 30
      expect_count "$tmp/out" $'^cart\t' 0
    done
    ;;
  escapes)
    # Each script: the escape on line 2, a request before and after it; an
    # escape refused when the text is compiled leaves both unmade. The
    # column "error" is the text of each user's line, or "-" for none.
    while IFS='~' read -r name code error logins; do
      printf '$dulp->Request("login");\n%s\n$dulp->Request("cart");\n' "$code" >"$tmp/$name.pl"
      run_dulp_alone -clients=5 -script="$tmp/$name.pl"
      if [ "$error" = - ]; then
        expect_status $((logins == 0))   # 1: no page was made
        expect_count "$tmp/err" 'Script Error:' 0
      else
        # A script error fails the run (1); an escape refused when the text
        # is compiled leaves a script that cannot start (2).
        expect_status $((logins == 0 ? 2 : 1))
        expect_count "$tmp/err" 'Script Error:' 1
        expect_count "$tmp/err" "^dulp: $tmp/$name.pl: Script Error: \\(2,0\\): $error( .*)? \\(5 users\\)\$" 1
        expect_count "$tmp/err" '^dulp: the script cannot be parsed$' $((logins == 0))
      fi
      expect_count "$tmp/out" '^--- Client [0-9]+ ---$' 5
      expect_count "$tmp/out" $'^login\t' "$logins"
      expect_count "$tmp/out" $'^cart\t' 0
    done <<'TABLE'
fork~CORE::fork() or exit;~'fork' trapped by operation mask~0
exec~CORE::exec("/bin/true");~'exec' trapped by operation mask~0
dump~CORE::dump();~'dump' trapped by operation mask~0
pipe~open(my $fh, "-|") or exit; print while <$fh>;~open with an implicit fork is not available in a script~5
posixexit~require POSIX; POSIX::_exit(3);~-~5
exit~exit 3;~-~5
alarm~eval { local $SIG{ALRM} = sub { die "timeout\n" }; alarm 1; sleep 3 };~'alarm' trapped by operation mask~0
killkill~kill KILL => $$;~'kill' trapped by operation mask~0
killhup~kill HUP => $$;~'kill' trapped by operation mask~0
killusr1~kill USR1 => $$;~'kill' trapped by operation mask~0
killabrt~kill ABRT => $$;~'kill' trapped by operation mask~0
killpipe~kill PIPE => $$;~'kill' trapped by operation mask~0
killstop~kill STOP => $$;~'kill' trapped by operation mask~0
killterm~kill TERM => $$;~'kill' trapped by operation mask~0
posixkill~require POSIX; POSIX::kill($$, 9);~POSIX::kill is not available in a script~5
sigaction~use POSIX (); POSIX::sigaction(14, POSIX::SigAction->new(sub { exit })); CORE::sleep 1;~POSIX::sigaction is not available in a script~5
chdir~chdir "/";~'chdir' trapped by operation mask~0
TABLE
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
