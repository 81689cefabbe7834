#!/usr/bin/env bash
# Runs furioff over every .txt in the folders given, at any depth (a library
# is cards/NNNNNN/files/...), and checks each run with corpus_check, which
# holds it to the reference model.  Skips (77) when the first folder, the
# corpus, is unset or absent; fails when it holds no text.
#
# usage: corpus_smoke.sh CORPUS [FOLDER...] -- CHECKER [ARG...] -- PROGRAM [ARG...]
# The words after each -- run a program, so that an emulator can stand in
# front of it.
set -u
dirs=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  dirs+=("$1")
  shift
done
shift
check=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  check+=("$1")
  shift
done
shift
prog=("$@")
if [ -z "${dirs[0]}" ]; then
  echo "skip: no corpus (configure with -DFURIOFF_CORPUS=FOLDER of Shift_JIS texts)"
  exit 77
fi
[ -d "${dirs[0]}" ] || { echo "skip: no corpus at ${dirs[0]}"; exit 77; }
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

passed=0 failed=0
for dir in "${dirs[@]}"; do
  texts=0
  while IFS= read -r -d '' f; do
    texts=$((texts + 1))
    "${prog[@]}" "$f" >"$out" 2>"$err"
    rc=$?
    if [ $rc -ne 0 ] || [ -s "$err" ]; then
      echo "FAIL $f: status $rc, $(wc -c <"$err") bytes on standard error"
      failed=$((failed + 1))
    elif ! "${check[@]}" "$f" "$out"; then
      failed=$((failed + 1))
    else
      passed=$((passed + 1))
    fi
  done < <(find "$dir" -name '*.txt' -type f -print0 | sort -z)
  if [ $texts -eq 0 ]; then
    echo "FAIL $dir holds no .txt at any depth"
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ] && [ $passed -gt 0 ]
