#!/usr/bin/env bash
# Holds what the README's recipes say of the programs' output to the real
# texts of a corpus folder: furioff's part of each recipe, and what
# furioff-plain leaves of the markup.  Skips (77) when the corpus is absent.
#
# usage: recipes_test.sh CORPUS FURIOFF (furioff-plain beside it)
set -u
corpus=$1
furioff=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
[ -n "$corpus" ] || { echo "skip: no corpus (configure with -DFURIOFF_CORPUS=FOLDER)"; exit 77; }
[ -d "$corpus" ] || { echo "skip: no corpus at $corpus"; exit 77; }
for tool in nkf iconv unzip zip python3 perl; do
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

texts=0
while IFS= read -r -d '' text; do
  texts=$((texts + 1))
  name=$(basename "$text")
  furioff "$text" >plain.sjis

  # LF line ends, also where a text ends its lines in CR alone: as many
  # line ends as before, and no CR left.
  furioff "$text" | perl -pe 's/\r\n?/\n/g' >lf.sjis
  check "$name: LF line ends, $(tr -cd '\n' <lf.sjis | wc -c) lines" \
    test "$(tr -cd '\r' <lf.sjis | wc -c)" -eq 0 -a \
    "$(tr -cd '\n' <lf.sjis | wc -c)" -eq "$(perl -0777 -ne 'print scalar(() = /\r\n|\r|\n/g)' plain.sjis)"

  # furioff-plain: no markup left, nothing it could not decode, nothing to
  # report; a 《 only where a reference names one.
  furioff-plain "$text" >plain.utf8 2>plain.err
  status=$?
  left=$(python3 - "$text" plain.utf8 <<'PY'
import sys
source = open(sys.argv[1], "rb").read().decode("cp932", errors="replace")
out = open(sys.argv[2], encoding="utf-8").read()
named = source.count("※［＃始め二重山括弧")
print(out.count("｜") + out.count("［＃") + out.count("\ufffd") + abs(out.count("《") - named))
PY
  )
  check "$name: furioff-plain leaves no markup" test $status -eq 0 -a ! -s plain.err -a "$left" = 0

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

  # A member of a ZIP archive, through standard input, in UTF-8.
  unzip -p text.zip '*.txt' | furioff-plain >zip.utf8
  check "$name: furioff-plain from a ZIP member" cmp -s zip.utf8 plain.utf8
done < <(find "$corpus" -name '*.txt' -type f -print0 | sort -z)
if [ $texts -eq 0 ]; then
  echo "FAIL $corpus holds no .txt at any depth"
  exit 1
fi

# The warning: a text with a JIS X 0213 code stops iconv -f CP932 part way,
# and a pipeline that goes on past it, without pipefail, exits 0; the text
# holds 栱 there, which furioff-plain gives.
jisx0213=$(find "$corpus" -name 1872_ruby.txt -type f | head -n 1)
if [ -n "$jisx0213" ]; then
  (set +o pipefail; furioff "$jisx0213" | iconv -f CP932 -t UTF-8 2>/dev/null | cat >cp932.utf8)
  status=$?
  furioff-plain "$jisx0213" >full.utf8
  check "iconv -f CP932 loses text ($(wc -c <cp932.utf8) of $(wc -c <full.utf8) bytes) and the pipeline exits $status" \
    test "$(wc -c <cp932.utf8)" -lt "$(wc -c <full.utf8)" -a $status -eq 0 -a "$(grep -c 栱 full.utf8)" -gt 0
fi

# furioff-plain over the whole corpus at once: the same bytes with one
# worker and with several, and -o gives each text its file.
furioff-plain -j 1 "$corpus" >all1.utf8 2>/dev/null
furioff-plain -j 4 "$corpus" >all4.utf8 2>/dev/null
check "furioff-plain -j 1 and -j 4 give the same bytes ($(wc -c <all1.utf8) of them)" \
  cmp -s all1.utf8 all4.utf8
furioff-plain -q -o library "$corpus" 2>/dev/null
check "furioff-plain -o writes each of the $texts texts" \
  test "$(find library -name '*.txt' -type f | wc -l)" -eq $texts

# The corpus as the library publishes it, each text alone in an archive of
# its own name: -o over the archives gives the same files as over the
# texts.
if furioff-plain --version | grep -q 'ZIP archives read'; then
  while IFS= read -r -d '' text; do
    relative=${text#"$corpus"/}
    mkdir -p "zipped/$(dirname "$relative")"
    (cd "$(dirname "$text")" && zip -q -X "$work/zipped/${relative%.txt}.zip" "$(basename "$text")")
  done < <(find "$corpus" -name '*.txt' -type f -print0)
  furioff-plain -q -o unzipped zipped 2>zipped.err
  check "furioff-plain -o over the $texts texts in archives gives the same files as over the texts" \
    diff -r library unzipped
  check "... and says nothing" test ! -s zipped.err
else
  echo "left out: the corpus in archives (this furioff-plain reads no ZIP archives)"
fi

# --jsonl over the whole corpus: Python's json reads every line, each text
# once, and with --body too.
for body in "" --body; do
  furioff-plain --jsonl $body "$corpus" >all.jsonl 2>/dev/null
  check "furioff-plain --jsonl $body loads with Python's json, each of the $texts texts once" \
    python3 - all.jsonl "$texts" <<'PY'
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
paths = [r["path"] for r in rows]
assert len(rows) == int(sys.argv[2]) == len(set(paths)), (len(rows), sys.argv[2])
assert all(r["header"] and r["text"].startswith(r["header"][0]) for r in rows)
PY
done

# A few lines checked by hand: 羅生門's, its readings out.
rashomon=$(find "$corpus" -name 127_ruby_150.txt -type f | head -n 1)
if [ -n "$rashomon" ]; then
  furioff-plain "$rashomon" >rashomon.utf8
  check "羅生門 by hand" test "$(sed -n 1p rashomon.utf8)" = 羅生門 -a \
    "$(sed -n 20p rashomon.utf8 | grep -c '^　何故かと云うと、この二三年、京都には、地震とか辻風とか火事とか饑饉とか云う災がつづいて起った。そこで洛中のさびれ方は')" = 1
fi

# The notices on a UTF-8 terminal, the version with them.
furioff 2>&1 | iconv -f CP932 -t UTF-8 >notice.utf8
check "the usage notice in UTF-8" grep -q '^　使用法 : furioff 青空文庫ファイル名 \[ret\]' notice.utf8
check "the version in the banner" grep -q 'FURIOFF　Ver\.1\.0 ' notice.utf8

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
