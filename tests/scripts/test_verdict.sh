#!/usr/bin/env bash
# The verdict of scripts/test.sh: its output ends on the stages' figures and
# then "tests: N passed, M failed" alone, and a failed stage is named there
# and fails the exit status. The script runs in a copy of the tree's scripts
# whose package installer, cmake, ctest and fuzz targets are stand-ins; each
# case sets what they report.
#   test_verdict.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

tree=$tmp/tree
mkdir -p "$tree/scripts/setup.d" "$tree/bin" "$tree/tests/a/fuzz/corpus" "$tree/tests/b/fuzz/corpus" \
  "$tree/tests/c/d/fuzz"
cp "$source_dir/scripts/test.sh" "$source_dir/scripts/fuzz.sh" "$tree/scripts/"
echo 'exit 0' >"$tree/scripts/install-deps.sh"
echo 'exit 0' >"$tree/scripts/setup.d/none.sh"

# cmake: configures and builds, failing the build named by FAKE_BUILD_FAILS.
cat >"$tree/bin/cmake" <<'EOF'
#!/usr/bin/env bash
if [ "$1" = "--build" ]; then
  [ "${FAKE_BUILD_FAILS:-}" != "$(basename "$2")" ] || { echo "fake: build error" >&2; exit 2; }
  exit 0
fi
while [ $# -gt 0 ]; do [ "$1" != "-B" ] || mkdir -p "$2"; shift; done
EOF
# ctest: the build folder's name picks FAKE_<MODE>="TOTAL FAILED" (default
# "5 0"); FAKE_NO_SUMMARY makes it end without its summary line.
cat >"$tree/bin/ctest" <<'EOF'
#!/usr/bin/env bash
mode=$(basename "$PWD")
var="FAKE_${mode^^}"
read -r total failed <<<"${!var:-5 0}"
echo "fake ctest in $mode"
if [ -n "${FAKE_NO_SUMMARY:-}" ]; then exit 8; fi
echo "$(( (total - failed) * 100 / total ))% tests passed, $failed tests failed out of $total"
[ "$failed" -eq 0 ] || exit 8
EOF
# Fuzz folders: a has two targets, b one; FAKE_FUZZ_FAILS names the target
# that finds something, FAKE_FUZZ_UNBUILT the folder that cannot be built.
for folder in a b; do
  targets="one_fuzz two_fuzz"
  [ "$folder" = a ] || targets="three_fuzz"
  cat >"$tree/tests/$folder/fuzz/run_fuzz.sh" <<EOF
#!/usr/bin/env bash
set -euo pipefail
FUZZ_ROOT=\$(cd "\$(dirname "\$0")/../../.." && pwd)
. "\$FUZZ_ROOT/scripts/fuzz.sh"
fuzz_build() { [ "\${FAKE_FUZZ_UNBUILT:-}" != "$folder" ]; }
fuzz_folder $folder "\$1" "\$FUZZ_ROOT/build/fuzz" $targets
EOF
done
# c/d builds its one target itself, without scripts/fuzz.sh's build; with
# FAKE_FUZZ_BROKEN it fails before the target runs.
cat >"$tree/tests/c/d/fuzz/run_fuzz.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
[ -z "${FAKE_FUZZ_BROKEN:-}" ] || { echo "fake: compile error" >&2; exit 1; }
. "$root/scripts/fuzz.sh"
fuzz_tally passed four_fuzz
EOF
mkdir -p "$tree/build/fuzz/tests/a/fuzz" "$tree/build/fuzz/tests/b/fuzz"
for target in a/fuzz/one_fuzz a/fuzz/two_fuzz b/fuzz/three_fuzz; do
  cat >"$tree/build/fuzz/tests/$target" <<'EOF'
#!/usr/bin/env bash
echo "#1 DONE"
[ "${FAKE_FUZZ_FAILS:-}" != "$(basename "$0")" ] || { echo "==1== ERROR: fake finding"; exit 1; }
EOF
  chmod +x "$tree/build/fuzz/tests/$target"
done
chmod +x "$tree/bin/cmake" "$tree/bin/ctest"

failures=0
# check NAME STATUS STAGES_LINE LAST_LINE [VAR=VALUE...] [-- MODES...]
check() {
  local name=$1 want_status=$2 want_stages=$3 want_last=$4
  shift 4
  local env=() args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do env+=("$1"); shift; done
  [ $# -eq 0 ] || { shift; args=("$@"); }
  local status=0
  (cd "$tree" && env PATH="$tree/bin:$PATH" FUZZ_SECONDS=1 "${env[@]}" \
     timeout 60 bash scripts/test.sh "${args[@]}") >"$tmp/out" 2>&1 || status=$?
  local stages last
  stages=$(tail -n 2 "$tmp/out" | head -n 1)
  last=$(tail -n 1 "$tmp/out")
  if [ "$status" -ne "$want_status" ] || [ "$stages" != "$want_stages" ] || [ "$last" != "$want_last" ]; then
    echo "FAILED: $name: exit $status (expected $want_status)" >&2
    echo "  stages: '$stages'" >&2
    echo "  expected '$want_stages'" >&2
    echo "  last:   '$last'" >&2
    echo "  expected '$want_last'" >&2
    sed 's/^/    | /' "$tmp/out" >&2
    failures=$((failures + 1))
  fi
}

check "every stage passes" 0 \
  "tests by stage: plain 5 passed, asan 4 passed, fuzz 4 targets passed" \
  "tests: 13 passed, 0 failed" FAKE_ASAN="4 0"
check "a plain test fails: the later stages do not run" 1 \
  "tests by stage: plain FAILED: 2 of 7 tests failed, asan not run, fuzz not run" \
  "tests: 5 passed, 2 failed" FAKE_PLAIN="7 2"
check "the asan build fails" 1 \
  "tests by stage: plain 5 passed, asan FAILED: the build failed, fuzz not run" \
  "tests: 5 passed, 1 failed" FAKE_BUILD_FAILS=asan
check "ctest ends without its summary" 1 \
  "tests by stage: plain FAILED: ctest ended (status 8) without its summary line, asan not run, fuzz not run" \
  "tests: 0 passed, 1 failed" FAKE_NO_SUMMARY=1
check "a fuzz target finds something: the other targets still run" 1 \
  "tests by stage: plain 5 passed, asan 5 passed, fuzz FAILED: 1 of 4 targets failed" \
  "tests: 13 passed, 1 failed" FAKE_FUZZ_FAILS=one_fuzz
check "a fuzz folder cannot be built" 1 \
  "tests by stage: plain 5 passed, asan 5 passed, fuzz FAILED: 0 of 3 targets failed; targets of b could not be built" \
  "tests: 13 passed, 1 failed" FAKE_FUZZ_UNBUILT=b
check "a fuzz script fails before its target tells" 1 \
  "tests by stage: plain 5 passed, asan 5 passed, fuzz FAILED: 0 of 3 targets failed; targets of c/d could not be built" \
  "tests: 13 passed, 1 failed" FAKE_FUZZ_BROKEN=1
check "one mode" 0 "tests by stage: tsan 9 passed" "tests: 9 passed, 0 failed" FAKE_TSAN="9 0" -- tsan

[ "$failures" -eq 0 ] || exit 1
echo "test.sh verdict: all cases passed"
