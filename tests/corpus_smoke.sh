#!/usr/bin/env bash
# Runs furioff over every .txt in the folders given and checks each run with
# corpus_check.pl.  Skips (77) when the first folder, the shared corpus, is
# absent.
#
# usage: corpus_smoke.sh CORPUS [FOLDER...] -- PROGRAM [ARG...]
# The words after -- run furioff, so that an emulator can stand in front.
set -u
dirs=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  dirs+=("$1")
  shift
done
shift
prog=("$@")
[ -d "${dirs[0]}" ] || { echo "skip: no corpus at ${dirs[0]}"; exit 77; }
here=$(dirname "$0")
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

passed=0 failed=0
for dir in "${dirs[@]}"; do
  for f in "$dir"/*.txt; do
    [ -e "$f" ] || continue
    "${prog[@]}" "$f" >"$out" 2>"$err"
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
