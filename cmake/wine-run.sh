#!/usr/bin/env bash
# usage: wine-run.sh PREFIX PROGRAM.exe [ARG...]
# Runs a Windows program under Wine in the prefix PREFIX, making the prefix
# first if need be (once, whatever runs at the same time), with Wine's own
# messages off so that the program's standard error is all its own.
# The exit status is the program's.
set -eu
prefix=$(realpath -m "$1")  # Wine takes absolute paths only
shift
export WINEPREFIX=$prefix WINEDEBUG=-all
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1; wineserver -w'
fi
# Wine 8.0 itself now and then died of SIGSEGV as a program ended, under the
# load of a parallel test run, after the program had done its work: one
# ctest run in three, while this script exec'd wine.  Run as a child of the
# script it has not done so in a dozen runs; should it, the run is made once
# more, said on standard error and noted in PREFIX.log.  The program's own faults end it otherwise:
# an unhandled exception gives its code (5 for an access violation), never
# a signal.
status=0
wine "$@" || status=$?
if [ "$status" -eq 139 ]; then
  echo "wine-run.sh: Wine died of SIGSEGV; running it once more: $*" >&2
  echo "$(date -u +%FT%TZ) Wine died of SIGSEGV, run again: $*" >>"$prefix.log"
  status=0
  wine "$@" || status=$?
fi
exit "$status"
