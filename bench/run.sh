#!/usr/bin/env bash
# Benchmarks furioff beside the floor (cat, dd: they only copy) and the tools
# a user would reach for instead, on generated Aozora-style text and on real
# text (the shared corpus, concatenated).  Commands run in turn, round after
# round; medians are taken over the rounds, and each ratio to dd bs=256K
# (of the plain copies the fastest here) is taken within a round, then its
# median.
#
# Beside them, read+copy+write: furioff's reads, buffers and writes with a
# plain copy where the filter would be, the floor for any filter that
# writes its output into a buffer of its own.
#
# usage: bench/run.sh        the full run: 64 MiB and 1 GiB of generated text
#                            and 1 GiB of real text, 5 rounds (9 from the
#                            1 GiB inputs on), the peers on the smaller
#                            inputs, to a file and to /dev/null, each kernel
#                            in memory, block sizes, the small-file start-up
#                            cost, instruction counts and 8 GiB through a
#                            pipe; the corpus as a library in 100 folders
#                            on disk and on tmpfs (and the folder
#                            FURIOFF_LIBRARY names, on tmpfs); writes
#                            bench/results.md and bench/chart.svg
#        bench/run.sh --ci   64 MiB, 3 rounds, no peers, no counts
# Either fails if any kernel's output differs from the byte-at-a-time
# kernel's, or if furioff's peak RSS passes 4 MiB.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

mode=full
[ "${1:-}" = --ci ] && mode=ci
rounds=5
[ $mode = ci ] && rounds=3
rss_limit_kib=4096

[ -x /usr/bin/time ] || { echo "bench: needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
build=$top/build/default
furioff=$build/furioff
furioff_plain=$build/furioff-plain
kernel_filter=$build/bench/kernel_filter
work=$top/bench/out
mkdir -p "$work"
failed=0
report=$work/report.md
: >"$report"
say() { printf '%s\n' "$*" | tee -a "$report"; }
fail() {
  say "FAIL: $*"
  failed=1
}

# The commands, each reading $in and writing $out under /usr/bin/time, which
# leaves the peak RSS in $rss_file.  Only the pipeline needs a shell.
timed() { /usr/bin/time -f %M -o "$rss_file" "$@"; }
run_cat() { timed cat "$in" >"$out"; }
run_dd256() { timed dd if="$in" of="$out" bs=256K status=none; }
run_dd1M() { timed dd if="$in" of="$out" bs=1M status=none; }
run_furioff() { timed "$furioff" "$in" >"$out"; }
run_plain() { timed "$furioff_plain" -q "$in" >"$out"; }
# What furioff does around its filter, with a copy in place of the filter.
run_copy() { timed "$kernel_filter" --copy "$in" >"$out"; }
run_perl() {
  timed perl -pe 's/\x81\x62//g; s/\x81\x73.*?\x81\x74//g; s/\x81\x6D.*?\x81\x6E//g' "$in" >"$out"
}
run_python() { timed python3 bench/peers/strip_ruby.py "$in" >"$out"; }
run_iconv_sed() {
  in=$in timed bash -o pipefail -c 'iconv -f CP932 -t UTF-8 "$in" |
    LC_ALL=C.UTF-8 sed -e "s/｜//g" -e "s/《[^》]*》//g" -e "s/［[^］]*］//g" |
    iconv -f UTF-8 -t CP932' >"$out"
}
rss_file=$work/rss

now() { date +%s%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }

# check_kernels LABEL FILE: every kernel's output on FILE against the
# byte-at-a-time kernel's, and furioff's too.
check_kernels() {
  local label=$1 in=$2 k
  "$kernel_filter" scalar "$in" >"$work/scalar.out"
  for k in portable avx2 avx512; do
    local rc=0
    "$kernel_filter" $k "$in" >"$work/kernel.out" 2>/dev/null || rc=$?
    [ $rc -eq 3 ] && continue # not on this processor
    cmp -s "$work/scalar.out" "$work/kernel.out" || fail "the $k kernel's output on $label differs from the scalar kernel's"
  done
  "$furioff" "$in" | cmp -s "$work/scalar.out" - || fail "furioff's output on $label differs from the scalar kernel's"
  rm -f "$work/scalar.out" "$work/kernel.out"
}

# bench_input LABEL FILE TARGET NAME...: the table for one input, each named
# command writing to TARGET (a new file each run, or /dev/null).
bench_input() {
  local label=$1 in=$2 target=$3
  shift 3
  local names=("$@") out
  local bytes
  bytes=$(wc -c <"$in")
  cat "$in" >/dev/null # from the page cache from here on
  declare -A times=() ratios=() rss=() status=()
  local r i
  for ((r = 1; r <= rounds; r++)); do
    local floor= round=()
    for i in "${!names[@]}"; do
      out=$target
      [ "$target" = file ] && { out=$work/out.txt; rm -f "$out"; }
      local t0 t1 rc=0
      t0=$(now)
      "run_${names[$i]}" 2>/dev/null || rc=$?
      t1=$(now)
      local secs
      secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", (b - a) / 1e9 }')
      [ "${names[$i]}" = dd256 ] && floor=$secs
      times[$i]+="$secs "
      round[$i]=$secs
      local m
      m=$(tail -n 1 "$rss_file")
      [ -z "${rss[$i]:-}" ] || [ "$m" -gt "${rss[$i]}" ] && rss[$i]=$m
      [ $rc -eq 0 ] || status[$i]=" (exit $rc)"
    done
    for i in "${!names[@]}"; do
      ratios[$i]+="$(awk -v a="${round[$i]}" -v b="$floor" 'BEGIN { printf "%.4f", a / b }') "
    done
  done
  rm -f "$work/out.txt"
  say ""
  say "### $label, to $([ "$target" = file ] && echo "a file" || echo "$target") ($(mb "$bytes"), $rounds rounds)"
  say ""
  say "| command | median time | MB/s | time / dd bs=256K (median of pairs) | peak RSS |"
  say "|---|---:|---:|---:|---:|"
  for i in "${!names[@]}"; do
    local t ratio
    t=$(tr ' ' '\n' <<<"${times[$i]}" | grep . | median)
    ratio=$(tr ' ' '\n' <<<"${ratios[$i]}" | grep . | median)
    local rate
    rate=$(awk -v b="$bytes" -v t="$t" 'BEGIN { printf "%.0f", b / 1e6 / t }')
    say "$(printf '| %s%s | %.3f s | %s | %s | %s KiB |' "${display[${names[$i]}]}" "${status[$i]:-}" \
      "$t" "$rate" "$(printf '%.2f×' "$ratio")" "${rss[$i]}")"
    [ "$label" = "$chart_input" ] && [ "$target" = file ] &&
      chart_rows+=("${display[${names[$i]}]}|$rate|$ratio")
    if [ "${names[$i]}" = furioff ] && [ "${rss[$i]}" -gt $rss_limit_kib ]; then
      fail "furioff's peak RSS on $label is ${rss[$i]} KiB, over $rss_limit_kib KiB"
    fi
  done
}
declare -A display=([cat]=cat [dd256]="dd bs=256K" [dd1M]="dd bs=1M" [copy]="read+copy+write" [furioff]=furioff [plain]=furioff-plain
  [perl]="perl regex" [python]="python re.sub" [iconv_sed]="iconv+sed")

# A library: the corpus's texts in 100 folders, each folder as the corpus
# holds them (or the folder FURIOFF_LIBRARY names: the whole library).
# Copied by cp -r; converted by furioff-plain -o with its default -j; on
# the smaller library also filtered by the folder recipe earlier READMEs
# gave (one sh and one furioff a text, nproc at a time, names flattened).
make_shelves() {
  local lib=$1 copies=100 i
  if [ ! -d "$lib" ]; then
    for ((i = 0; i < copies; i++)); do
      mkdir -p "$lib/shelf$i"
      cp "$shared"/*.txt "$lib/shelf$i/"
    done
  fi
}

# library_bench TITLE LIBRARY OUT RECIPE: OUT is where the copies go (a
# folder on disk or on tmpfs); RECIPE is yes for the old folder recipe too.
library_bench() {
  local title=$1 lib=$2 out=$3 recipe=$4
  mkdir -p "$out"
  local files bytes
  files=$(find "$lib" -name '*.txt' | wc -l)
  bytes=$(find "$lib" -name '*.txt' -print0 | du -cb --files0-from=- | tail -n 1 | cut -f1)
  local -a t_cp=() t_plain=() t_recipe=() r_plain=() r_recipe=() t_floor=() r_floor=()
  # Each command starts from the same state: its output gone, and what the
  # one before it wrote on its way to the disk (sync), so that neither is
  # held up by the other's writing back.  They take turns going first.
  local t0 a b c
  time_copy() {
    rm -rf "$out/lib.cp"; sync
    t0=$(now); cp -r "$lib" "$out/lib.cp"; a=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print (b - a) / 1e9 }')
  }
  time_convert() {
    rm -rf "$out/lib.plain"; sync
    t0=$(now); "$furioff_plain" -q -o "$out/lib.plain" "$lib" 2>/dev/null || true
    b=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print (b - a) / 1e9 }')
  }
  # The floor: the system calls a copy of the texts needs and no more
  # (bench/copy_floor.cpp), on as many threads as furioff-plain.
  local f
  time_floor() {
    rm -rf "$out/lib.floor"; sync
    t0=$(now); "$build/bench/copy_floor" "$lib" "$out/lib.floor"
    f=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print (b - a) / 1e9 }')
  }
  for ((r = 1; r <= rounds; r++)); do
    rm -rf "$out/lib.recipe"
    if ((r % 2 == 1)); then time_copy; time_convert; time_floor; else time_floor; time_convert; time_copy; fi
    t_cp+=("$a") t_plain+=("$b") t_floor+=("$f")
    r_plain+=("$(awk -v x="$b" -v y="$a" 'BEGIN { print x / y }')")
    r_floor+=("$(awk -v x="$b" -v y="$f" 'BEGIN { print x / y }')")
    if [ "$recipe" = yes ]; then
      mkdir -p "$out/lib.recipe"; sync
      t0=$(now)
      find "$lib" -name '*.txt' -print0 |
        xargs -0 -P "$(nproc)" -I{} sh -c '"$2" "$1" > "$3/${1##*/}" 2>/dev/null ||
          { echo "failed: $1" >&2; rm -f "$3/${1##*/}"; exit 1; }' sh {} "$furioff" "$out/lib.recipe"
      c=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print (b - a) / 1e9 }')
      t_recipe+=("$c")
      r_recipe+=("$(awk -v x="$c" -v y="$b" 'BEGIN { print x / y }')")
    fi
  done
  [ "$(find "$out/lib.plain" -name '*.txt' | wc -l)" -eq "$files" ] ||
    fail "furioff-plain -o wrote $(find "$out/lib.plain" -name '*.txt' | wc -l) of $files texts"
  # -j from 1 to every processor, each beside the default, three rounds.
  local j
  local -a jobs=(1 2 4 8)
  [ "$(nproc)" -gt 8 ] && jobs+=("$(nproc)")
  declare -A t_jobs=()
  for ((r = 1; r <= 3; r++)); do
    for j in "${jobs[@]}"; do
      rm -rf "$out/lib.plain"; sync
      t0=$(now); "$furioff_plain" -q -j "$j" -o "$out/lib.plain" "$lib" 2>/dev/null || true
      t_jobs[$j]+="$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print (b - a) / 1e9 }') "
    done
  done
  rm -rf "$out/lib.cp" "$out/lib.plain" "$out/lib.recipe" "$out/lib.floor"
  say ""
  say "### $title: $files texts ($(mb "$bytes")), $rounds rounds, $(nproc) processors"
  say ""
  say "| command | median time | ratio (median of pairs) |"
  say "|---|---:|---:|"
  say "$(printf '| cp -r | %.3f s | |' "$(printf '%s\n' "${t_cp[@]}" | median)")"
  say "$(printf '| the copy'"'"'s system calls alone (bench/copy_floor) | %.3f s | |' \
    "$(printf '%s\n' "${t_floor[@]}" | median)")"
  say "$(printf '| furioff-plain -o | %.3f s | %.2f× cp -r, %.2f× the floor |' \
    "$(printf '%s\n' "${t_plain[@]}" | median)" "$(printf '%s\n' "${r_plain[@]}" | median)" \
    "$(printf '%s\n' "${r_floor[@]}" | median)")"
  if [ "$recipe" = yes ]; then
    say "$(printf '| the old folder recipe (xargs -P, one sh and one furioff a text) | %.3f s | %.2f× furioff-plain -o |' \
      "$(printf '%s\n' "${t_recipe[@]}" | median)" "$(printf '%s\n' "${r_recipe[@]}" | median)")"
  fi
  for j in "${jobs[@]}"; do
    # shellcheck disable=SC2086 # the three times, a word each
    say "$(printf '| furioff-plain -j %s -o (3 rounds) | %.3f s | |' "$j" "$(printf '%s\n' ${t_jobs[$j]} | median)")"
  done
}

# zip_bench TITLE LIBRARY OUT: the library as it is published, one ZIP a
# text in the text's place, beside its texts unzipped, furioff-plain -o
# over each, with -j by default and -j 1; 3 rounds, ratios within a round.
zip_bench() {
  local title=$1 lib=$2 out=$3 zipped=$3/lib.zipped
  rm -rf "$zipped"
  python3 - "$lib" "$zipped" <<'PY'
import os, sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
for root, _, files in os.walk(src):
    for name in files:
        if name.endswith('.txt'):
            folder = os.path.join(dst, os.path.relpath(root, src))
            os.makedirs(folder, exist_ok=True)
            with zipfile.ZipFile(os.path.join(folder, name[:-4] + '.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
                z.write(os.path.join(root, name), name)
PY
  local j r t0 loose packed
  say ""
  say "### $title as ZIPs, one a text, beside the same texts unzipped: furioff-plain -o, 3 rounds"
  say ""
  say "| -j | texts | ZIPs | ZIPs ÷ texts (median of pairs) |"
  say "|---|---:|---:|---:|"
  for j in "$(nproc)" 1; do
    local -a t_loose=() t_zip=() ratio=()
    for ((r = 1; r <= 3; r++)); do
      rm -rf "$out/lib.plain"; sync
      t0=$(now); "$furioff_plain" -q -j "$j" -o "$out/lib.plain" "$lib" 2>/dev/null || true
      loose=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print (b - a) / 1e9 }')
      rm -rf "$out/lib.plain"; sync
      t0=$(now); "$furioff_plain" -q -j "$j" -o "$out/lib.plain" "$zipped" 2>/dev/null || true
      packed=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print (b - a) / 1e9 }')
      t_loose+=("$loose") t_zip+=("$packed")
      ratio+=("$(awk -v x="$packed" -v y="$loose" 'BEGIN { print x / y }')")
    done
    say "$(printf '| %s | %.3f s | %.3f s | %.2f× |' "$j" "$(printf '%s\n' "${t_loose[@]}" | median)" \
      "$(printf '%s\n' "${t_zip[@]}" | median)" "$(printf '%s\n' "${ratio[@]}" | median)")"
  done
  [ "$(find "$out/lib.plain" -name '*.txt' | wc -l)" -eq "$(find "$lib" -name '*.txt' | wc -l)" ] ||
    fail "furioff-plain -o over the ZIPs wrote $(find "$out/lib.plain" -name '*.txt' | wc -l) texts"
  rm -rf "$out/lib.plain" "$zipped"
}

# A horizontal bar chart of MB/s, drawn here so that nothing else is needed.
write_chart() {
  local file=$1 title=$2
  printf '%s\n' "${chart_rows[@]}" | awk -F'|' -v title="$title" '
    { name[NR] = $1; rate[NR] = $2; ratio[NR] = $3; if ($2 > max) max = $2 }
    END {
      bar = 22; left = 130; width = 480; h = 50 + NR * (bar + 10)
      printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" font-family=\"sans-serif\" font-size=\"13\">\n", left + width + 270, h
      printf "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
      printf "<text x=\"10\" y=\"22\" font-size=\"15\">%s</text>\n", title
      for (i = 1; i <= NR; i++) {
        y = 40 + (i - 1) * (bar + 10); w = rate[i] / max * width; if (w < 1) w = 1
        color = name[i] == "furioff" ? "#c0392b" : (name[i] ~ /^(cat|dd|read)/ ? "#7f8c8d" : "#2e86c1")
        printf "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>\n", left - 8, y + 16, name[i]
        printf "<rect x=\"%d\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>\n", left, y, w, bar, color
        printf "<text x=\"%.1f\" y=\"%d\">%s MB/s (%.2f× the time of dd bs=256K)</text>\n", left + w + 6, y + 16, rate[i], ratio[i]
      }
      print "</svg>"
    }' >"$file"
}

# From the cpu line of /proc/stat: the time the processors were busy, and
# the time they were ready to run but the hypervisor ran other guests.
cpu_times() { awk '/^cpu / { print $2 + $3 + $4 + $7 + $8, $9 }' /proc/stat 2>/dev/null; }
read -r busy_start steal_start <<<"$(cpu_times)" || true

say "# furioff benchmark ($mode)"
say ""
say "$(date -u +%Y-%m-%d), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2 | sed 's/^ //'), kernel $(uname -r)."
say "Input is in the page cache; output goes to a new file each run, or to /dev/null."
best=$("$kernel_filter" --best)
say "furioff ran its $best kernel."

chart_rows=()
chart_input="generated 1G"
floors=(cat dd256 dd1M copy furioff plain)
peers=(perl python iconv_sed)

gen64=$work/corpus-64M.txt
[ -s "$gen64" ] || "$build/bench/make_corpus" 64M 1 >"$gen64"
shared=$top/../shared/corpus/aozora
real=
if [ -d "$shared" ]; then
  cat "$shared"/*.txt >"$work/aozora.txt"
  check_kernels "the shared corpus" "$work/aozora.txt"
fi
check_kernels "generated 64M" "$gen64"

# libfurioff: a call on a small text beside a process started on it, and
# its rate on BIG in one call and streamed, beside the converter's own.
library_rates() { # BIG
  local small=$work/small-4K.txt
  head -c 4096 "$1" >"$small"
  say ""
  say "### libfurioff beside a process, and its rate"
  say ""
  say "$("$build/bench/library_rate" "$small" "$1" "$furioff_plain")"
  read -r _ typical _ < <("$build/bench/plain_rate" "$1")
  say "furioff-plain's converter alone on the same text: $typical MB/s"
  # The Python module on the same text, where the build has it.
  if [ -d "$build/python/furioff" ]; then
    say ""
    say "### The Python module on the same text"
    say ""
    say "$(PYTHONPATH=$build/python python3 "$top/bench/module_rate.py" "$1" \
      "on the stable ABI (the wheel's for later Pythons)")"
    if [ -d "$build/python/other-abi/furioff" ]; then
      say ""
      say "$(PYTHONPATH=$build/python/other-abi python3 "$top/bench/module_rate.py" "$1" \
        "built for this Python's own ABI")"
    fi
  fi
}

if [ $mode = ci ]; then
  head -c 16000000 "$gen64" >"$work/gen-16M.txt"
  library_rates "$work/gen-16M.txt"
  bench_input "generated 64M" "$gen64" file "${floors[@]}"
  bench_input "generated 64M" "$gen64" /dev/null cat dd256 furioff plain
else
  bench_input "generated 64M" "$gen64" file "${floors[@]}" "${peers[@]}"
  [ -f "$work/aozora.txt" ] &&
    bench_input "shared Aozora corpus, concatenated" "$work/aozora.txt" file "${floors[@]}" "${peers[@]}"

  # On a shared machine a round can meet another tenant's work: from here
  # on, where each round is short beside such a spell, more rounds keep the
  # medians steady.
  rounds=9
  gen1g=$work/corpus-1G.txt
  [ -s "$gen1g" ] || "$build/bench/make_corpus" 1G 1 >"$gen1g"
  check_kernels "generated 1G" "$gen1g"
  bench_input "generated 1G" "$gen1g" file "${floors[@]}"
  bench_input "generated 1G" "$gen1g" /dev/null cat dd256 copy furioff plain
  if [ -f "$work/aozora.txt" ]; then
    # The shared corpus repeated to about 1 GiB.
    real=$work/aozora-1G.txt
    if [ ! -s "$real" ]; then
      : >"$real"
      while [ "$(wc -c <"$real")" -lt 1073741824 ]; do cat "$work/aozora.txt" >>"$real"; done
    fi
    check_kernels "real text 1G" "$real"
    bench_input "real text 1G" "$real" file "${floors[@]}"
    bench_input "real text 1G" "$real" /dev/null cat dd256 copy furioff plain
    make_shelves "$work/library"
    library_bench "A library on disk: the corpus in 100 folders" "$work/library" "$work" yes
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then
      tmp=$(mktemp -d /dev/shm/furioff-bench.XXXXXX)
      cp -r "$work/library" "$tmp/library"
      library_bench "The same library on tmpfs" "$tmp/library" "$tmp" no
      if [ -n "${FURIOFF_LIBRARY:-}" ] && [ -d "$FURIOFF_LIBRARY" ]; then
        cp -r "$FURIOFF_LIBRARY" "$tmp/whole"
        library_bench "The whole library on tmpfs ($FURIOFF_LIBRARY)" "$tmp/whole" "$tmp" no
        zip_bench "The whole library on tmpfs" "$tmp/whole" "$tmp"
      else
        zip_bench "The same library on tmpfs" "$tmp/library" "$tmp"
      fi
      rm -rf "$tmp"
    fi
  else
    say "" "(no shared corpus at $shared: the real-text rows are skipped)"
  fi

  # The filter core alone, in memory: no reads, no writes.
  say ""
  say "### Each kernel in memory (MB/s; 16 MB of each text)"
  say ""
  say "The kernels take turns, pass by pass, three seconds each, so that all of"
  say "them meet the same spells of a shared machine: each kernel's median pass, and"
  say "its fastest (what it does when no other tenant shares its core)."
  say ""
  head -c 16000000 "$gen1g" >"$work/gen-16M.txt"
  [ -n "$real" ] && head -c 16000000 "$real" >"$work/real-16M.txt"
  # The rates of every kernel on both texts, "- -" where a text or a kernel
  # is missing.
  declare -A in_memory=()
  for k in scalar portable avx2 avx512; do in_memory[gen_$k]="- -" in_memory[real_$k]="- -"; done
  for text in gen real; do
    [ -f "$work/$text-16M.txt" ] || continue
    while read -r k typical fastest; do
      in_memory[${text}_$k]="$typical $fastest"
    done < <("$kernel_filter" --rates "$work/$text-16M.txt")
  done
  for k in scalar portable avx2 avx512; do in_memory[$k]="${in_memory[gen_$k]} ${in_memory[real_$k]}"; done
  say "| kernel | generated, median pass | fastest | real text, median pass | fastest |"
  say "|---|---:|---:|---:|---:|"
  for k in scalar portable avx2 avx512; do
    # shellcheck disable=SC2086 # four words, one a column
    say "$(printf '| %s | %s | %s | %s | %s |' $k ${in_memory[$k]})"
  done
  if [ "${in_memory[avx512]%% *}" != - ]; then
    say "$(awk -v a="${in_memory[avx512]}" -v b="${in_memory[avx2]}" 'BEGIN {
      split(a, x, " "); split(b, y, " ")
      for (i = 1; i <= 4; i++) r[i] = x[i] == "-" ? "-" : sprintf("%.1f×", x[i] / y[i])
      printf "| avx512 ÷ avx2 | %s | %s | %s | %s |", r[1], r[2], r[3], r[4] }')"
  fi

  # The AVX2 scan that the block scan replaced, as it stood in the last
  # commit that had it: that commit's kernel_filter and this one's take
  # turns, round after round, each timing its kernels as above, and the
  # ratio is taken within each round.
  old_scan_commit=506471e
  say ""
  say "### The AVX2 block scan beside the AVX2 scan it replaced (in memory, 16 MB of each text)"
  say ""
  old=$work/old-scan
  if git -C "$top" cat-file -e "$old_scan_commit^{commit}" 2>/dev/null &&
    [ ! -x "$old/build/bench/kernel_filter" ]; then
    rm -rf "$old" && mkdir -p "$old"
    git -C "$top" archive "$old_scan_commit" | tar -x -C "$old"
    { cmake -S "$old" -B "$old/build" -DCMAKE_BUILD_TYPE=Release &&
      cmake --build "$old/build" --target kernel_filter -j "$(nproc)"; } >"$work/old-scan.log" 2>&1 ||
      say "(commit $old_scan_commit did not build: $work/old-scan.log)"
  fi
  # Every processor with AVX-512 has AVX2.
  if [ -x "$old/build/bench/kernel_filter" ] && [ "$best" != scalar ]; then
    say "Commit $old_scan_commit's \`avx2\` kernel (its AVX2 scan) and this tree's \`avx2\`; rates in MB/s,"
    say "median pass and fastest of each, 3 rounds."
    say ""
    say "| text | round | AVX2 scan | AVX2 block scan | block ÷ scan, median pass | fastest ÷ fastest |"
    say "|---|---:|---:|---:|---:|---:|"
    for text in gen real; do
      [ -f "$work/$text-16M.txt" ] || continue
      ratios=()
      for round in 1 2 3; do
        read -r old_typical old_fastest < <("$old/build/bench/kernel_filter" --rates "$work/$text-16M.txt" |
          awk '$1 == "avx2" { print $2, $3 }')
        read -r new_typical new_fastest < <("$kernel_filter" --rates "$work/$text-16M.txt" |
          awk '$1 == "avx2" { print $2, $3 }')
        ratio=$(awk -v a="$new_typical" -v b="$old_typical" 'BEGIN { printf "%.2f", a / b }')
        ratios+=("$ratio")
        say "$(printf '| %s | %d | %s / %s | %s / %s | %s× | %s× |' "$text" "$round" \
          "$old_typical" "$old_fastest" "$new_typical" "$new_fastest" "$ratio" \
          "$(awk -v a="$new_fastest" -v b="$old_fastest" 'BEGIN { printf "%.2f", a / b }')")"
      done
      say "| $text | median | | | $(printf '%s\n' "${ratios[@]}" | median)× | |"
    done
  else
    say "(skipped: commit $old_scan_commit is not in this clone's history, or this processor has no AVX2)"
  fi

  # Block sizes and write units: the best kernel reading BLOCK bytes at a
  # time and writing in units of UNIT (0: one write a read).
  say ""
  say "### Block size and write unit (generated 1G, the best kernel, median of $rounds; kernel_filter,"
  say "linked against the shared libstdc++, so its RSS is higher than furioff's)"
  say ""
  say "| block | write unit | to a file | to /dev/null | peak RSS |"
  say "|---|---:|---:|---:|---:|"
  for setting in "262144 0" "524288 0" "1048576 0" "1048576 262144" "1048576 524288" "1048576 1048576"; do
    read -r block unit <<<"$setting"
    tf=() tn=()
    for ((r = 1; r <= rounds; r++)); do
      rm -f "$work/out.txt"
      t0=$(now)
      /usr/bin/time -f %M -o "$rss_file" "$kernel_filter" "$best" "$gen1g" "$block" "$unit" >"$work/out.txt"
      tf+=("$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print (b - a) / 1e9 }')")
      t0=$(now)
      "$kernel_filter" "$best" "$gen1g" "$block" "$unit" >/dev/null
      tn+=("$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print (b - a) / 1e9 }')")
    done
    say "$(printf '| %d KiB | %s | %.3f s | %.3f s | %s KiB |' $((block / 1024)) \
      "$([ "$unit" = 0 ] && echo "a write a read" || echo "$((unit / 1024)) KiB")" \
      "$(printf '%s\n' "${tf[@]}" | median)" "$(printf '%s\n' "${tn[@]}" | median)" "$(tail -n 1 "$rss_file")")"
  done
  rm -f "$work/out.txt"

  # furioff-plain's converter alone, in memory.
  say ""
  say "### furioff-plain's converter in memory (MB/s of input, median pass; 16 MB of each text)"
  say ""
  say "Each vector kernel beside none (scalar), its table entries gathered or loaded one by one (_loads), and the one the programs use on this processor."
  say ""
  say "| text | scalar | avx2 | avx2_loads | avx512 | avx512_loads | the programs' |"
  say "|---|---:|---:|---:|---:|---:|---:|"
  for text in gen real; do
    [ -f "$work/$text-16M.txt" ] || continue
    row="| $text"
    for kernel in scalar avx2 avx2_loads avx512 avx512_loads; do
      rate=$("$build/bench/plain_rate" "--kernel=$kernel" "$work/$text-16M.txt" 2>/dev/null |
        awk '{ print $2 }')
      row+=" | ${rate:-not here}"
    done
    row+=" | $("$build/bench/plain_rate" "$work/$text-16M.txt" | awk '{ print $4 ": " $2 }')"
    say "$row |"
  done

  # Start-up cost: the same 10,000 files of 4 KiB through each.
  small=$work/small
  if [ ! -d "$small" ]; then
    mkdir -p "$small"
    head -c 40960000 "$gen64" | (cd "$small" && split -b 4096 -a 5 - f)
  fi
  find "$small" -type f | sort >"$work/small.list"
  say ""
  say "### 10,000 files of 4 KiB, one process each (xargs -n1)"
  say ""
  if command -v hyperfine >/dev/null; then
    hyperfine -w 1 -r "$rounds" --export-markdown "$work/small.md" \
      -n cat "xargs -n1 cat < $work/small.list > /dev/null" \
      -n furioff "xargs -n1 $furioff < $work/small.list > /dev/null" \
      -n furioff-plain "xargs -n1 $furioff_plain -q < $work/small.list > /dev/null" >/dev/null
    tee -a "$report" <"$work/small.md"
  else
    for name in cat furioff furioff-plain; do
      prog=(cat)
      [ $name = furioff ] && prog=("$furioff")
      # Quiet, as with hyperfine: what it says of the cut texts is not timed.
      [ $name = furioff-plain ] && prog=("$furioff_plain" -q)
      ts=()
      for ((r = 1; r <= rounds; r++)); do
        t0=$(now)
        xargs -n1 "${prog[@]}" <"$work/small.list" >/dev/null
        ts+=("$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print (b - a) / 1e9 }')")
      done
      say "| $name | $(printf '%s\n' "${ts[@]}" | median) s |"
    done
  fi

  # Instructions per input byte, for each kernel: steadier than time.
  # Valgrind cannot run AVX-512 code.
  if command -v valgrind >/dev/null; then
    say ""
    say "### Instructions per input byte (callgrind, generated 64M)"
    say ""
    say "| kernel | instructions | per byte |"
    say "|---|---:|---:|"
    bytes=$(wc -c <"$gen64")
    for k in scalar portable avx2 avx512; do
      n=
      [ $k != avx512 ] && n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$kernel_filter" "$k" \
        "$gen64" 2>&1 >/dev/null | sed -n 's/.*Collected : //p') || true
      [ -n "$n" ] || { say "| $k | not under valgrind | |"; continue; }
      say "$(printf '| %s | %s | %.2f |' "$k" "$n" "$(awk -v n="$n" -v b="$bytes" 'BEGIN { print n / b }')")"
    done
  fi

  # Peak memory does not grow with the input.
  say ""
  say "### Peak RSS through a pipe"
  say ""
  say "| input | peak RSS |"
  say "|---|---:|"
  for size in 64M 8G; do
    "$build/bench/make_corpus" "$size" 2 | /usr/bin/time -f %M -o "$rss_file" "$furioff" /dev/stdin >/dev/null
    m=$(tail -n 1 "$rss_file")
    say "| generated $size | $m KiB |"
    [ "$m" -le $rss_limit_kib ] || fail "peak RSS $m KiB over $rss_limit_kib KiB"
  done

  if [ -n "${steal_start:-}" ]; then
    read -r busy_end steal_end <<<"$(cpu_times)"
    say ""
    say "$(awk -v b="$((busy_end - busy_start))" -v s="$((steal_end - steal_start))" 'BEGIN {
      printf "Steal time: of the processor time this run asked for, the hypervisor gave\n%.1f %% to other guests. (Other guests on the same core can slow a run without\nshowing here.)", 100 * s / (b + s) }')"
  fi

  if [ -f "$work/real-16M.txt" ]; then library_rates "$work/real-16M.txt"; else library_rates "$work/gen-16M.txt"; fi

  # The same records through the Python module and the engines it runs on
  # (those the python3 on PATH has), beside the command.
  if [ -d "$build/python/furioff" ] && [ -d "$shared" ]; then
    say ""
    say "### The command's records beside the Python module's, and Dask's and Spark's"
    say ""
    say "$(PYTHONPATH=$build/python FURIOFF_OTHER_ABI=$build/python/other-abi \
      python3 "$top/bench/engine_rate.py" "$furioff_plain" \
      "${FURIOFF_LIBRARY:-$shared}" 2>/dev/null)"
  fi

  write_chart bench/chart.svg "Throughput on 1 GiB of generated text, output to a file"
  cp "$report" bench/results.md
  echo "wrote bench/results.md and bench/chart.svg"
fi
exit $failed
