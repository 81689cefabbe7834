#!/usr/bin/env bash
# The C caller of libfurioff on the sample: furioff's bytes in one shot,
# furioff-plain's through the streaming calls.
#
# usage: library_consumer_test.sh FURIOFF-PLAIN SAMPLE EXPECTED [EMULATOR...] CONSUMER
set -u
plain=$1 sample=$2 expected=$3
shift 3
"$@" strip "$sample" | cmp - "$expected" || { echo "FAIL strip"; exit 1; }
# (Under an emulator the programs' line ends and paths are its own: the
# plain text is compared on Linux.)
if [ $# -eq 1 ]; then
  cmp <("$@" plain "$sample") <("$plain" "$sample") || { echo "FAIL plain"; exit 1; }
fi
echo "ok   the C caller gives the commands' bytes"
