#!/usr/bin/env bash
# libfurioff as a user gets it: installed from the build tree into a
# prefix of its own, then two small C programs built against it outside
# the source tree, one through its CMake package and one through
# pkg-config, and run on the sample; and the shared library exports the
# furioff_* functions alone.
#
# usage: library_install_test.sh BUILD-DIR SOURCE-DIR
set -u
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
for tool in cc pkg-config nm cmake; do
  command -v $tool >/dev/null || { echo "skip: needs $tool"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
passed=0 failed=0
check() { # NAME CONDITION...
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); echo "ok   $name"; else failed=$((failed + 1)); echo "FAIL $name"; fi
}

prefix=$work/prefix
for component in libfurioff furioff-dev; do
  cmake --install "$build" --prefix "$prefix" --component $component >/dev/null || exit 1
done
find prefix -type f -o -type l | sort
libdir=$(dirname "$(find "$prefix" -name 'libfurioff.so.1' | head -n 1)")
check "the shared library has its soname" \
  test "$(objdump -p "$libdir/libfurioff.so.1" 2>/dev/null | awk '/SONAME/ {print $2}')" = libfurioff.so.1
others=$(nm -D --defined-only "$libdir/libfurioff.so.1" | awk '{print $NF}' | grep -v '^LIBFURIOFF_1$' | grep -v '^furioff_')
check "it exports furioff_* alone" test -z "$others"

sample=$source/examples/sample.txt
plain_want=$("$build/furioff-plain" "$sample" | od -An -tx1)
# Through the CMake package.
cmake -S "$source/tests/consumer" -B by-cmake -DCMAKE_PREFIX_PATH="$prefix" >/dev/null &&
  cmake --build by-cmake >/dev/null
check "find_package(furioff): built" test -x by-cmake/consumer -a -x by-cmake/consumer_static
LD_LIBRARY_PATH=$libdir by-cmake/consumer strip "$sample" >strip.out
check "find_package(furioff): furioff's bytes" cmp -s strip.out "$source/examples/sample.expected"
check "find_package(furioff): furioff-plain's bytes, streamed" \
  test "$(LD_LIBRARY_PATH=$libdir by-cmake/consumer plain "$sample" | od -An -tx1)" = "$plain_want"
check "the static library, linked in: the same bytes, and no libfurioff.so needed" \
  sh -c "by-cmake/consumer_static strip '$sample' | cmp -s - '$source/examples/sample.expected' &&
         ! ldd by-cmake/consumer_static | grep -q libfurioff"
# Through pkg-config, the prefix found from where its file is.
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o by-pkg-config "$source/tests/consumer/consumer.c" \
  $(pkg-config --cflags --libs furioff)
check "pkg-config furioff: built" test -x by-pkg-config
check "pkg-config furioff: furioff's bytes" \
  sh -c "LD_LIBRARY_PATH='$libdir' ./by-pkg-config strip '$sample' | cmp -s - '$source/examples/sample.expected'"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
