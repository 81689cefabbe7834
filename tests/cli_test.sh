#!/usr/bin/env bash
# End-to-end tests of the built program: exit status, standard output and
# standard error, each compared byte for byte.
#
# usage: cli_test.sh PROGRAM [ARG...]
# The words given are the command that runs furioff, so that an emulator can
# stand in front of it (cli_test.sh wine furioff.exe).
set -u

prog=("$@")
[ ${#prog[@]} -ge 1 ] || { echo "usage: cli_test.sh PROGRAM [ARG...]" >&2; exit 2; }
prog[-1]=$(cd "$(dirname "${prog[-1]}")" && pwd)/$(basename "${prog[-1]}")

# Under an emulator the program is a Windows one: no Linux devices for it,
# no SIGPIPE, and its arguments pass through the emulator's code page.
emulated=no
[ ${#prog[@]} -gt 1 ] && emulated=yes
linux_devices=no
[ $emulated = no ] && [ "$(uname -s)" = Linux ] && linux_devices=yes

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

passed=0 failed=0 skipped=0

# The notices as they reach a file: banner, version line, ideographic space,
# the row, trailer; every LF as CR LF.  printf formats.
head='\r\n\a\x81\x40\x90\xC2\x8B\xF3\x95\xB6\x8C\xC9\x82\xA9\x82\xE7\x83\x8B\x83\x72\x82\xF0\x8E\xE6\x82\xE9 FURIOFF\x81\x40'
head+='Ver.1.0 \x83\x8B\x83\x72\x82\xC6\x92\x8D\x8B\x4C\x82\xF0\x8E\xE6\x82\xE8\x8F\x9C\x82\xAD\x83\x74\x83\x42\x83\x8B\x83\x5E\r\n\r\n\x81\x40'
tail='\r\n\r\n '
usage="$head"'\x8E\x67\x97\x70\x96\x40 : furioff \x90\xC2\x8B\xF3\x95\xB6\x8C\xC9\x83\x74\x83\x40\x83\x43\x83\x8B\x96\xBC [ret]'"$tail"
cannot_open="$head"'Error \x81\x46 \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1.'"$tail"
cannot_read="$head"'Error \x81\x46 \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x93\xC7\x82\xDF\x82\xDC\x82\xB9\x82\xF1.'"$tail"
cannot_write="$head"'Error \x81\x46 \x8F\x6F\x97\xCD\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1.'"$tail"

# 漢字《よみ》 CR LF, and what becomes of it.
text='\x8A\xBF\x8E\x9A\x81\x73\x82\xE6\x82\xDD\x81\x74\r\n'
filtered='\x8A\xBF\x8E\x9A\r\n'
printf "$text" >text.txt

dump() { od -An -tx1 "$1" | head -n 8; }

# judge NAME STATUS RC: judges a run whose output is in got.out and got.err
# and whose exit status was RC against want.out and want.err.
judge() {
  local name=$1 status=$2 rc=$3
  if [ "$rc" -eq "$status" ] && cmp -s got.out want.out && cmp -s got.err want.err; then
    passed=$((passed + 1))
    echo "ok   $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name: status $rc, wanted $status"
    cmp -s got.out want.out || { echo "  stdout:"; dump got.out; echo "  wanted:"; dump want.out; }
    cmp -s got.err want.err || { echo "  stderr:"; dump got.err; echo "  wanted:"; dump want.err; }
  fi
}

# verdict NAME STATUS STDOUT STDERR RC: the same, with what is wanted given
# as printf formats.
verdict() {
  printf "$3" >want.out
  printf "$4" >want.err
  judge "$1" "$2" "$5"
}

# expect NAME STATUS STDOUT STDERR [ARG...]: runs furioff with the ARGs.
expect() {
  local name=$1 status=$2 out=$3 err=$4
  shift 4
  "${prog[@]}" "$@" >got.out 2>got.err </dev/null
  verdict "$name" "$status" "$out" "$err" $?
}

skip() {
  skipped=$((skipped + 1))
  echo "skip $1: $2"
}

# A relative path of exactly $1 bytes naming a file that holds $text.
long_name() {
  local dir="" part
  part=$(printf 'd%.0s' $(seq 200))
  while [ $(($1 - ${#dir})) -gt 250 ]; do dir+="$part/"; done
  mkdir -p "$dir"
  local name="$dir$(printf 'f%.0s' $(seq $(($1 - ${#dir}))))"
  printf "$text" >"$name"
  printf '%s' "$name"
}

# The command line.
expect "no argument" 1 '' "$usage"
expect "two arguments" 1 '' "$usage" text.txt text.txt
expect "three arguments" 1 '' "$usage" a b c
expect "missing file" 1 '' "$cannot_open" no-such-file.txt
expect "empty name" 1 '' "$cannot_open" ''
expect "hyphen is a name, not standard input" 1 '' "$cannot_open" -
expect "name like an option" 1 '' "$cannot_open" --help
expect "missing absolute path" 1 '' "$cannot_open" /no/such/dir/file.txt
expect "directory" 1 '' "$cannot_open" .

# Names reach the open unchanged.
expect "plain file" 0 "$filtered" '' text.txt
cp -- text.txt -n.txt
expect "name starting with hyphen" 0 "$filtered" '' -n.txt
cp text.txt "a b.txt"
expect "name with a blank" 0 "$filtered" '' "a b.txt"
if [ $emulated = no ]; then
  sjis_name=$(printf '\x83\x65\x83\x58\x83\x67.txt')  # テスト.txt
  cp text.txt "$sjis_name"
  expect "Shift_JIS name" 0 "$filtered" '' "$sjis_name"
elif locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  # Wine hands a Japanese name to the program in code page 932, as Windows
  # does, and maps it back to the UTF-8 name on disk.
  cp text.txt テスト.txt
  LC_ALL=ja_JP.UTF-8 expect "Shift_JIS name" 0 "$filtered" '' テスト.txt
else
  skip "Shift_JIS name" "Wine needs the ja_JP.UTF-8 locale to pass it in code page 932"
fi
expect "absolute name" 0 "$filtered" '' "$work/text.txt"
expect "name of 1023 bytes" 0 "$filtered" '' "$(long_name 1023)"
expect "name of 1024 bytes is refused, though it exists" 1 '' "$cannot_open" "$(long_name 1024)"

# Filtering: the core's cases are unit tests; these show the bytes survive
# the real streams.
printf '\x8D\x62\x81\x62\x89\xB3\x81\x6D\x81\x94\x32\x81\x6E\r\n' >markup.txt  # 甲｜乙［＃2］
expect "markers and line end" 0 '\x8D\x62\x89\xB3\x32\r\n' '' markup.txt
printf 'a\r\nb\nc\rd' >ends.txt
expect "line ends" 0 'a\r\nb\r\nc\rd' '' ends.txt
printf '\x82\xA0\x1A\x82\xA2' >eot.txt
expect "1A ends the input" 0 '\x82\xA0' '' eot.txt
printf '\x00\x82\x00\x41\xB6\xC5\xB6\x61\x82' >bytes.txt
expect "00, half-width, held lead byte" 0 '\x00\x82\x00\x41\xB6\xC5\xB6\x61\x82' '' bytes.txt
: >empty.txt
expect "empty file" 0 '' '' empty.txt

# Failures met while filtering.
head -c 3000000 /dev/zero | tr '\0' 'a' >big.txt
if [ $linux_devices = yes ] && [ -e /dev/full ]; then
  "${prog[@]}" text.txt >/dev/full 2>got.err
  rc=$?
  : >got.out
  verdict "full disk, last flush" 1 '' "$cannot_write" $rc
  "${prog[@]}" big.txt >/dev/full 2>got.err
  rc=$?
  verdict "full disk, large input" 1 '' "$cannot_write" $rc
else
  skip "full disk" "needs Linux's /dev/full, which the Windows program has not"
fi
if [ $linux_devices = yes ] && [ -r /proc/self/mem ]; then
  # Opens fine, but the first read gives EIO.
  expect "read error" 1 '' "$cannot_read" /proc/self/mem
else
  skip "read error" "needs Linux's /proc/self/mem, which the Windows program has not"
fi

"${prog[@]}" text.txt >&- 2>got.err
rc=$?
: >got.out
verdict "standard output closed" 1 '' "$cannot_write" $rc

# A reader that goes away: with SIGPIPE at its default the program dies of
# it at once, like any filter; where the caller ignores SIGPIPE, and on
# Windows, which has none, the write fails and says so.
yes | head -c1 >/dev/null
sigpipe=${PIPESTATUS[0]}
"${prog[@]}" big.txt 2>got.err | head -c1 >/dev/null
rc=${PIPESTATUS[0]}
: >got.out
if [ $emulated = no ] && [ "$sigpipe" -eq 141 ]; then
  verdict "reader goes away" 141 '' '' $rc
else
  verdict "reader goes away, no SIGPIPE" 1 '' "$cannot_write" $rc
fi

# Output keeps up with its input: what a slow writer has sent comes out
# before the input ends, as on a terminal.
if command -v mkfifo >/dev/null && command -v timeout >/dev/null; then
  rm -f in.fifo out.fifo
  mkfifo in.fifo out.fifo
  "${prog[@]}" in.fifo >out.fifo 2>got.err &
  pid=$!
  # Read and write, the input FIFO opens at once: a program that never
  # starts fails the case instead of hanging it.
  exec 5<out.fifo 4<>in.fifo
  printf 'ab\n' >&4
  timeout 20 dd bs=4 count=1 iflag=fullblock <&5 >got.out 2>/dev/null || true
  printf '|' >>got.out  # what came before the input ended | what came after
  printf 'cd' >&4
  exec 4>&-
  cat <&5 >>got.out
  exec 5<&-
  wait $pid
  verdict "output keeps up with a slow input" 0 'ab\r\n|cd' '' $?
  rm -f in.fifo out.fifo
else
  skip "output keeps up with a slow input" "needs mkfifo and timeout"
fi

# The file changes while it is read.  furioff writes into a FIFO that is
# read a little at a time, so it is known to be part way through the file.
if command -v mkfifo >/dev/null && command -v truncate >/dev/null; then
  printf "$text" >original.txt
  for _ in $(seq 19); do cat original.txt original.txt >twice.txt && mv twice.txt original.txt; done
  "${prog[@]}" original.txt >full.out
  rm -f out.fifo
  mkfifo out.fifo

  # change_while_read HOW: starts furioff on changing.txt, reads 100 kB of
  # its output, runs HOW, then reads the rest; RC is its status.
  change_while_read() {
    cp original.txt changing.txt
    "${prog[@]}" changing.txt >out.fifo 2>got.err &
    local pid=$!
    exec 3<out.fifo
    dd bs=100000 count=1 iflag=fullblock <&3 >got.out 2>/dev/null
    "$@"
    cat <&3 >>got.out
    exec 3<&-
    wait $pid
    rc=$?
  }

  # Whatever was read before the cut comes out, and then the run ends well.
  change_while_read truncate -s 1 changing.txt
  : >want.err
  size=$(wc -c <got.out)
  if [ "$size" -ge 100000 ] && [ "$size" -lt "$(wc -c <full.out)" ]; then
    head -c "$size" full.out >want.out
  else
    cp full.out want.out  # not cut short: judge() shows how far it got
  fi
  judge "file truncated while read" 0 $rc

  change_while_read sh -c 'cat original.txt >>changing.txt'
  cat full.out full.out >want.out
  judge "file appended to while read" 0 $rc
else
  skip "file changing while read" "needs mkfifo and truncate"
fi

echo "$passed passed, $failed failed, $skipped skipped"
[ $failed -eq 0 ]
