#!/usr/bin/env bash
# The decoding tables in the repository are what the script makes: it is
# run again and its output compared.  Skips (77) without python3.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
command -v python3 >/dev/null || { echo "skip: needs python3"; exit 77; }
made=$(mktemp)
trap 'rm -f "$made"' EXIT
python3 "$here/tools/make_decode_tables.py" "$made" || exit 1
if cmp -s "$made" "$here/src/decoding/sjis_table_data.hpp"; then
  echo "1 passed, 0 failed"
else
  echo "src/decoding/sjis_table_data.hpp is not what tools/make_decode_tables.py makes"
  diff "$made" "$here/src/decoding/sjis_table_data.hpp" | head -n 20
  exit 1
fi
