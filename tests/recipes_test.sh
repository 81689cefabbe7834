#!/usr/bin/env bash
# Runs the README's recipes on the real texts of the shared corpus and
# checks that each gives what the README says: no character lost, no text
# cut short, every failure named.  Skips (77) when the corpus is absent.
#
# usage: recipes_test.sh CORPUS FURIOFF
set -u
corpus=$1
furioff=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
[ -d "$corpus" ] || { echo "skip: no corpus at $corpus"; exit 77; }
for tool in nkf iconv unzip zip python3 perl xargs; do
  command -v $tool >/dev/null || { echo "skip: needs $tool"; exit 77; }
done
corpus=$(cd "$corpus" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
export PATH=$(dirname "$furioff"):$PATH
set -o pipefail

passed=0 failed=0
check() { # NAME CONDITION...: passes when the command succeeds
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok   $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
  fi
}
chars() { wc -m <"$1" | tr -d ' '; }
export LC_ALL=C.UTF-8

for text in "$corpus"/*.txt; do
  name=$(basename "$text")
  furioff "$text" >plain.sjis

  # UTF-8 that keeps every character: nkf and iconv agree on the count.
  furioff "$text" | nkf --ic=Shift_JIS-2004 -w -x >nkf.utf8
  nkf_ok=$?
  furioff "$text" | iconv -f SHIFT_JISX0213 -t UTF-8 >iconv.utf8
  iconv_ok=$?
  check "$name: UTF-8 by nkf and by iconv, $(chars nkf.utf8) characters each" \
    test $nkf_ok -eq 0 -a $iconv_ok -eq 0 -a "$(chars nkf.utf8)" -eq "$(chars iconv.utf8)"

  # LF line ends, also where a text ends its lines in CR alone: as many
  # lines ending in 。 as before, and no CR left.
  furioff "$text" | perl -pe 's/\r\n?/\n/g' >lf.sjis
  nkf --ic=Shift_JIS-2004 -w -x lf.sjis >lf.utf8
  check "$name: LF line ends, $(grep -c '。$' lf.utf8) lines ending in 。" \
    test "$(tr -cd '\r' <lf.sjis | wc -c)" -eq 0 -a \
    "$(grep -c '。$' lf.utf8)" -eq "$(perl -CS -0777 -ne 'print scalar(() = /。(?:\r|\z)/g)' nkf.utf8)"

  # A member of a ZIP archive, through /dev/stdin.
  rm -f text.zip
  zip -qj text.zip "$text"
  unzip -p text.zip '*.txt' | furioff /dev/stdin >zip.sjis
  check "$name: from a ZIP member" cmp -s zip.sjis plain.sjis

  # A UTF-8 text converted first gives the same bytes as the original.
  nkf --ic=Shift_JIS-2004 -w -x "$text" >input.utf8
  nkf --ic=UTF-8 --oc=Shift_JIS-2004 -x input.utf8 >converted.txt
  furioff converted.txt >converted.sjis
  check "$name: UTF-8 input converted first" cmp -s converted.sjis plain.sjis

  # Python: bytes in, decoded with the codec for JIS X 0213.
  py_chars=$(python3 - "$text" <<'PY'
import subprocess, sys
result = subprocess.run(["furioff", sys.argv[1]], capture_output=True)
if result.returncode != 0:
    sys.exit(result.stderr.decode("cp932", errors="replace"))
text = result.stdout.decode("shift_jis_2004")
print(len(text))
PY
  )
  check "$name: Python, $py_chars characters" test "$py_chars" = "$(chars nkf.utf8)"
done

# The warning: a text with JIS X 0213 characters stops iconv -f CP932 part
# way, and a pipeline that goes on past it, without pipefail, exits 0.
jisx0213=$corpus/1872_ruby.txt
if [ -f "$jisx0213" ]; then
  (set +o pipefail; furioff "$jisx0213" | iconv -f CP932 -t UTF-8 2>/dev/null | cat >cp932.utf8)
  status=$?
  furioff "$jisx0213" | nkf --ic=Shift_JIS-2004 -w -x >full.utf8
  check "iconv -f CP932 loses text ($(wc -c <cp932.utf8) of $(wc -c <full.utf8) bytes) and the pipeline exits $status" \
    test "$(wc -c <cp932.utf8)" -lt "$(wc -c <full.utf8)" -a $status -eq 0
fi

# A whole folder in parallel: the names kept, every failure named, the
# partial output of a failure removed, and xargs's status 123.
mkdir -p texts plain
cp "$corpus"/*.txt texts/
mkdir texts/broken.txt # a folder by that name: furioff cannot open it
find texts -name '*.txt' -print0 |
  xargs -0 -P "$(nproc)" -I{} sh -c 'furioff "$1" > "plain/${1##*/}" 2>/dev/null ||
    { echo "failed: $1" >&2; rm -f "plain/${1##*/}"; exit 1; }' sh {} 2>folder.err
status=$?
same=yes
for text in "$corpus"/*.txt; do
  furioff "$text" | cmp -s - "plain/$(basename "$text")" || same=no
done
check "a whole folder: each text filtered, the failure named" \
  test $status -eq 123 -a $same = yes -a ! -e plain/broken.txt -a \
  "$(cat folder.err)" = "failed: texts/broken.txt"

# The notices on a UTF-8 terminal, the version with them.
furioff 2>&1 | iconv -f CP932 -t UTF-8 >notice.utf8
check "the usage notice in UTF-8" grep -q '^　使用法 : furioff 青空文庫ファイル名 \[ret\]' notice.utf8
check "the version in the banner" grep -q 'FURIOFF　Ver\.1\.0 ' notice.utf8

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
