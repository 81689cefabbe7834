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

texts=$(find "$corpus" -name '*.txt' -type f | wc -l)
if [ "$texts" -eq 0 ]; then
  echo "FAIL $corpus holds no .txt at any depth"
  exit 1
fi

# Every text: furioff's LF recipe (as many line ends as before, no CR
# left, also where a text ends its lines in CR alone) and its output read
# from a pipe (/dev/stdin, as from unzip -p), on as many threads as the
# machine has; furioff-plain's output leaves no markup, nothing it could
# not decode, nothing to report, and a 《 only where a reference names one.
# (What a real text may hold: an opener whose closer its typist left out,
# which is kept as text, and said.)
furioff-plain -q -o library "$corpus" 2>library.err
check "furioff-plain over the corpus says nothing but openers kept as text" \
  test -z "$(grep -v ': \(［＃ has no ］\|《 has no 》\)[^:]*; kept as text$' library.err)"
check "every text: furioff's LF line ends and its output from a pipe; furioff-plain leaves no markup" \
  python3 - "$corpus" "$(command -v furioff)" library library.err <<'PY'
import concurrent.futures, os, re, subprocess, sys
corpus, furioff, library, said = sys.argv[1:]
# The texts whose openers were kept as text, and said so.
kept = {line.split(": ")[1].rsplit(":", 1)[0] for line in open(said, encoding="utf-8")}
texts = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus) for f in fs if f.endswith(".txt"))
def problems(text):
    out = subprocess.run([furioff, text], capture_output=True).stdout
    found = []
    lf = re.sub(rb"\r\n?", b"\n", out)
    if b"\r" in lf or lf.count(b"\n") != len(re.findall(rb"\r\n|\r|\n", out)):
        found.append("LF line ends")
    data = open(text, "rb").read()
    if subprocess.run([furioff, "/dev/stdin"], input=data, capture_output=True).stdout != out:
        found.append("from a pipe")
    source = data.decode("cp932", errors="replace")
    plain = open(os.path.join(library, os.path.relpath(text, corpus)), encoding="utf-8").read()
    # Markup a text writes as references to its characters is text.
    named_reading = len(re.findall("※［＃始め二重山括弧、", source))
    named_note = source.count("※［＃始め角括弧、1-1-46］＃")
    left = (plain.count("｜") + abs(plain.count("［＃") - named_note) + plain.count("\ufffd") +
            abs(plain.count("《") - named_reading))
    if left and text not in kept:
        found.append("markup left by furioff-plain")
    return [os.path.relpath(text, corpus) + ": " + f for f in found]
with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
    bad = [p for ps in pool.map(problems, texts) for p in ps]
for p in bad[:20]:
    print("  " + p)
sys.exit(1 if bad else 0)
PY

# The recipes as the README writes them, with their tools, on at most 100
# texts spread over the corpus (a process each, which over a whole library
# would take longer than the test may).
step=$(((texts + 99) / 100))
sampled=0
index=0
while IFS= read -r -d '' text; do
  index=$((index + 1))
  [ $(((index - 1) % step)) -eq 0 ] || continue
  sampled=$((sampled + 1))
  name=$(basename "$text")
  furioff "$text" >plain.sjis
  furioff-plain "$text" >plain.utf8 2>/dev/null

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
echo "the recipes with their tools: $sampled of the $texts texts (every ${step})"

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
check "furioff-plain -o writes each of the $texts texts" \
  test "$(find library -name '*.txt' -type f | wc -l)" -eq $texts

# The corpus as the library publishes it, each text alone in an archive of
# its own name: -o over the archives gives the same files as over the
# texts.
if furioff-plain --version | grep -q 'ZIP archives read'; then
  python3 - "$corpus" zipped <<'PY'
import os, sys, zipfile
corpus, zipped = sys.argv[1:]
for d, _, files in os.walk(corpus):
    for f in files:
        if f.endswith(".txt"):
            target = os.path.join(zipped, os.path.relpath(os.path.join(d, f), corpus))[:-4] + ".zip"
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
                z.write(os.path.join(d, f), f)
PY
  furioff-plain -q -o unzipped zipped 2>zipped.err
  check "furioff-plain -o over the $texts texts in archives gives the same files as over the texts" \
    diff -r library unzipped
  check "... and says of them what it said of the texts" \
    test "$(sed 's/^[^:]*: [^:]*:/:/' zipped.err | sort)" = "$(sed 's/^[^:]*: [^:]*:/:/' library.err | sort)"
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
