#!/usr/bin/env bash
# Streams generated Shift_JIS text through furioff from a pipe and checks
# every byte of the output against the reference model, computed as the text
# is generated.  Peak memory must not grow with the input, and stays within
# the 4 MiB the README promises.
#
# usage: tests/soak/soak.sh [SIZE [LONG_LINE]]     (default 8G and 1G)
# Needs a build of the default preset (build/default) and /usr/bin/time.
set -euo pipefail
size=${1:-8G}
long=${2:-1G}
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${FURIOFF_BUILD:-$top/build/default}
furioff=$build/furioff
check=$build/tests/soak_check
for f in "$furioff" "$check" /usr/bin/time; do
  [ -x "$f" ] || { echo "soak: $f is missing (cmake --build --preset default)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
rss_limit_kib=4096
echo "| input | size | output bytes | checksum | status | peak RSS |"
echo "|---|---|---:|---|---|---:|"
run() {
  local kind=$1 bytes=$2
  "$check" generate "$kind" "$bytes" "$work/expected" |
    /usr/bin/time -f %M -o "$work/rss" "$furioff" /dev/stdin |
    "$check" digest >"$work/got"
  local rc=${PIPESTATUS[1]}
  local verdict="agrees with the model"
  if ! cmp -s "$work/expected" "$work/got" || [ "$rc" -ne 0 ]; then
    verdict="DIFFERS: got $(cat "$work/got"), model $(cat "$work/expected")"
    failed=1
  fi
  read -r length _ <"$work/got"
  local rss
  rss=$(tail -n 1 "$work/rss")
  echo "| $kind | $bytes | $length | $verdict | $rc | $rss KiB |"
  if [ "$rss" -gt $rss_limit_kib ]; then
    echo "peak RSS $rss KiB over $rss_limit_kib KiB"
    failed=1
  fi
}

run text 64M
run text "$size"
run long-line "$long"
run unclosed "$size"
exit $failed
