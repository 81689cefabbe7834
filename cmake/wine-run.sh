#!/usr/bin/env bash
# usage: wine-run.sh PREFIX PROGRAM.exe [ARG...]
# Runs a Windows program under Wine in the prefix PREFIX, making the prefix
# first if need be (once, whatever runs at the same time), with Wine's own
# messages off so that the program's standard error is all its own.
set -eu
prefix=$(realpath -m "$1")  # Wine takes absolute paths only
shift
export WINEPREFIX=$prefix WINEDEBUG=-all
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1; wineserver -w'
fi
exec wine "$@"
