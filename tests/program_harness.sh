# Sourced by the end-to-end tests of furioff-plain, after "set -u", with the
# test's own arguments: PROGRAM [ARG...], the words that run the program (so
# that an emulator can stand in front of it).  Gives PROG (PROGRAM made
# absolute), EMULATED, a fresh working folder made current and removed at
# the end, and check() and run().
prog=("$@")
prog[-1]=$(cd "$(dirname "${prog[-1]}")" && pwd)/$(basename "${prog[-1]}")
emulated=no
[ ${#prog[@]} -gt 1 ] && emulated=yes

work=$(mktemp -d)
# (A test may leave folders it made unreadable.)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
cd "$work" || exit 2
passed=0 failed=0

check() { # NAME: the last test's result, in OK
  if [ "$ok" = yes ]; then
    passed=$((passed + 1))
    echo "ok   $1"
  else
    failed=$((failed + 1))
    echo "FAIL $1"
    [ -f got.err ] && sed 's/^/  stderr: /' got.err | head -n 5
  fi
}
run() { "${prog[@]}" "$@" 2>got.err; }
