#!/bin/sh
# Usage: check_exports.sh NM LIBRARY EXPECTED
# Passes when the library's defined dynamic symbols are exactly the names in
# EXPECTED (one a line): no template instance or helper may leak out.
set -eu
nm_tool=$1
library=$2
expected=$3
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
"$nm_tool" -D --defined-only "$library" | awk 'NF >= 3 { print $3 }' | sort > "$actual"
if ! sort "$expected" | diff - "$actual"; then
  echo "the exported names of $library differ from $expected (< missing, > extra)"
  exit 1
fi
echo "exactly $(wc -l < "$actual") names exported"
