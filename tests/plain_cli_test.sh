#!/usr/bin/env bash
# End-to-end tests of furioff-plain: exit status, standard output, standard
# error and the files it writes.
#
# usage: plain_cli_test.sh PROGRAM [ARG...]
# The words are the command that runs furioff-plain, so that an emulator
# can stand in front of it.  Cases the platform cannot run are left out
# and named.
set -u
tests=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=program_harness.sh
source "$tests/program_harness.sh"

# 漢字《かんじ》 CR LF, and ［＃改ページ］ CR LF on a line of its own.
printf '\x8a\xbf\x8e\x9a\x81\x73\x82\xa9\x82\xf1\x82\xb6\x81\x74\r\n\x81\x6d\x81\x94\x89\xfc\x83\x79\x81\x5b\x83\x57\x81\x6e\r\n' >a.txt
printf '漢字\n' >a.want

ok=yes; run a.txt >got.out; [ $? -eq 0 ] && cmp -s got.out a.want && [ ! -s got.err ] || ok=no
check "one file to standard output"
ok=yes; run <a.txt >got.out && cmp -s got.out a.want || ok=no
check "standard input, no argument"
ok=yes; run - <a.txt >got.out && cmp -s got.out a.want || ok=no
check "standard input, -"
ok=yes; run a.txt a.txt >got.out && cmp -s got.out <(cat a.want a.want) || ok=no
check "files one after the other"
ok=yes; run --crlf a.txt >got.out && [ "$(od -An -tx1 got.out | tr -d ' \n')" = e6bca2e5ad970d0a ] || ok=no
check "--crlf"
ok=yes; run no-such.txt a.txt >got.out; rc=$?
[ $rc -eq 1 ] && cmp -s got.out a.want && grep -q '^furioff-plain: no-such.txt: No such file or directory' got.err || ok=no
check "a missing file fails, the others are done"
ok=yes; run --no-such-option a.txt >got.out; [ $? -eq 2 ] && [ ! -s got.out ] && grep -q "unknown option" got.err || ok=no
check "a wrong option is status 2"
ok=yes; run -j 0 a.txt >got.out; [ $? -eq 2 ] || ok=no
check "-j 0 is status 2"
# ※［＃「口＋斗」、27-1］ names no code.
printf '\x81\xa6\x81\x6d\x81\x94\x81\x75\x8c\xfb\x81\x7b\x93\x6c\x81\x76\x81\x41\x32\x37\x2d\x31\x81\x6e\r\n' >gaiji.txt
ok=yes
[ "$(run gaiji.txt)" = ※ ] && [ "$(run --gaiji=geta gaiji.txt)" = 〓 ] && [ -z "$(run --gaiji=drop gaiji.txt)" ] || ok=no
run --gaiji=other gaiji.txt >got.out; [ $? -eq 2 ] && grep -q 'keep, geta or drop' got.err || ok=no
check "--gaiji: ※, 〓 or nothing for a reference that names no code"
printf '漢字《かんじ》\r\n［＃改ページ］\r\n' >utf8.txt
ok=yes
run utf8.txt >got.out && cmp -s got.out a.want && run --from=utf-8 utf8.txt >got.out && cmp -s got.out a.want || ok=no
run --from=sjis a.txt >got.out && cmp -s got.out a.want || ok=no
run --from=latin1 a.txt >got.out; [ $? -eq 2 ] || ok=no
check "UTF-8 texts, told apart or named with --from"
# UTF-16 without a mark, told by its NULs; texts that cannot be in the
# encoding they are read as fail, named, and are not written.
printf '\x22\x6f\x57\x5b\x0d\x00\x0a\x00' >utf16le.txt   # 漢字 CR LF
printf '\x6f\x22\x5b\x57\x00\x0d\x00\x0a' >utf16be.txt
ok=yes
for f in utf16le.txt utf16be.txt; do
  run "$f" >got.out && cmp -s got.out a.want && [ ! -s got.err ] || ok=no
done
run --from=utf-16 utf16be.txt >got.out && cmp -s got.out a.want || ok=no
check "UTF-16 without a byte order mark, either order"
cat a.txt a.txt a.txt >sjis3.txt
{ printf '\xef\xbb\xbf'; cat sjis3.txt; } >marked-sjis.txt
printf 'ab\0cd\r\n' >nulbyte.txt
printf '\xe6\xbc\xa2\xff\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2\xe5\xad\x97\r\n' >bad-utf8.txt
ok=yes
while IFS='|' read -r args want; do
  # shellcheck disable=SC2086
  run -o enc $args >got.out; rc=$?
  f=${args##* }
  [ $rc -eq 1 ] && [ ! -e "enc/$f" ] && grep -qF "$f: $want" got.err && grep -q 'not written$' got.err ||
    { ok=no; echo "  $args: status $rc; $(cat got.err)"; }
  # shellcheck disable=SC2086
  run $args >got.out; [ $? -eq 1 ] && grep -q 'what was written of it is not its text$' got.err || ok=no
  # shellcheck disable=SC2086
  run --jsonl $args >got.out; [ $? -eq 1 ] && [ ! -s got.out ] && grep -q 'left out$' got.err || ok=no
done <<'CASES'
--from=utf-16 sjis3.txt|not UTF-16: 
--from=utf-8 sjis3.txt|not UTF-8: 
marked-sjis.txt|not UTF-8: 
--from=sjis nulbyte.txt|holds NUL bytes (the first on line 1), which no Shift_JIS text does
CASES
run --from=utf-8 bad-utf8.txt >got.out; [ $? -eq 0 ] && [ "$(cat got.out)" = 漢$'\uFFFD'字漢字漢字 ] &&
  grep -q 'bad-utf8.txt:1: 1 byte sequence that is not UTF-8 (or a C1 control)' got.err && ! grep -q 'Shift_JIS' got.err || ok=no
check "a text that cannot be in its encoding fails, naming it; a few bad bytes are said as that encoding's"
# A line typed at a terminal comes out before the next is typed: in the
# locale's character set, or, where that is neither, as its first
# character beyond ASCII says.
if [ $emulated = no ] && command -v python3 >/dev/null && locale -a 2>/dev/null | grep -qi '^ja_JP.utf-\?8$'; then
  ok=yes
  kana_utf8=$(printf '東京駅です' | od -An -tx1 | tr -d ' \n')
  kana_sjis=$(printf '\x93\x8c\x8b\x9e\x89\x77\x82\xc5\x82\xb7' | od -An -tx1 | tr -d ' \n')
  want="${kana_utf8}0a"
  for row in "ja_JP.UTF-8 $kana_utf8 $want" "C $kana_utf8 $want" "C $kana_sjis $want" "C 616263 6162630a"; do
    read -r loc typed expect <<<"$row"
    got=$(timeout 20 python3 "$tests/terminal_input.py" "$loc" "$typed" "${prog[@]}")
    [ "$got" = "$expect" ] || { ok=no; echo "  LC_ALL=$loc, typed $typed: $got"; }
  done
  check "a line typed at a terminal comes out at once, read as the terminal's character set"
else
  echo "skip a line typed at a terminal (emulated, or no python3 or ja_JP.UTF-8 locale)"
fi
ok=yes; run --help >got.out; [ $? -eq 0 ] && grep -q -- '--output' got.out && [ ! -s got.err ] || ok=no
check "--help, on standard output"
ok=yes; run --version >got.out; [ $? -eq 0 ] && grep -q '^furioff-plain [0-9]' got.out || ok=no
check "--version, on standard output"

# A folder with texts at several depths, and files of the same name.
mkdir -p lib/one/deep lib/two
for f in lib/one/x.txt lib/one/deep/y.txt lib/two/x.txt lib/z.TXT; do cp a.txt "$f"; done
echo "not a text" >lib/notes.md
ok=yes; run -o out lib >got.out
[ $? -eq 0 ] && [ ! -s got.out ] || ok=no
for f in one/x.txt one/deep/y.txt two/x.txt z.TXT; do cmp -s "out/$f" a.want || ok=no; done
[ ! -e out/notes.md ] || ok=no
[ -z "$(find out -name '*.part')" ] || ok=no
check "-o keeps the folders, takes only *.txt"
ok=yes
run --jsonl a.txt >got.out &&
  [ "$(cat got.out)" = '{"path":"a.txt","member":null,"card":null,"work":null,"title":"漢字","subtitle":null,"author":null,"original_title":null,"translator":null,"editor":null,"roles":[],"header":["漢字"],"colophon":null,"warnings":[],"ruby":null,"text":"漢字\n"}' ] || ok=no
run --jsonl -o jl lib no-such.txt >got.out; [ $? -eq 1 ] && [ "$(find jl -type f)" = jl/texts.jsonl ] &&
  [ "$(wc -l <jl/texts.jsonl)" -eq 4 ] && grep -q '"path":"lib/one/deep/y.txt"' jl/texts.jsonl || ok=no
check "--jsonl: a line a text, to standard output or to DIR/texts.jsonl, failures left out"
printf '\x8a\xbf\x8e\x9a\x81\x73\x82\xa9\x82\xf1\x81\x74\r\n\x82\xa9\x81\x73\x82\xe6\x81\x74\r\n' >spans.txt  # 漢字《かん》 か《よ》
ok=yes
run --jsonl --ruby=spans --messages=json spans.txt >got.out &&
  grep -qF '"ruby":[[0,2,"かん"],[4,0,"よ"]],"text":"漢字\nか\n"}' got.out &&
  [ "$(cat got.err)" = '{"about":"spans.txt","line":2,"kind":"reading_without_base","message":"1 reading with no base before it, given an empty span (the first on this line)"}' ] &&
  run --ruby=spans spans.txt >got.out && [ "$(cat got.out)" = $'\uFFF9漢字\uFFFAかん\uFFFB\nか\uFFF9\uFFFAよ\uFFFB' ] || ok=no
run --messages=json no-such.txt >got.out; [ $? -eq 1 ] &&
  python3 -c 'import json, sys; m = json.loads(open(sys.argv[1], encoding="utf-8").read()); assert m["about"] == "no-such.txt" and m["kind"] == "message", m' got.err || ok=no
check "--ruby=spans: readings beside a record's text, or marked in the text; --messages=json"
if [ $emulated = no ] && [ "$(uname)" = Linux ]; then
  ok=yes; mkdir -p badname; cp a.txt "badname/x$(printf '\xff')y.txt"
  run --jsonl badname >got.out; [ $? -eq 1 ] && grep -qF '"path":"badname/x'$'\uFFFD''y.txt"' got.out &&
    python3 -c 'import json, sys; [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]' got.out &&
    grep -q "its name is not UTF-8" got.err || ok=no
  check "--jsonl: a name that is not UTF-8 gives U+FFFD in its line, which loads, and is said"
fi
# The file is replaced only by a run that converted a text, and whole.
ok=yes; cp jl/texts.jsonl jl.before
run --jsonl -o jl no-such.txt >got.out; [ $? -eq 1 ] && cmp -s jl/texts.jsonl jl.before &&
  grep -q '^furioff-plain: jl[/\\]texts.jsonl: no text was converted' got.err || ok=no
[ -z "$(find jl -name '*.part')" ] || ok=no
check "--jsonl -o: a run that converts nothing leaves the last file as it was"
# Names from a list, one a line (CR LF too) or ended by NUL, besides those
# given; a list that names nothing, or cannot be read, is status 2.
ok=yes; mkdir -p listed; cp a.txt listed/x.txt; cp a.txt "listed/y z.txt"
printf 'listed/x.txt\r\nlisted/y z.txt\n\n' >names.lst
run --jsonl --files-from=names.lst a.txt >got.out && [ "$(grep -o '"path":"[^"]*"' got.out | tr '\n' ' ')" = '"path":"a.txt" "path":"listed/x.txt" "path":"listed/y z.txt" ' ] || ok=no
printf 'listed/y z.txt\0listed/x.txt\0' | run --files-from - -0 >got.out && cmp -s got.out <(cat a.want a.want) || ok=no
: >none.lst; run --files-from none.lst >got.out; [ $? -eq 2 ] && grep -q 'names no input' got.err || ok=no
run --files-from no-such.lst >got.out; [ $? -eq 2 ] || ok=no
run -0 a.txt >got.out; [ $? -eq 2 ] || ok=no
check "--files-from and -0: inputs named by a list, never through argv"

# Its own folder as input, and a.txt beside a.zip: one file is written, so
# no text's place can clash with another's or with an input.
mkdir -p own; cp a.txt own/a.txt; cp a.txt own/b.txt; (cd own && zip -q a.zip a.txt 2>/dev/null)
ok=yes; run --jsonl -o own own >got.out; [ $? -eq 0 ] && [ ! -s got.err ] &&
  [ "$(wc -l <own/texts.jsonl)" -eq "$([ -f own/a.zip ] && echo 3 || echo 2)" ] || ok=no
check "--jsonl -o into a folder it reads: no clash, every text once"

ok=yes
for j in 1 2 7; do run -j $j lib >"j$j.out" || ok=no; done
cmp -s j1.out j2.out && cmp -s j1.out j7.out && [ "$(wc -l <j1.out)" -eq 4 ] || ok=no
check "-j gives the same bytes in the same order"

ok=yes; run -o out -j 3 lib >got.out && run -o out lib >got.out && cmp -s out/one/x.txt a.want || ok=no
check "-o again replaces the outputs"

# Arguments outside the current folder go under their name alone.
mkdir -p here elsewhere
cp a.txt elsewhere/far.txt
ok=yes
(cd here && "${prog[@]}" -o out ../elsewhere/far.txt "$work/a.txt" 2>../got.err) || ok=no
cmp -s here/out/far.txt a.want && cmp -s here/out/a.txt a.want || ok=no
[ -z "$(find "$work" -path "$work/here" -prune -o -name 'far.txt' -newer a.want -print | grep -v elsewhere)" ] || ok=no
[ "$(find here/out -type f | wc -l)" -eq 2 ] || ok=no
check "absolute and .. arguments stay inside the output folder"

# Both go under their name alone: x.txt.
ok=yes; run -o clash ../"$(basename "$work")"/lib/one/x.txt "$work/lib/two/x.txt" a.txt >got.out; rc=$?
[ $rc -eq 1 ] && [ ! -e clash/x.txt ] && cmp -s clash/a.txt a.want &&
  grep -q 'would both be written to' got.err && grep -q 'lib/two/x.txt' got.err &&
  grep -q 'lib/one/x.txt' got.err || ok=no
check "two inputs onto one output are refused, with both names"

ok=yes; mkdir -p self; cp a.txt self/a.txt
(cd self && "${prog[@]}" -o . a.txt 2>../got.err); rc=$?
[ $rc -eq 1 ] && cmp -s self/a.txt a.txt && grep -q 'is the input' got.err || ok=no
check "an output onto its input is refused"

ok=yes; run - - <a.txt >got.out; [ $? -eq 2 ] && [ ! -s got.out ] && grep -q 'named twice' got.err || ok=no
check "standard input twice is status 2"
ok=yes; timeout 10 "${prog[@]}" -o out </dev/zero >got.out 2>got.err; [ $? -eq 2 ] && grep -q -- '-o needs the files' got.err || ok=no
check "-o with no input is status 2 at once, nothing read"

# A name that could move a terminal's cursor reaches it quoted.
ok=yes; run $'no\e[31m\nsuch.txt' >got.out; [ $? -eq 1 ] && grep -q "^furioff-plain: 'no\\\\x1B\[31m\\\\nsuch.txt': " got.err &&
  [ "$(wc -l <got.err)" -eq 1 ] || ok=no
check "names with control characters are quoted in messages"

# Windows cannot open these names as the files they say.
if [ $emulated = yes ]; then
  mkdir -p winnames/sub. winnames/sub
  for f in NUL.txt aux.txt winnames/CON.txt winnames/ok.txt winnames/sub/in.txt "winnames/sub./dot.txt"; do
    cp a.txt "$f"
  done
  ok=yes; run NUL.txt >got.out; [ $? -eq 1 ] && [ ! -s got.out ] && grep -q 'NUL.txt: the name of a device' got.err || ok=no
  timeout 20 "${prog[@]}" aux.txt >got.out 2>got.err; [ $? -eq 1 ] && grep -q 'aux.txt: the name of a device' got.err || ok=no
  check "device names on the command line are refused, not read"
  ok=yes; run -o winout winnames >got.out; rc=$?
  [ $rc -eq 1 ] && cmp -s winout/ok.txt a.want && cmp -s winout/sub/in.txt a.want &&
    grep -q 'CON.txt: the name of a device' got.err && grep -q 'sub\.: a name that Windows cannot' got.err &&
    [ ! -e winout/CON.txt ] || ok=no
  check "a walk names what Windows cannot open and converts the rest"
  if locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
    for n in Ä.txt ä.txt Ａ.txt ａ.txt; do cp a.txt "$n"; done
    ok=yes; LC_ALL=ja_JP.UTF-8 "${prog[@]}" -o caseout Ä.txt ä.txt Ａ.txt ａ.txt 2>got.err; rc=$?
    [ $rc -eq 1 ] && [ "$(grep -c 'would both be written' got.err)" -eq 4 ] &&
      [ -z "$(ls caseout 2>/dev/null)" ] || ok=no
    check "names that differ only in case beyond ASCII are one file on Windows: refused"
  fi
fi

# Names beyond ASCII, and beyond code page 932 (鷗, Hangul): opened as
# given, written under the same name, named in messages in UTF-8.  The
# Windows program takes them in UTF-16, through Wine's locale.
if locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$' || [ $emulated = no ]; then
  names=(作品.txt 鷗外.txt 한글.txt)
  for n in "${names[@]}"; do cp a.txt "$n"; done
  ok=yes
  LC_ALL=ja_JP.UTF-8 "${prog[@]}" -o names "${names[@]}" 2>got.err || ok=no
  for n in "${names[@]}"; do cmp -s "names/$n" a.want || ok=no; done
  LC_ALL=ja_JP.UTF-8 "${prog[@]}" 鷗なし.txt >got.out 2>got.err
  grep -q '^furioff-plain: 鷗なし.txt: ' got.err || ok=no
  check "names beyond ASCII and code page 932"
fi

if [ $emulated = no ]; then
  ok=yes; cp a.txt self2.txt
  run self2.txt >>self2.txt; rc=$?
  [ $rc -eq 1 ] && cmp -s self2.txt a.txt || ok=no
  check "standard output onto its input is refused"

  ok=yes; cp a.txt self3.txt
  # (A run that does not refuse would grow the file without end.)
  timeout 10 "${prog[@]}" - <self3.txt >>self3.txt 2>got.err; rc=$?
  [ $rc -eq 1 ] && cmp -s self3.txt a.txt && grep -q 'standard input: it is standard output' got.err || ok=no
  timeout 10 "${prog[@]}" - <self3.txt 1<>self3.txt 2>got.err; rc2=$?
  [ $rc2 -eq 1 ] && cmp -s self3.txt a.txt || ok=no
  check "standard input that is standard output is refused"

  # An input that is standard output's file, empty when the run starts:
  # the texts before it would fill it.  The same with every -j.
  ok=yes
  for j in 1 2; do
    : >empty.txt
    timeout 10 "${prog[@]}" -j $j a.txt empty.txt >empty.txt 2>got.err; rc=$?
    [ $rc -eq 1 ] && cmp -s empty.txt a.want && grep -q 'empty.txt: it is standard output' got.err || ok=no
  done
  : >empty.txt
  timeout 10 "${prog[@]}" empty.txt >empty.txt 2>got.err; rc=$?
  [ $rc -eq 1 ] && [ ! -s empty.txt ] || ok=no
  check "an input that is standard output is refused whatever its size"

  ok=yes; rm -f ff; mkfifo ff
  timeout 10 "${prog[@]}" ff 1<>ff 2>got.err; rc=$?
  [ $rc -eq 1 ] && grep -q 'ff: it is standard output' got.err || ok=no
  check "a FIFO that is both input and output is refused"

  if [ -w /dev/full ]; then
    ok=yes; run -j 2 lib >/dev/full; [ $? -eq 1 ] && [ "$(grep -c 'standard output: cannot write' got.err)" -eq 1 ] || ok=no
    check "a full standard output is status 1 with -j 2, said once"
  fi

  # A signal that ends the run leaves no temporary file, after more texts
  # were written than there are files at once (each gives its place back).
  mkdir -p before
  for i in $(seq 300); do cp a.txt before/$i.txt; done
  for sig in INT TERM HUP QUIT; do
    ok=yes; rm -rf sigout slow.txt; mkfifo slow.txt
    # A shell starts what it runs in the background with SIGINT and SIGQUIT
    # ignored.
    env --default-signal=INT,QUIT "${prog[@]}" -j 1 -o sigout before slow.txt 2>got.err &
    pid=$!
    exec 7>slow.txt
    head -c 100000 a.txt >&7 2>/dev/null; printf '%s' "$(cat a.txt)" >&7
    for _ in $(seq 50); do [ -n "$(find sigout -name '*.part' 2>/dev/null)" ] && break; sleep 0.1; done
    [ -n "$(find sigout -name '*.part' 2>/dev/null)" ] || ok=no
    kill -$sig $pid
    { wait $pid; } 2>/dev/null; rc=$?
    exec 7>&-
    [ $rc -eq $((128 + $(kill -l $sig))) ] && [ -z "$(find sigout -name '*.part')" ] || ok=no
    check "SIG$sig leaves no temporary file"
  done

  # Standard error a pipe that closes at once, and a file size limit: each
  # is a failed write, said where it can be, and no temporary is left.
  mkdir -p piped
  for i in $(seq 300); do cp a.txt piped/$i.txt; done
  printf 'x\r\n' >piped/0.txt; printf '\xff\xff\r\n' >>piped/0.txt  # a message for stderr
  ok=yes; rm -rf pipeout
  # (Python starts it with SIGPIPE as the default, the pipe's reader gone.)
  python3 -c 'import os, subprocess, sys
r, w = os.pipe(); os.close(r)
sys.exit(subprocess.run(sys.argv[1:], stderr=w).returncode % 256)' "${prog[@]}" -j 2 -o pipeout piped
  [ $? -eq 0 ] || ok=no
  [ -z "$(find pipeout -name '*.part')" ] && [ "$(find pipeout -name '*.txt' | wc -l)" -eq 301 ] || ok=no
  check "a closed pipe on standard error ends nothing and leaves no temporary file"
  head -c 40000 /dev/zero | tr '\0' 'a' >big.txt
  ok=yes; rm -rf fsz
  (ulimit -f 8 && "${prog[@]}" -o fsz big.txt a.txt 2>got.err); rc=$?
  [ $rc -eq 1 ] && [ -z "$(find fsz -name '*.part')" ] && [ ! -e fsz/big.txt ] && cmp -s fsz/a.txt a.want &&
    grep -q '^furioff-plain: fsz/big.txt: cannot write: File too large' got.err || ok=no
  mkdir -p jfsz; echo old >jfsz/texts.jsonl
  (ulimit -f 8 && "${prog[@]}" --jsonl -o jfsz big.txt a.txt 2>got.err); rc=$?
  [ $rc -eq 1 ] && [ "$(cat jfsz/texts.jsonl)" = old ] && [ -z "$(find jfsz -name '*.part')" ] &&
    grep -q '^furioff-plain: jfsz/texts.jsonl: cannot write: File too large' got.err || ok=no
  check "past the file size limit: a write error naming the file, the old file and no temporary left"

  # A folder inside the output folder swapped for a link to elsewhere while
  # the run goes on: nothing reaches elsewhere.
  mkdir -p race/in/sub race/outside
  for i in $(seq 400); do cp a.txt race/in/sub/$i.txt; done
  ok=yes
  # Swapped with system calls, not a process each, so that the link is
  # there about half the time.
  python3 - race <<'PY' &
import os, sys, time
os.chdir(sys.argv[1])
end = time.monotonic() + 20
while not os.path.exists("stop") and time.monotonic() < end:
    try:
        os.makedirs("out/sub", exist_ok=True)
        os.rename("out/sub", "out/sub.real")
        os.symlink(os.path.abspath("outside"), "out/sub")
        time.sleep(0.0002)
        os.unlink("out/sub")
        os.rename("out/sub.real", "out/sub")
    except OSError:
        pass
PY
  swapper=$!
  for _ in 1 2 3; do (cd race && "${prog[@]}" -j 4 -o out in/sub 2>/dev/null >/dev/null); done
  mkdir -p race/in/deep/sub; cp race/in/sub/1*.txt race/in/deep/sub/
  for _ in 1 2 3; do (cd race && "${prog[@]}" -j 4 -o out in 2>/dev/null >/dev/null); done
  touch race/stop; wait $swapper
  [ -z "$(ls race/outside)" ] || ok=no
  check "a folder swapped for a link during the run leads nothing out"

  # A folder it cannot read, inside an input folder: said, the rest done,
  # status 1.  Root reads every folder, so this runs as another user.
  as_user=()
  if [ "$(id -u)" -ne 0 ]; then
    as_user=(env)
  elif command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
  fi
  if [ ${#as_user[@]} -gt 0 ]; then
    mkdir -p locked/a locked/b locked/c
    cp a.txt locked/a/1.txt; cp a.txt locked/b/2.txt; cp a.txt locked/c/3.txt
    chmod 755 "$work" locked locked/a locked/c; chmod 644 locked/*/*.txt; chmod 000 locked/b
    ok=yes; "${as_user[@]}" "${prog[@]}" locked >got.out 2>got.err; rc=$?
    [ $rc -eq 1 ] && [ "$(wc -l <got.out)" -eq 2 ] && grep -q 'locked/b: cannot read: Permission denied' got.err || ok=no
    chmod 755 locked/b
    check "a folder it cannot read is said, the walk goes on, status 1"
  fi

  # Under address-space limits from too little to start to plenty: threads
  # that cannot be made mean fewer workers, memory that cannot be had fails
  # that text alone; never an abort, never a half-written file, and every
  # text not written is named.
  if [ "${FURIOFF_SANITIZED:-0}" = 0 ]; then
    mkdir -p many
    for i in $(seq 100); do cp a.txt many/$i.txt; done
    ok=yes
    for limit in 20000 40000 80000 160000 320000; do
      rm -rf limited
      (ulimit -v $limit; exec "${prog[@]}" -j 64 -o limited many >got.out 2>got.err)
      rc=$?
      [ $rc -eq 127 ] && continue  # the loader could not map the program
      written=$(find limited -name '*.txt' 2>/dev/null | wc -l)
      named=$(grep -c 'out of memory' got.err)
      { [ $rc -eq 0 ] && [ "$written" -eq 100 ]; } ||
        { [ $rc -eq 1 ] && [ $((written + named)) -eq 100 ]; } || { ok=no; echo "  limit $limit: status $rc, $written written, $named named"; }
      [ -z "$(find limited -name '*.part' 2>/dev/null)" ] || ok=no
    done
    check "too little memory for every worker or buffer: fewer workers, failures named"
    # One big text, taken in pieces where there is memory for them, else
    # one block after another: whole, whatever the limit it starts under.
    cp a.txt big.txt
    for i in $(seq 16); do cat big.txt big.txt >big2.txt && mv big2.txt big.txt; done  # 2 MB
    run -o whole big.txt >/dev/null
    ok=yes
    for limit in 20000 40000 80000 160000 320000; do
      rm -rf limited
      (ulimit -v $limit; exec "${prog[@]}" -j 8 -o limited big.txt >got.out 2>got.err)
      rc=$?
      [ $rc -eq 127 ] && continue
      { [ $rc -eq 0 ] && cmp -s limited/big.txt whole/big.txt; } ||
        { [ $rc -eq 1 ] && grep -q 'out of memory' got.err; } || { ok=no; echo "  limit $limit: status $rc"; }
      [ -z "$(find limited -name '*.part' 2>/dev/null)" ] || ok=no
    done
    check "a big text under too little memory for its pieces: whole, or its failure named"
  fi

  # A link inside the output folder that points out of it is not followed.
  mkdir -p outside linked/one
  ln -s "$work/outside" linked/one/deep
  ok=yes; run -o linked lib >got.out; rc=$?
  [ $rc -eq 1 ] && [ -z "$(ls outside)" ] && grep -q 'symbolic link' got.err &&
    cmp -s linked/one/x.txt a.want || ok=no
  check "a symbolic link in the output folder is not followed out"

  # A file that fails part way leaves no output, and the old one whole.
  if [ -r /proc/self/mem ]; then
    mkdir -p partial/proc/self
    echo "old" >partial/proc/self/mem
    ok=yes; run -o partial /proc/self/mem >got.out; rc=$?
    [ $rc -eq 1 ] && [ "$(cat partial/proc/self/mem 2>/dev/null)" = old ] &&
      [ -z "$(find partial -name '*.part')" ] && grep -q 'cannot read' got.err || ok=no
    check "a failed read leaves the old output whole and no part file"
  fi
  if [ -w /dev/full ]; then
    ok=yes; run a.txt >/dev/full; [ $? -eq 1 ] && grep -q 'standard output: cannot write' got.err || ok=no
    check "a full standard output is status 1"
  fi
  # The progress line goes only to a terminal.
  ok=yes; run -o prog lib >got.out; [ $? -eq 0 ] && ! grep -q $'\r' got.err || ok=no
  check "no progress line when standard error is not a terminal"
  if command -v script >/dev/null; then
    ok=yes
    script -qec "$(printf '%q ' "${prog[@]}") -o prog2 lib" /dev/null >tty.out </dev/null || ok=no
    cmp -s prog2/one/x.txt a.want || ok=no
    run -q -o prog3 lib >got.out && [ ! -s got.err ] || ok=no
    check "a run on a terminal finishes; --quiet says nothing"
  fi
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
