# The frame that the script-example tests share: each runs `dulp` against a
# private nginx on 127.0.0.1. A test sources it with its own arguments:
#   . "$2/scripts/example_test.sh" "$@"     (arguments: DULP SOURCE_DIR CASE)
# and then has:
#   dulp, source_dir                  the two paths, made absolute
#   case_name                         the case to run
#   tmp                               a new directory, removed at exit, when
#                                     the nginx that was started is stopped
#   fail MESSAGE                      "FAIL: MESSAGE" and exit status 1
#   expect_count FILE PATTERN COUNT   fails unless exactly COUNT lines of FILE
#                                     match the extended regex PATTERN
#   example_nginx PORT SESSION PAGE...
#                                     starts nginx on 127.0.0.1:PORT (see
#                                     nginx_free_port) serving login.html, a
#                                     form with the hidden field
#                                     session=SESSION, and a small PAGE.html
#                                     for each PAGE
# Every wait is bounded.
set -uo pipefail
dulp=$(realpath "$1")
source_dir=$(realpath "$2")
case_name=$3

. "$source_dir/scripts/nginx.sh"
. "$source_dir/scripts/stop_at_exit.sh"

tmp=$(mktemp -d)
remove_at_exit "$tmp"

fail() { echo "FAIL: $*" >&2; exit 1; }

expect_count() {
  local n
  n=$(grep -cE -- "$2" "$1")
  [ "$n" -eq "$3" ] || { echo "--- $1:" >&2; head -50 "$1" >&2; fail "$n lines match '$2', expected $3"; }
}

# dulp shows each distinct script error once, ending in "(N users)": the
# lines that match REGEX name N users in all.
users_in() {  # FILE REGEX: how many users the matching script error lines name
  grep -E -- "$2" "$1" | sed -n 's/.*(\([0-9]*\) users\{0,1\})$/\1/p' | awk '{ s += $1 } END { print s + 0 }'
}
expect_users() {  # FILE REGEX N
  local n
  n=$(users_in "$1" "$2")
  [ "$n" -eq "$3" ] || { echo "--- $1:" >&2; head -50 "$1" >&2; fail "$n users in lines matching '$2', expected $3"; }
}

example_nginx() {
  local port=$1 session=$2 page
  shift 2
  nginx_write_conf "$tmp" "$port" 1024
  printf '<html><body><form><input type="hidden" name="session" value="%s"></form></body></html>\n' \
    "$session" >"$tmp/www/login.html"
  for page in "$@"; do
    printf '<html><body>%s</body></html>\n' "$page" >"$tmp/www/$page.html"
  done
  nginx_start "$tmp" "$port" || fail "nginx did not start (package nginx, scripts/packages/report.txt)"
}
