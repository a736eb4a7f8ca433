#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: a plain build, then
# one under AddressSanitizer and UndefinedBehaviorSanitizer.
#   scripts/test.sh              plain, asan and short fuzz runs
#   scripts/test.sh plain|asan|tsan|fuzz ...
#   scripts/test.sh --stress [plain|asan|tsan] [CTEST ARGUMENTS...]
#                                one build's suite (plain by default) at
#                                -j$(nproc) while 3 x nproc busy loops load
#                                the machine; the loops end with the run,
#                                also on a failure or Ctrl-C. Arguments after
#                                the build go to ctest (e.g. -R 'RunLoop|Script')
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh
# Set-up that the test peers need (accounts, certificates): one script a peer.
for setup in scripts/setup.d/*.sh; do
  [ -e "$setup" ] && bash "$setup"
done

jobs=$(nproc)
stress=0
ctest_args=()
if [ "${1:-}" = "--stress" ]; then
  stress=1
  shift
  modes=("${1:-plain}")
  [ $# -gt 0 ] && shift
  ctest_args=("$@")
  case "${modes[0]}" in
    plain|asan|tsan) ;;
    *) echo "--stress runs a build's suite: plain, asan or tsan, not ${modes[0]}" >&2; exit 2 ;;
  esac
else
  modes=("$@")
  [ ${#modes[@]} -gt 0 ] || modes=(plain asan fuzz)
fi

# --- the load of a stress run ------------------------------------------------
# Busy loops, three for every core, and a sampler that keeps the highest
# one-minute load average it sees. Stopped by their process ids.
load_pids=()
load_dir=""
start_load() {
  local i
  load_dir=$(mktemp -d)
  for i in $(seq $((3 * jobs))); do
    bash -c 'while :; do :; done' &
    load_pids+=($!)
  done
  bash -c 'most=0; while :; do
             now=$(cut -d" " -f1 /proc/loadavg)
             awk -v a="$now" -v b="$most" "BEGIN { exit !(a > b) }" && most=$now
             echo "$most" >"$1/highest.tmp" && mv "$1/highest.tmp" "$1/highest"
             sleep 5
           done' sampler "$load_dir" &
  load_pids+=($!)
  echo "=== stress: $((3 * jobs)) busy loops started; load average $(cut -d' ' -f1-3 /proc/loadavg) ==="
}
stop_load() {
  local pid
  [ ${#load_pids[@]} -gt 0 ] || return 0
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  load_pids=()
  echo "=== stress: busy loops stopped; highest load average seen $(cat "$load_dir/highest" 2>/dev/null || echo -), now $(cut -d' ' -f1-3 /proc/loadavg) ==="
  rm -rf "$load_dir"
}
trap stop_load EXIT
trap 'stop_load; exit 130' INT
trap 'stop_load; exit 143' TERM

for mode in "${modes[@]}"; do
  case "$mode" in
    # The plain build also builds the bench programs that need nothing the
    # tests' packages lack, so that a change to the build cannot break them
    # unseen.
    plain) flags=(-DDULP_BENCH=ON) ;;
    asan)  flags=(-DDULP_ASAN=ON) ;;
    tsan)  flags=(-DDULP_TSAN=ON) ;;
    fuzz)
      # Short libFuzzer runs (clang, ASan+UBSan) of every fuzz target folder.
      for run in tests/*/fuzz/run_fuzz.sh tests/*/*/fuzz/run_fuzz.sh; do
        [ -e "$run" ] || continue
        echo "=== fuzz: $run ==="
        FUZZ_JOBS=$jobs bash "$run" "${FUZZ_SECONDS:-30}"
      done
      continue ;;
    *) echo "unknown mode: $mode" >&2; exit 2 ;;
  esac
  dir="build/$mode"
  echo "=== $mode build ==="
  cmake -S . -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $mode tests ==="
  [ "$stress" = 0 ] || start_load
  # ASan's leak checker and TSan need the same process limits as the tests.
  (cd "$dir" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
     ctest --output-on-failure -j "$jobs" --timeout 600 "${ctest_args[@]}")
  [ "$stress" = 0 ] || stop_load
done
