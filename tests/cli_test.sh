#!/usr/bin/env bash
# End-to-end tests of the built program: exit status, standard output and
# standard error, each compared byte for byte.
#
# usage: cli_test.sh GROUP PROGRAM [ARG...]
# GROUP names a group of cases (see the end of this file).  The words after
# it are the command that runs furioff, so that an emulator can stand in
# front of it (cli_test.sh names wine furioff.exe).  Exits 77 when this
# platform cannot run the group, so that ctest shows it as skipped.
set -u

group=${1:-}
shift
prog=("$@")
[ -n "$group" ] && [ ${#prog[@]} -ge 1 ] ||
  { echo "usage: cli_test.sh GROUP PROGRAM [ARG...]" >&2; exit 2; }
prog[-1]=$(cd "$(dirname "${prog[-1]}")" && pwd)/$(basename "${prog[-1]}")
here=$(cd "$(dirname "$0")" && pwd)

# Under an emulator the program is a Windows one: no Linux devices for it,
# no SIGPIPE, and its arguments pass through the emulator's locale.
emulated=no
[ ${#prog[@]} -gt 1 ] && emulated=yes
native_linux=no
[ $emulated = no ] && [ "$(uname -s)" = Linux ] && native_linux=yes
japanese_locale=no
locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$' && japanese_locale=yes

work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
cd "$work" || exit 2

passed=0 failed=0

# The notices as they reach a file, from the one copy the unit tests use too.
notices=$here/notices

# 漢字《よみ》 CR LF, and what becomes of it.
text='\x8A\xBF\x8E\x9A\x81\x73\x82\xE6\x82\xDD\x81\x74\r\n'
filtered='\x8A\xBF\x8E\x9A\r\n'
printf "$text" >text.txt

dump() { od -An -tx1 "$1" | head -n 8; }

# judge NAME STATUS RC [unseen]: judges a run whose output is in got.out and
# got.err and whose exit status was RC against want.out and want.err.  With
# "unseen", standard output went where nothing can be read back (a device
# that keeps nothing, or no descriptor at all), and only the other two count.
judge() {
  local name=$1 status=$2 rc=$3 out_ok=yes
  if [ "${4:-}" = unseen ]; then
    name+=" (standard output unseen)"
  else
    cmp -s got.out want.out || out_ok=no
  fi
  if [ "$rc" -eq "$status" ] && [ $out_ok = yes ] && cmp -s got.err want.err; then
    passed=$((passed + 1))
    echo "ok   $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name: status $rc, wanted $status"
    [ $out_ok = yes ] || { echo "  stdout:"; dump got.out; echo "  wanted:"; dump want.out; }
    cmp -s got.err want.err || { echo "  stderr:"; dump got.err; echo "  wanted:"; dump want.err; }
  fi
}

# want OUT ERR: OUT is a printf format for standard output; ERR is empty or
# the name of a notice in tests/notices.
want() {
  printf "$1" >want.out
  if [ -n "$2" ]; then cp "$notices/$2.err" want.err; else : >want.err; fi
}

# expect NAME STATUS STDOUT NOTICE [ARG...]: runs furioff with the ARGs.
expect() {
  local name=$1 status=$2 out=$3 err=$4
  shift 4
  "${prog[@]}" "$@" >got.out 2>got.err </dev/null
  local rc=$?
  want "$out" "$err"
  judge "$name" "$status" $rc
}

# Ends the group as skipped.
skip_group() {
  echo "skip $group: $1"
  exit 77
}

# long_name LENGTH [FILL]: a relative path of exactly LENGTH bytes, its last
# part made of the character FILL as often as fits, then f, naming a file
# that holds $text.
long_name() {
  local length=$1 fill=${2:-f} dir="" name="" part width left
  part=$(printf 'd%.0s' $(seq 200))
  while [ $((length - ${#dir})) -gt 250 ]; do dir+="$part/"; done
  mkdir -p "$dir"
  left=$((length - ${#dir}))
  width=$(printf '%s' "$fill" | wc -c)
  while [ "$left" -ge "$width" ] && [ $(($(printf '%s' "$name" | wc -c) + width)) -le 240 ]; do
    name+=$fill
    left=$((left - width))
  done
  while [ "$left" -gt 0 ]; do
    name+=f
    left=$((left - 1))
  done
  printf "$text" >"$dir$name"
  printf '%s' "$dir$name"
}

# big.txt: three million bytes in lines of "a" that end in CR LF, which
# furioff passes through unchanged.
big_text() {
  [ -f big.txt ] && return
  awk 'BEGIN { s = sprintf("%98s", ""); gsub(/ /, "a", s); for (i = 0; i < 30000; i++) printf "%s\r\n", s }' >big.txt
}

case $group in
command_line)
  expect "no argument" 1 '' usage
  expect "two arguments" 1 '' usage text.txt text.txt
  expect "three arguments" 1 '' usage a b c
  expect "missing file" 1 '' cannot_open no-such-file.txt
  expect "empty name" 1 '' cannot_open ''
  expect "hyphen is a name, not standard input" 1 '' cannot_open -
  expect "name like an option" 1 '' cannot_open --help
  expect "missing absolute path" 1 '' cannot_open /no/such/dir/file.txt
  expect "directory" 1 '' cannot_open .
  ;;

names)
  # Names reach the open unchanged.
  expect "plain file" 0 "$filtered" '' text.txt
  cp -- text.txt -n.txt
  expect "name starting with hyphen" 0 "$filtered" '' -n.txt
  cp text.txt "a b.txt"
  expect "name with a blank" 0 "$filtered" '' "a b.txt"
  expect "absolute name" 0 "$filtered" '' "$work/text.txt"
  expect "name of 1023 bytes" 0 "$filtered" '' "$(long_name 1023)"
  expect "name of 1024 bytes is refused, though it exists" 1 '' cannot_open "$(long_name 1024)"
  if [ $emulated = no ]; then
    sjis_name=$(printf '\x83\x65\x83\x58\x83\x67.txt') # テスト.txt
    cp text.txt "$sjis_name"
    expect "Shift_JIS name" 0 "$filtered" '' "$sjis_name"
  fi
  ;;

windows_names)
  [ $emulated = yes ] || skip_group "Windows names: only for the Windows program"
  [ $japanese_locale = yes ] || skip_group "needs the ja_JP.UTF-8 locale, for code page 932"
  export LC_ALL=ja_JP.UTF-8
  # The name opened is the name given: near names, that a best-fit mapping
  # to the code page would turn into the name of another file, hold other
  # text, which must not come out.
  printf 'wrong\r\n' >cafe.txt
  printf 'wrong\r\n' >a.txt
  cp text.txt café.txt
  cp text.txt ａ.txt
  expect "a name with é is not the name with e" 0 "$filtered" '' café.txt
  expect "a full-width letter is not the ASCII one" 0 "$filtered" '' ａ.txt
  mkdir -p dir
  printf 'wrong\r\n' >dir/x.txt
  cp text.txt 'dir∕x.txt'
  expect "∕ (U+2215) is no path separator" 0 "$filtered" '' 'dir∕x.txt'
  mkdir -p w deep/er
  printf 'wrong\r\n' >w/x.txt
  cp text.txt 'deep/er/..¥..¥w¥x.txt'
  cd deep/er && expect "¥ is no path separator" 0 "$filtered" '' '..¥..¥w¥x.txt'
  cd "$work" || exit 2
  cp text.txt テスト.txt
  expect "Shift_JIS name" 0 "$filtered" '' テスト.txt
  # Names code page 932 cannot hold at all.
  cp text.txt 한글.txt
  expect "Hangul name" 0 "$filtered" '' 한글.txt
  cp text.txt 鷗外.txt
  expect "a kanji outside code page 932" 0 "$filtered" '' 鷗外.txt
  # Their length counts in UTF-8.
  expect "Hangul name of 1023 UTF-8 bytes" 0 "$filtered" '' "$(long_name 1023 한)"
  expect "Hangul name of 1024 UTF-8 bytes is refused" 1 '' cannot_open "$(long_name 1024 한)"
  # A device's name opens the device there, whatever its extension.
  cp text.txt NUL.txt
  cp text.txt aux.txt
  expect "NUL.txt is a device there, not a file" 1 '' cannot_open NUL.txt
  expect "aux.txt is a device there, not a file" 1 '' cannot_open aux.txt
  ;;

filtering)
  # The core's cases are unit tests; these show the bytes survive the real
  # streams.
  printf '\x8D\x62\x81\x62\x89\xB3\x81\x6D\x81\x94\x32\x81\x6E\r\n' >markup.txt # 甲｜乙［＃2］
  expect "markers and line end" 0 '\x8D\x62\x89\xB3\x32\r\n' '' markup.txt
  printf 'a\r\nb\nc\rd' >ends.txt
  expect "line ends" 0 'a\r\nb\r\nc\rd' '' ends.txt
  printf '\x82\xA0\x1A\x82\xA2' >eot.txt
  expect "1A ends the input" 0 '\x82\xA0' '' eot.txt
  printf '\x00\x82\x00\x41\xB6\xC5\xB6\x61\x82' >bytes.txt
  expect "00, half-width, held lead byte" 0 '\x00\x82\x00\x41\xB6\xC5\xB6\x61\x82' '' bytes.txt
  : >empty.txt
  expect "empty file" 0 '' '' empty.txt
  ;;

sample)
  # The README's first command, byte for byte.
  "${prog[@]}" "$here/../examples/sample.txt" >got.out 2>got.err
  rc=$?
  cp "$here/../examples/sample.expected" want.out
  : >want.err
  judge "examples/sample.txt" 0 $rc
  # 8192 times over, through a pipe: blocks read ahead, and on a machine
  # with cores to spare each filtered by two threads.
  cp "$here/../examples/sample.txt" many.txt
  cp "$here/../examples/sample.expected" want.out
  for _ in $(seq 13); do
    cat many.txt many.txt >twice.txt && mv twice.txt many.txt
    cat want.out want.out >twice.txt && mv twice.txt want.out
  done
  "${prog[@]}" many.txt 2>got.err | cat >got.out
  rc=${PIPESTATUS[0]}
  judge "examples/sample.txt 8192 times, through a pipe" 0 $rc
  ;;

output_is_input)
  # Standard output is the input file: refused before a byte is read or
  # written, and the file is left as it was.  What the file holds afterwards
  # is the case's standard output.  The Windows program gets its redirection
  # from cmd, as on Windows: the handles Wine makes of a shell's descriptors
  # cannot tell which file they are.
  run_redirected() { # FILE OP TARGET: furioff FILE OP TARGET, standard error to got.err
    if [ $emulated = yes ]; then
      local exe
      exe=Z:$(printf '%s' "${prog[-1]}" | tr / '\\')
      "${prog[@]:0:${#prog[@]}-1}" cmd /c "$exe $1 $2 $3 2>got.err"
    else
      case $2 in
        '>>') "${prog[@]}" "$1" >>"$3" 2>got.err ;;
        '>') "${prog[@]}" "$1" >"$3" 2>got.err ;;
        '1<>') "${prog[@]}" "$1" 1<>"$3" 2>got.err ;;
      esac
    fi
  }
  self_case() { # NAME STATUS OP TARGET
    local name=$1 status=$2 op=$3 target=$4
    cp text.txt self.txt
    ln -f self.txt link.txt
    run_redirected self.txt "$op" "$target"
    local rc=$?
    cp self.txt got.out
    if [ "$op" = '>' ]; then want '' ''; else want "$text" output_is_input; fi
    judge "$name" "$status" $rc
  }
  self_case "appended to itself" 1 '>>' self.txt
  self_case "appended to a hard link of itself" 1 '>>' link.txt
  [ $emulated = yes ] || self_case "written over itself" 1 '1<>' self.txt
  # The shell has emptied the file before furioff starts: nothing to read.
  self_case "emptied by the shell" 0 '>' self.txt
  if [ $native_linux = yes ]; then
    # A FIFO read and written at once would hand the output back for ever,
    # empty as it starts.
    mkfifo loop.fifo
    timeout 10 "${prog[@]}" loop.fifo 1<>loop.fifo 2>got.err
    rc=$?
    : >got.out
    want '' output_is_input
    judge "a FIFO as its own output" 1 $rc
    rm loop.fifo
    if [ "$(id -u)" -eq 0 ] && command -v losetup >/dev/null; then
      # A block device written while it is read: the image would be
      # overwritten.
      printf "$text" >disk.img
      truncate -s 64K disk.img
      cp disk.img disk.before
      if device=$(losetup -f --show disk.img 2>/dev/null); then
        timeout 10 "${prog[@]}" "$device" 1<>"$device" 2>got.err
        rc=$?
        losetup -d "$device"
        cmp -s disk.img disk.before && : >got.out || echo changed >got.out
        want '' output_is_input
        judge "a block device as its own output" 1 $rc
      fi
      # Two file systems whose files have the same inode number: the file
      # is not the output, however alike the numbers.
      mkdir one two
      if unshare -m sh -c 'mount -t tmpfs none one && mount -t tmpfs none two &&
          cp text.txt one/ && cp text.txt two/ &&
          [ "$(stat -c %i one/text.txt)" = "$(stat -c %i two/text.txt)" ] &&
          "$1" one/text.txt >>two/text.txt 2>got.err; echo $? >got.rc;
          cat two/text.txt >got.out' sh "${prog[-1]}" && [ -s got.rc ]; then
        want "$text$filtered" ''
        judge "a file with the output's inode number on another file system" 0 "$(cat got.rc)"
      fi
    fi
  fi
  # Output to another file is no concern of this group's.
  ;;

full_disk)
  [ $native_linux = yes ] && [ -w /dev/full ] || skip_group "needs Linux's /dev/full"
  # The device keeps nothing, so there is no standard output to compare:
  # the file_size_limit group shows what reaches a file that fills up.
  big_text
  for input in text.txt big.txt; do
    "${prog[@]}" $input >/dev/full 2>got.err
    rc=$?
    want '' cannot_write
    judge "full disk, $input" 1 $rc unseen
  done
  ;;

file_size_limit)
  [ $native_linux = yes ] || skip_group "needs a Linux program under ulimit -f"
  # Past the limit a write fails with EFBIG, as on a full disk, once the
  # signal that would end the program is ignored.  What was written is all
  # there, up to the limit and no further.
  big_text
  (trap '' XFSZ; ulimit -f 1000; exec "${prog[@]}" big.txt >got.out 2>got.err)
  rc=$?
  head -c 1024000 big.txt >want.out
  cp "$notices/cannot_write.err" want.err
  judge "file size limit part way" 1 $rc
  ;;

read_error)
  [ $native_linux = yes ] && [ -r /proc/self/mem ] || skip_group "needs Linux's /proc/self/mem"
  # Opens fine, but the first read gives EIO.
  expect "read error" 1 '' cannot_read /proc/self/mem
  ;;

unreadable)
  cp text.txt locked.txt
  chmod 000 locked.txt
  if [ "$(id -u)" -ne 0 ]; then
    expect "unreadable file" 1 '' cannot_open locked.txt
  elif [ $emulated = no ] && id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
    # root reads anything: the case runs as a user without privileges.
    chmod 755 "$work"
    setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
      "${prog[@]}" locked.txt >got.out 2>got.err </dev/null
    rc=$?
    want '' cannot_open
    judge "unreadable file" 1 $rc
  else
    skip_group "run as root, with no unprivileged user to run the case as"
  fi
  ;;

closed_output)
  # With no standard output at all there is nothing to capture; the notice
  # and the status tell.
  "${prog[@]}" text.txt >&- 2>got.err
  rc=$?
  want '' cannot_write
  judge "standard output closed" 1 $rc unseen
  # Nothing to write is nothing lost.
  : >empty.txt
  "${prog[@]}" empty.txt >&- 2>got.err
  rc=$?
  want '' ''
  judge "standard output closed, nothing to write" 0 $rc unseen
  # With standard input closed too, the file takes descriptor 0, and the
  # close of descriptor 1 finds nothing there: not a loss.
  "${prog[@]}" empty.txt <&- >&- 2>got.err
  rc=$?
  judge "standard input and output closed, nothing to write" 0 $rc unseen
  ;;

reader_goes_away)
  # With SIGPIPE at its default the program dies of it at once, like any
  # filter; on Windows, which has none, the write fails and says so.
  big_text
  "${prog[@]}" big.txt 2>got.err | head -c1 >got.out
  rc=${PIPESTATUS[0]}
  printf 'a' >want.out
  if [ $emulated = no ]; then
    : >want.err
    judge "reader goes away" 141 $rc
  else
    cp "$notices/cannot_write.err" want.err
    judge "reader goes away, no SIGPIPE" 1 $rc
  fi
  ;;

sigpipe_ignored)
  [ $emulated = no ] || skip_group "Windows has no SIGPIPE to ignore"
  # Where the caller ignores SIGPIPE, the write fails and says so.
  big_text
  (
    trap '' PIPE
    "${prog[@]}" big.txt 2>got.err | head -c1 >got.out
    exit "${PIPESTATUS[0]}"
  )
  rc=$?
  printf 'a' >want.out
  cp "$notices/cannot_write.err" want.err
  judge "reader goes away, SIGPIPE ignored" 1 $rc
  ;;

nonblocking_output)
  [ $native_linux = yes ] || skip_group "needs a POSIX program and perl to set O_NONBLOCK"
  command -v perl >/dev/null || skip_group "needs perl"
  # A pipe that another program made non-blocking, read slowly: the pipe
  # fills, a write says EAGAIN, and furioff waits instead of giving up.
  big_text
  perl -MFcntl -e 'fcntl(STDOUT, F_SETFL, fcntl(STDOUT, F_GETFL, 0) | O_NONBLOCK) or die;
                   exec @ARGV or die' "${prog[@]}" big.txt 2>got.err |
    (sleep 1; cat) >got.out
  rc=${PIPESTATUS[0]}
  cp big.txt want.out
  : >want.err
  judge "non-blocking pipe, slow reader" 0 $rc
  ;;

slow_input)
  command -v mkfifo >/dev/null && command -v timeout >/dev/null ||
    skip_group "needs mkfifo and timeout"
  # Output keeps up with its input: what a slow writer has sent comes out
  # before the input ends, as on a terminal.
  mkfifo in.fifo out.fifo
  "${prog[@]}" in.fifo >out.fifo 2>got.err &
  pid=$!
  # Read and write, the input FIFO opens at once: a program that never
  # starts fails the case instead of hanging it.
  exec 5<out.fifo 4<>in.fifo
  printf 'ab\n' >&4
  timeout 20 dd bs=4 count=1 iflag=fullblock <&5 >got.out 2>/dev/null || true
  printf '|' >>got.out # what came before the input ended | what came after
  printf 'cd' >&4
  exec 4>&-
  cat <&5 >>got.out
  exec 5<&-
  wait $pid
  rc=$?
  want 'ab\r\n|cd' ''
  judge "output keeps up with a slow input" 0 $rc
  ;;

changing_file)
  command -v mkfifo >/dev/null && command -v truncate >/dev/null ||
    skip_group "needs mkfifo and truncate"
  # The file changes while it is read.  furioff writes into a FIFO that is
  # read a little at a time, so it is known to be part way through the file.
  printf "$text" >original.txt
  for _ in $(seq 19); do cat original.txt original.txt >twice.txt && mv twice.txt original.txt; done
  "${prog[@]}" original.txt >full.out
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
    cp full.out want.out # not cut short: judge() shows how far it got
  fi
  judge "file truncated while read" 0 $rc

  change_while_read sh -c 'cat original.txt >>changing.txt'
  cat full.out full.out >want.out
  judge "file appended to while read" 0 $rc
  ;;

low_memory)
  [ $native_linux = yes ] || skip_group "needs a Linux program under ulimit -v"
  [ "${FURIOFF_SANITIZED:-0}" = 0 ] || skip_group "a sanitizer's shadow memory needs more than any tight limit"
  # Under address-space limits from too little to start up to plenty, each
  # run either cannot start at all or gives the whole output: never a
  # crash, never a short text.
  big_text
  ran=0
  for limit in $(seq 1024 256 8192); do
    (ulimit -v "$limit"; exec "${prog[@]}" big.txt >got.out 2>got.err)
    rc=$?
    if [ $rc -eq 127 ] && [ ! -s got.out ]; then
      continue # the loader could not map the program
    fi
    ran=$((ran + 1))
    cp big.txt want.out
    : >want.err
    judge "ulimit -v $limit" 0 $rc
  done
  [ $ran -gt 0 ] || { echo "FAIL no limit let the program start"; failed=$((failed + 1)); }
  ;;

windows_batch)
  [ $emulated = yes ] || skip_group "the batch file is for the Windows program"
  # examples/filter-folder.bat under cmd: every text filtered into out, under
  # its own name, and status 0.  (Wine's cmd sets no error level when a
  # redirection fails, so the failure branch is not driven here.)
  # Names with the characters cmd treats specially (%, ^, &, !) are filtered
  # under their own names, and nothing else is written; the README and the
  # license of the unzipped folder are left alone.
  mkdir -p batch
  cp "$here/../examples/filter-folder.bat" batch/
  names=(a.txt "b c.txt" "100%.txt" "%OS%x.txt" "a^b.txt" "a&b.txt" "a!b.txt")
  for n in "${names[@]}"; do cp text.txt "batch/$n"; done
  echo "not a text" >batch/README.txt
  echo "not a text" >batch/LICENSE.txt
  cd batch || exit 2
  WINEPATH=$(printf 'Z:%s' "$(dirname "${prog[-1]}")" | tr / '\\\\') \
    "${prog[@]:0:${#prog[@]}-1}" cmd /c filter-folder.bat >../got.err 2>&1
  rc=$?
  cd "$work" || exit 2
  : >got.out
  for n in "${names[@]}"; do cat "batch/out/$n" >>got.out 2>/dev/null; done
  [ "$(ls batch/out | wc -l)" -eq ${#names[@]} ] || echo "out holds: $(ls batch/out | tr '\n' ' ')" >>got.err
  want "$(for n in "${names[@]}"; do printf '%s' "$filtered"; done)" ''
  judge "filter-folder.bat, names with % ^ & !" 0 $rc

  # The README's lines for cmd, in a batch file in code page 932: the
  # filtered text in 作品_ルビなし.txt, and 0 for %ERRORLEVEL%.
  [ $japanese_locale = yes ] || skip_group "needs the ja_JP.UTF-8 locale, for code page 932"
  mkdir -p prompt
  cp text.txt prompt/作品.txt
  printf 'chcp 932\r\nfurioff \x8d\xec\x95\x69.txt > \x8d\xec\x95\x69_\x83\x8b\x83\x72\x82\xc8\x82\xb5.txt\r\necho %%ERRORLEVEL%%\r\n' \
    >prompt/readme.bat
  cd prompt || exit 2
  LC_ALL=ja_JP.UTF-8 WINEPATH=$(printf 'Z:%s' "$(dirname "${prog[-1]}")" | tr / '\\\\') \
    "${prog[@]:0:${#prog[@]}-1}" cmd /c readme.bat >shown.txt 2>&1
  rc=$?
  cd "$work" || exit 2
  cp prompt/作品_ルビなし.txt got.out
  : >got.err
  [ "$(tr -d '\r' <prompt/shown.txt | grep -a . | tail -n 1)" = 0 ] || echo "ERRORLEVEL was not 0" >got.err
  want "$filtered" ''
  judge "the README's cmd lines" 0 $rc
  ;;

*)
  echo "cli_test.sh: no group $group" >&2
  exit 2
  ;;
esac

echo "$passed passed, $failed failed"
[ $failed -eq 0 ] && [ $passed -gt 0 ]
