#!/usr/bin/env bash
# Benchmarks furioff beside the floor (cat, dd) and the tools a user would
# reach for instead, on generated Aozora-style text and on the shared corpus.
# Commands run in turn, round after round; medians are taken over the rounds,
# and each ratio to cat is taken within a round, then its median.
#
# usage: bench/run.sh        the full run: 64 MiB and 1 GiB, 5 rounds, the
#                            small-file start-up cost, instruction counts and
#                            8 GiB through a pipe; writes bench/results.md and
#                            bench/chart.svg
#        bench/run.sh --ci   64 MiB, 3 rounds, no peers' start-up or counts
# Either fails if furioff's output differs from the byte-at-a-time kernel's,
# or if its peak RSS passes 4 MiB.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

mode=full
[ "${1:-}" = --ci ] && mode=ci
rounds=5 sizes=(64M 1G)
[ $mode = ci ] && rounds=3 sizes=(64M)
rss_limit_kib=4096

[ -x /usr/bin/time ] || { echo "bench: needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
build=$top/build/default
furioff=$build/furioff
kernel_filter=$build/bench/kernel_filter
work=$top/bench/out
mkdir -p "$work"
failed=0
report=$work/report.md
: >"$report"
say() { printf '%s\n' "$*" | tee -a "$report"; }

# The commands, each reading $in and writing $out under /usr/bin/time, which
# leaves the peak RSS in $rss_file.  Only the pipeline needs a shell.
timed() { /usr/bin/time -f %M -o "$rss_file" "$@"; }
run_cat() { timed cat "$in" >"$out"; }
run_dd() { timed dd if="$in" of="$out" bs=1M status=none; }
run_furioff() { timed "$furioff" "$in" >"$out"; }
run_perl() {
  timed perl -pe 's/\x81\x62//g; s/\x81\x73.*?\x81\x74//g; s/\x81\x6D.*?\x81\x6E//g' "$in" >"$out"
}
run_python() { timed python3 bench/peers/strip_ruby.py "$in" >"$out"; }
run_iconv_sed() {
  in=$in timed bash -o pipefail -c 'iconv -f CP932 -t UTF-8 "$in" |
    LC_ALL=C.UTF-8 sed -e "s/｜//g" -e "s/《[^》]*》//g" -e "s/［[^］]*］//g" |
    iconv -f UTF-8 -t CP932' >"$out"
}
names=(cat "dd bs=1M" furioff "perl regex" "python re.sub" "iconv+sed")
commands=(run_cat run_dd run_furioff run_perl run_python run_iconv_sed)
rss_file=$work/rss

now() { date +%s%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# bench_input LABEL FILE: the table for one input.
bench_input() {
  local label=$1 in=$2 out=$work/out.txt
  local bytes
  bytes=$(wc -c <"$in")
  cat "$in" >/dev/null  # from the page cache from here on
  declare -A times=() ratios=() rss=() status=()
  local r i
  for ((r = 1; r <= rounds; r++)); do
    local cat_time=
    for i in "${!names[@]}"; do
      rm -f "$out"
      local t0 t1 rc=0
      t0=$(now)
      "${commands[$i]}" 2>/dev/null || rc=$?
      t1=$(now)
      local secs
      secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", (b - a) / 1e9 }')
      [ -z "$cat_time" ] && cat_time=$secs
      times[$i]+="$secs "
      ratios[$i]+="$(awk -v a="$secs" -v b="$cat_time" 'BEGIN { printf "%.4f", a / b }') "
      local m
      m=$(tail -n 1 "$rss_file")
      [ -z "${rss[$i]:-}" ] || [ "$m" -gt "${rss[$i]}" ] && rss[$i]=$m
      [ $rc -eq 0 ] || status[$i]=" (exit $rc)"
      if [ "${names[$i]}" = furioff ] && [ $r -eq 1 ]; then
        # furioff's bytes against the byte-at-a-time kernel's.
        if ! "$kernel_filter" scalar "$in" | cmp -s - "$out"; then
          say "FAIL: furioff's output on $label differs from the scalar kernel's"
          failed=1
        fi
      fi
    done
  done
  say ""
  say "### $label ($(awk -v b="$bytes" 'BEGIN { printf "%.1f MB", b / 1e6 }'), $rounds rounds)"
  say ""
  say "| command | median time | MB/s | time / cat (median of pairs) | peak RSS |"
  say "|---|---:|---:|---:|---:|"
  for i in "${!names[@]}"; do
    local t ratio
    t=$(tr ' ' '\n' <<<"${times[$i]}" | grep . | median)
    ratio=$(tr ' ' '\n' <<<"${ratios[$i]}" | grep . | median)
    say "$(printf '| %s%s | %.3f s | %.0f | %.2f× | %s KiB |' "${names[$i]}" "${status[$i]:-}" \
      "$t" "$(awk -v b="$bytes" -v t="$t" 'BEGIN { print b / 1e6 / t }')" "$ratio" "${rss[$i]}")"
    [ "$label" = "$chart_input" ] && chart_rows+=("${names[$i]}|$(awk -v b="$bytes" -v t="$t" 'BEGIN { printf "%.0f", b / 1e6 / t }')|$ratio")
    if [ "${names[$i]}" = furioff ] && [ "${rss[$i]}" -gt $rss_limit_kib ]; then
      say "FAIL: furioff's peak RSS on $label is ${rss[$i]} KiB, over $rss_limit_kib KiB"
      failed=1
    fi
  done
}

# A horizontal bar chart of MB/s, drawn here so that nothing else is needed.
write_chart() {
  local file=$1 title=$2
  printf '%s\n' "${chart_rows[@]}" | awk -F'|' -v title="$title" '
    { name[NR] = $1; rate[NR] = $2; ratio[NR] = $3; if ($2 > max) max = $2 }
    END {
      bar = 22; left = 130; width = 480; h = 50 + NR * (bar + 10)
      printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" font-family=\"sans-serif\" font-size=\"13\">\n", left + width + 250, h
      printf "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
      printf "<text x=\"10\" y=\"22\" font-size=\"15\">%s</text>\n", title
      for (i = 1; i <= NR; i++) {
        y = 40 + (i - 1) * (bar + 10); w = rate[i] / max * width; if (w < 1) w = 1
        color = name[i] == "furioff" ? "#c0392b" : (name[i] ~ /^(cat|dd)/ ? "#7f8c8d" : "#2e86c1")
        printf "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>\n", left - 8, y + 16, name[i]
        printf "<rect x=\"%d\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>\n", left, y, w, bar, color
        printf "<text x=\"%.1f\" y=\"%d\">%s MB/s (%.2f× the time of cat)</text>\n", left + w + 6, y + 16, rate[i], ratio[i]
      }
      print "</svg>"
    }' >"$file"
}

say "# furioff benchmark ($mode)"
say ""
say "$(date -u +%Y-%m-%d), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2 | sed 's/^ //'), kernel $(uname -r)."
say "Output goes to a new file each run; input is in the page cache."

chart_rows=()
chart_input="generated ${sizes[-1]}"
for size in "${sizes[@]}"; do
  corpus=$work/corpus-$size.txt
  [ -s "$corpus" ] || "$build/bench/make_corpus" "$size" 1 >"$corpus"
  bench_input "generated $size" "$corpus"
done

if [ $mode = full ]; then
  shared=$top/../shared/corpus/aozora
  if [ -d "$shared" ]; then
    cat "$shared"/*.txt >"$work/aozora.txt"
    bench_input "shared Aozora corpus, concatenated" "$work/aozora.txt"
  else
    say "" "(no shared corpus at $shared: skipped)"
  fi

  # Start-up cost: the same 10,000 files of 4 KiB through each.
  small=$work/small
  if [ ! -d "$small" ]; then
    mkdir -p "$small"
    head -c 40960000 "$work/corpus-64M.txt" | (cd "$small" && split -b 4096 -a 5 - f)
  fi
  find "$small" -type f | sort >"$work/small.list"
  say ""
  say "### 10,000 files of 4 KiB, one process each (xargs -n1)"
  say ""
  if command -v hyperfine >/dev/null; then
    hyperfine -w 1 -r "$rounds" --export-markdown "$work/small.md" \
      -n cat "xargs -n1 cat < $work/small.list > /dev/null" \
      -n furioff "xargs -n1 $furioff < $work/small.list > /dev/null" >/dev/null
    tee -a "$report" <"$work/small.md"
  else
    for name in cat furioff; do
      prog=cat
      [ $name = furioff ] && prog=$furioff
      ts=()
      for ((r = 1; r <= rounds; r++)); do
        t0=$(now)
        xargs -n1 "$prog" <"$work/small.list" >/dev/null
        ts+=("$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print (b - a) / 1e9 }')")
      done
      say "| $name | $(printf '%s\n' "${ts[@]}" | median) s |"
    done
  fi

  # Instructions per input byte, for each kernel: steadier than time.
  if command -v valgrind >/dev/null; then
    say ""
    say "### Instructions per input byte (callgrind, generated 64M)"
    say ""
    say "| kernel | instructions | per byte |"
    say "|---|---:|---:|"
    bytes=$(wc -c <"$work/corpus-64M.txt")
    for k in scalar sse2 avx2; do
      n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$kernel_filter" "$k" \
        "$work/corpus-64M.txt" 2>&1 >/dev/null | sed -n 's/.*Collected : //p') || true
      [ -n "$n" ] || { say "| $k | not on this processor | |"; continue; }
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
    "$build/bench/make_corpus" "$size" 2 | /usr/bin/time -f %M -o "$work/rss" "$furioff" /dev/stdin >/dev/null
    m=$(tail -n 1 "$rss_file")
    say "| generated $size | $m KiB |"
    [ "$m" -le $rss_limit_kib ] || { say "FAIL: peak RSS $m KiB over $rss_limit_kib KiB"; failed=1; }
  done

  write_chart bench/chart.svg \
    "Throughput on $(sed 's/G$/ GiB/; s/M$/ MiB/' <<<"${sizes[-1]}") of generated text, output to a file"
  cp "$report" bench/results.md
  echo "wrote bench/results.md and bench/chart.svg"
fi
exit $failed
