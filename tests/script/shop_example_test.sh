#!/usr/bin/env bash
# The JScript example end to end: `dulp` runs examples/shop.tst against a
# private nginx on 127.0.0.1.
#   shop_example_test.sh DULP SOURCE_DIR CASE
# CASE:
#   example   50 users: every Request is one ring entry in the report's
#             script layout, every user's log holds the script's notice, no
#             script error
#   mismatch  dulp.GetOpt(5): one "Script Error: (l,c): ..." line that counts
#             every user, and no request
# Every wait is bounded.
. "$2/scripts/example_test.sh" "$@"

# Runs dulp with a time limit from the source folder (the example names its
# script relative to it); $1 is the exit status expected.
run_dulp() {
  local expected=$1 status=0
  shift
  (cd "$source_dir" && timeout 120 "$dulp" "$@") >"$tmp/out" 2>"$tmp/err" || status=$?
  [ "$status" -eq "$expected" ] || { cat "$tmp/err" >&2; fail "exit status $status, expected $expected"; }
}

start_nginx() {
  port=$(nginx_free_port)
  example_nginx "$port" s-4711 catalog item
}

users=50
rounds=4
case "$case_name" in
  example)
    start_nginx
    mkdir -p "$tmp/logs"
    run_dulp 0 examples/shop.tst -port="$port" -clients=$users -requests=$rounds -log=1 \
      -logdir="$tmp/logs"
    # Login, then a catalog page and an item page per round.
    per_user=$((1 + 2 * rounds))
    expect_count "$tmp/out" '^--- Client [0-9]+ ---$' $users
    expect_count "$tmp/out" $'^(login|catalog|item)\t[0-9]+\\.[0-9]{2}$' $((users * per_user))
    expect_count "$tmp/out" $'^200\t'"$((users * per_user))"'$' 1
    expect_count "$tmp/err" '^dulp: Script Error:' 0
    # One pass over the 50 logs (a process per check and log would take
    # minutes on a loaded machine): each holds the script's one notice and
    # the user's requests of every round.
    for n in $(seq 1 $users); do
      log="$tmp/logs/shop-${users}x${rounds}-user$n.log"
      [ -f "$log" ] || fail "no log $log"
      echo "$log"
    done >"$tmp/logfiles"
    xargs awk -v rounds="$rounds" '
      FNR == 1 { if (NR > 1) check(); file = FILENAME; begins = ends = notices = catalog = item = 0
                 match(FILENAME, /user[0-9]+\.log$/); user = substr(FILENAME, RSTART + 4, RLENGTH - 8) - 1 }
      $0 == "--- notice from script ---" { begins++ }
      $0 == "--- end of notice ---" { ends++ }
      $0 == "user " user ": " rounds " rounds with session s-4711" { notices++ }
      /^GET \/catalog\.html\?session=s-4711 HTTP\/1\.1/ { catalog++ }
      /^GET \/item\.html\?id=[0-9]+ HTTP\/1\.1/ { item++ }
      function check() {
        if (begins != 1 || ends != 1 || notices != 1 || catalog != rounds || item != rounds) {
          print "bad log " file ": " begins " " ends " " notices " " catalog " " item; bad = 1
        }
      }
      END { check(); exit bad }' <"$tmp/logfiles" || fail "a user log lacks its notice or requests"
    ;;
  mismatch)
    start_nginx
    printf 'var x = 1;\ndulp.GetOpt(5);\ndulp.Request("login");\n' >"$tmp/mismatch.js"
    run_dulp 1 examples/shop.tst -port="$port" -clients=$users -script="$tmp/mismatch.js"
    expect_count "$tmp/err" "^dulp: $tmp/mismatch.js: Script Error: \\([0-9]+,[0-9]+\\): .+ \\($users users\\)\$" 1
    expect_count "$tmp/err" 'Script Error:' 1
    expect_count "$tmp/out" $'^(login|catalog|item)\t' 0
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
