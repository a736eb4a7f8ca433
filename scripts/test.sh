#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: a plain build, then
# one under AddressSanitizer and UndefinedBehaviorSanitizer.
#   scripts/test.sh              plain, asan and short fuzz runs
#   scripts/test.sh plain|asan|tsan|fuzz ...
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh
# Set-up that the test peers need (accounts, certificates): one script a peer.
for setup in scripts/setup.d/*.sh; do
  [ -e "$setup" ] && bash "$setup"
done

modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(plain asan fuzz)
jobs=$(nproc)

for mode in "${modes[@]}"; do
  case "$mode" in
    plain) flags=() ;;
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
  # ASan's leak checker and TSan need the same process limits as the tests.
  (cd "$dir" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
     ctest --output-on-failure -j "$jobs" --timeout 600)
done
