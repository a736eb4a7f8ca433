# Helpers for the fuzz targets that link the engine's libraries. Source it:
#   fuzz_build DIR TARGET...      configures DIR with clang, ASan, UBSan and
#                                 libFuzzer coverage on every library (once),
#                                 then builds the targets
#   fuzz_run BINARY CORPUS SECONDS [MAX_LEN]
#                                 runs one target for SECONDS on a copy of the
#                                 seed corpus; fails on any finding. With
#                                 FUZZ_RUNS set it stops after that many
#                                 inputs if they come first (the long runs by
#                                 hand: FUZZ_RUNS=10000000 with a long time)
# With FUZZ_TALLY naming a file, every target run adds a line "passed NAME" or
# "failed NAME" to it, and a folder whose targets cannot be built adds
# "unbuilt FOLDER": scripts/test.sh counts them for its verdict.
# The seed corpora in the source tree are never written to.
#
# FUZZ_ASAN_OPTIONS are the sanitizer settings of every run (use them for a
# run by hand too). A target makes its objects anew for each input, so the
# allocator's defaults cost most of the time: a 256 MiB quarantine and a
# periodic release to the system make nearly every allocation touch fresh
# pages, and each block is first filled. A 32 MiB quarantine still holds far
# more than one input frees, so a use after free within an input is caught.
FUZZ_ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=32:allocator_release_to_os_interval_ms=-1:max_malloc_fill_size=0

fuzz_tally() {
  [ -z "${FUZZ_TALLY:-}" ] || echo "$1 $2" >>"$FUZZ_TALLY"
}

fuzz_build() {
  local dir=$1
  shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$FUZZ_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDULP_ASAN=ON \
      -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
      >/dev/null
  fi
  cmake --build "$dir" -j "${FUZZ_JOBS:-4}" --target "$@" >/dev/null
}

fuzz_run() {
  local binary=$1 seeds=$2 seconds=$3 max_len=${4:-65536}
  local work
  work=$(mktemp -d)
  cp -r "$seeds/." "$work/"
  echo "=== $(basename "$binary") for ${seconds}s ==="
  local status=0
  local runs=()
  [ -z "${FUZZ_RUNS:-}" ] || runs=(-runs="$FUZZ_RUNS")
  ASAN_OPTIONS=$FUZZ_ASAN_OPTIONS "$binary" -max_total_time="$seconds" "${runs[@]}" \
    -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 "$work" \
    >"$work.log" 2>&1 || status=1
  grep -E '^(#|stat::(number_of_executed_units|average_exec_per_sec)|==|SUMMARY)' "$work.log" | tail -6
  [ $status -eq 0 ] || tail -40 "$work.log"
  rm -rf "$work" "$work.log"
  if [ $status -eq 0 ]; then fuzz_tally passed "$(basename "$binary")"; else fuzz_tally failed "$(basename "$binary")"; fi
  return $status
}

# The whole run of one test folder's fuzz targets:
#   fuzz_folder FOLDER SECONDS BUILD_DIR TARGET...
# Each target's seeds are tests/FOLDER/fuzz/corpus/NAME (NAME is the target
# without "_fuzz"), or the corpus folder itself when there is no such one.
fuzz_folder() {
  local folder=$1 seconds=$2 out=$3
  shift 3
  local here="$FUZZ_ROOT/tests/$folder/fuzz" status=0 target seeds
  fuzz_build "$out" "$@" || { fuzz_tally unbuilt "$folder"; return 1; }
  for target in "$@"; do
    seeds="$here/corpus/${target%_fuzz}"
    [ -d "$seeds" ] || seeds="$here/corpus"
    fuzz_run "$out/tests/$folder/fuzz/$target" "$seeds" "$seconds" || status=1
  done
  return $status
}
