#!/usr/bin/env bash
# Runs furioff over every .txt in the folders given and checks each run with
# corpus_check.pl.  Skips (77) when the first folder, the shared corpus, is
# absent.
#
# usage: corpus_smoke.sh PROGRAM CORPUS [FOLDER...]
set -u
prog=$1
shift
[ -d "$1" ] || { echo "skip: no corpus at $1"; exit 77; }
here=$(dirname "$0")
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

passed=0 failed=0
for dir in "$@"; do
  for f in "$dir"/*.txt; do
    [ -e "$f" ] || continue
    "$prog" "$f" >"$out" 2>"$err"
    rc=$?
    if [ $rc -ne 0 ] || [ -s "$err" ]; then
      echo "FAIL $f: status $rc, $(wc -c <"$err") bytes on standard error"
      failed=$((failed + 1))
    elif ! perl "$here/corpus_check.pl" "$f" "$out"; then
      failed=$((failed + 1))
    else
      passed=$((passed + 1))
    fi
  done
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ] && [ $passed -gt 0 ]
