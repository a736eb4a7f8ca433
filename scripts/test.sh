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
# The output ends on two lines: the stages' figures ("tests by stage: plain
# 1221 passed, asan 1220 passed, fuzz 7 targets passed", or the stage that
# failed and why), then "tests: N passed, M failed" alone. The exit status is
# 0 only when every stage passed.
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

# --- the verdict ---------------------------------------------------------
# Each stage adds its figures; the output ends on two lines, the stages and
# then the totals alone, "tests: N passed, M failed", which a CI reads. The
# totals count ctest's tests and the fuzz targets; a stage that could not
# build counts as one failure. The first stage that fails ends the run.
verdict_dir=$(mktemp -d)
stage_notes=()
passed_total=0
failed_total=0
verdict() {
  local i
  for ((i = ${#stage_notes[@]}; i < ${#modes[@]}; i++)); do
    stage_notes+=("${modes[$i]} not run")
  done
  local joined
  joined=$(printf '%s, ' "${stage_notes[@]}")
  echo "tests by stage: ${joined%, }"
  echo "tests: $passed_total passed, $failed_total failed"
  rm -rf "$verdict_dir"
}
stage_failed() {
  stage_notes+=("$1 FAILED: $2")
  failed_total=$((failed_total + ${3:-1}))
  passed_total=$((passed_total + ${4:-0}))
  [ "$stress" = 0 ] || stop_load
  verdict
  exit 1
}

# One suite through ctest, its output shown as it comes and kept for the
# summary line "N% tests passed, F tests failed out of T".
run_ctest() {
  local mode=$1 dir=$2 log="$verdict_dir/$1.log" status=0 counts failed total
  # ASan's leak checker and TSan need the same process limits as the tests.
  (cd "$dir" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
     ctest --output-on-failure -j "$jobs" --timeout 600 "${ctest_args[@]}") 2>&1 |
    tee "$log" || status=$?
  counts=$(sed -n -E 's/^[0-9]+% tests passed, ([0-9]+) tests failed out of ([0-9]+)$/\1 \2/p' \
             "$log" | tail -1)
  if [ -z "$counts" ]; then
    stage_failed "$mode" "ctest ended (status $status) without its summary line"
  fi
  read -r failed total <<<"$counts"
  if [ "$failed" -ne 0 ]; then
    stage_failed "$mode" "$failed of $total tests failed" "$failed" $((total - failed))
  fi
  if [ "$status" -ne 0 ]; then
    stage_failed "$mode" "ctest exited with status $status" 1 "$total"
  fi
  stage_notes+=("$mode $total passed")
  passed_total=$((passed_total + total))
}

# Short libFuzzer runs (clang, ASan+UBSan) of every fuzz target folder; each
# target's outcome comes back through FUZZ_TALLY (scripts/fuzz.sh).
run_fuzz() {
  local tally="$verdict_dir/fuzz.tally" run status=0 passed failed unbuilt
  : >"$tally"
  for run in tests/*/fuzz/run_fuzz.sh tests/*/*/fuzz/run_fuzz.sh; do
    [ -e "$run" ] || continue
    echo "=== fuzz: $run ==="
    local before after
    before=$(grep -c '^\(failed\|unbuilt\) ' "$tally" || true)
    if ! FUZZ_TALLY=$tally FUZZ_JOBS=$jobs bash "$run" "${FUZZ_SECONDS:-30}"; then
      status=1
      # A run that failed before any of its targets could tell (its build).
      after=$(grep -c '^\(failed\|unbuilt\) ' "$tally" || true)
      [ "$after" -ne "$before" ] || echo "unbuilt $(dirname "$(dirname "$run")" | sed 's|^tests/||')" >>"$tally"
    fi
  done
  passed=$(grep -c '^passed ' "$tally" || true)
  failed=$(grep -c '^failed ' "$tally" || true)
  unbuilt=$(grep -c '^unbuilt ' "$tally" || true)
  if [ "$failed" -ne 0 ] || [ "$unbuilt" -ne 0 ] || [ "$status" -ne 0 ]; then
    local what="$failed of $((passed + failed)) targets failed"
    [ "$unbuilt" -eq 0 ] || what="$what; targets of $(sed -n 's/^unbuilt //p' "$tally" |
                                    paste -sd, -) could not be built"
    local count=$((failed + unbuilt))
    [ "$count" -ne 0 ] || count=1
    stage_failed fuzz "$what" "$count" "$passed"
  fi
  stage_notes+=("fuzz $passed targets passed")
  passed_total=$((passed_total + passed))
}

for mode in "${modes[@]}"; do
  case "$mode" in
    # The plain build also builds the bench programs that need nothing the
    # tests' packages lack, so that a change to the build cannot break them
    # unseen.
    plain) flags=(-DDULP_BENCH=ON) ;;
    asan)  flags=(-DDULP_ASAN=ON) ;;
    tsan)  flags=(-DDULP_TSAN=ON) ;;
    fuzz)  run_fuzz; continue ;;
    *) echo "unknown mode: $mode" >&2; exit 2 ;;
  esac
  dir="build/$mode"
  echo "=== $mode build ==="
  cmake -S . -B "$dir" "${flags[@]}" >/dev/null || stage_failed "$mode" "the build could not be configured"
  cmake --build "$dir" -j "$jobs" || stage_failed "$mode" "the build failed"
  echo "=== $mode tests ==="
  [ "$stress" = 0 ] || start_load
  run_ctest "$mode" "$dir"
  [ "$stress" = 0 ] || stop_load
done
verdict
