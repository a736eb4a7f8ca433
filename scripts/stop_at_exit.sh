# Stops what a test or benchmark script started for its run, whichever way
# the script ends: at its end, by exit, by a failure under set -e, or by
# Ctrl-C or TERM (which end it with status 130). Source it once, after
# scripts/nginx.sh; it installs the traps. Then:
#   at_exit CMD [ARG...]     runs CMD first at exit (its failure is ignored)
#   stop_at_exit PID...      kills each PID at exit
#   remove_at_exit PATH...   removes each PATH at exit, last
# At exit it runs the commands given to at_exit, stops the nginx that
# nginx_start started, kills the processes and removes the paths, in that
# order. The script's exit status is left as it was.

STOP_AT_EXIT_COMMANDS=()
STOP_AT_EXIT_PIDS=()
STOP_AT_EXIT_PATHS=()

at_exit() {
  STOP_AT_EXIT_COMMANDS+=("$(printf '%q ' "$@")")
}

stop_at_exit() {
  STOP_AT_EXIT_PIDS+=("$@")
}

remove_at_exit() {
  STOP_AT_EXIT_PATHS+=("$@")
}

# Every step ends in success, so that set -e cannot cut the clean-up short
# nor change the status the script exits with.
stop_at_exit_now() {
  local command pid
  for command in "${STOP_AT_EXIT_COMMANDS[@]}"; do
    eval "$command" || true
  done
  nginx_stop || true
  for pid in "${STOP_AT_EXIT_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  if [ "${#STOP_AT_EXIT_PATHS[@]}" -gt 0 ]; then
    rm -rf "${STOP_AT_EXIT_PATHS[@]}" || true
  fi
}

trap stop_at_exit_now EXIT
trap 'exit 130' INT TERM
