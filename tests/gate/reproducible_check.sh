#!/usr/bin/env bash
# Reproducible builds: the i686 stub and its resource companion built a second
# time, in a fresh build folder at another path and at another time, are the
# same files byte for byte as those of build/win32, and the packages that
# pellmor-pack makes from the two (their resources read from the companions)
# are the same too. The second build takes its time stamp the way a fresh
# checkout would: from SOURCE_DATE_EPOCH when build/win32 was configured with
# one, else the fixed default.
#
# Usage: bash tests/gate/reproducible_check.sh [HOST_BUILD_DIR]   (default build/host)
# Needs the win32 and host builds.
set -u
cd "$(dirname "$0")/../.." || exit 1
host=${1:-build/host}
first=build/win32/pellmor-stub.exe
[ -f "$first" ] || { echo "FAIL: $first is missing: build the win32 preset first" >&2; exit 1; }
[ -x "$host/pellmor-pack" ] || { echo "FAIL: $host/pellmor-pack is missing: build the host preset first" >&2; exit 1; }
stamp=$(sed -n 's/^PELLMOR_STUB_TIME_STAMP:STRING=//p' build/win32/CMakeCache.txt)
[ -n "$stamp" ] || { echo "FAIL: build/win32 has no PELLMOR_STUB_TIME_STAMP" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pellmor-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

second=$work/another/place/win32
unset SOURCE_DATE_EPOCH
[ "$stamp" != 0 ] && export SOURCE_DATE_EPOCH=$stamp
if ! { cmake -S . -B "$second" -G Ninja --toolchain "$PWD/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel &&
       cmake --build "$second" --target pellmor-stub -j 2; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  fail "the second build of the stub failed"
else
  cmp "$first" "$second/pellmor-stub.exe" || fail "two builds of the stub differ (time stamp $stamp)"
  cmp "${first%.exe}.rsrc" "$second/pellmor-stub.rsrc" ||
    fail "two builds of the stub's resource companion differ (time stamp $stamp)"
fi
unset SOURCE_DATE_EPOCH

if [ "$failures" -eq 0 ]; then
  for n in 1 2; do
    stub=$first
    [ "$n" = 2 ] && stub=$second/pellmor-stub.exe
    "$host/pellmor-pack" build --config examples/hello/package.ini -o "$work/package$n.exe" --stub "$stub" -q ||
      fail "pellmor-pack could not build the example with $stub"
  done
  cmp "$work/package1.exe" "$work/package2.exe" || fail "the packages made from the two stubs differ"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures reproducibility check(s) failed" >&2
  exit 1
fi
echo "reproducible: two builds of the stub and its companion (time stamp $stamp) and the packages made from them are the same bytes"
