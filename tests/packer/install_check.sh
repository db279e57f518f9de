#!/usr/bin/env bash
# The installed tool: `cmake --install` into a scratch prefix and the .deb that
# CPack makes hold pellmor-pack, the eight stubs with their eight resource
# companions (.rsrc), the manual page, the bash
# completion and the documents where a distribution expects them; the installed
# pellmor-pack finds its stubs there by itself (no PELLMOR_STUB_DIR), and only
# there: never in the source tree it was built from. lintian reports no error
# or warning on the .deb. The packer configures without GoogleTest when the
# tests are off. Needs the host, win32 and win64 builds.
#
# Usage: bash tests/packer/install_check.sh [HOST_BUILD_DIR]   (default build/host)
set -u
cd "$(dirname "$0")/../.." || exit 1
build=${1:-build/host}
work=$(mktemp -d "${TMPDIR:-/tmp}/pellmor-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset PELLMOR_STUB_DIR
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

expected=(usr/bin/pellmor-pack usr/share/doc/pellmor-pack/README.md usr/share/doc/pellmor-pack/pellmor-pack.md
  usr/share/doc/pellmor-pack/package-format.md usr/share/doc/pellmor-pack/copyright
  usr/share/doc/pellmor-pack/changelog.gz usr/share/man/man1/pellmor-pack.1.gz
  usr/share/bash-completion/completions/pellmor-pack)
for arch in win32 win64; do
  for name in pellmor-stub pellmor-stub-admin pellmor-stub-utf8 pellmor-stub-admin-utf8; do
    expected+=("usr/share/pellmor/stubs/$arch/$name.exe" "usr/share/pellmor/stubs/$arch/$name.rsrc")
  done
done

# The installed tree finds its own stubs: build a package with -v and see which.
# $1: the prefix the tree was installed under.
check_tree() {
  local prefix=$1 what=$2
  mkdir -p "$work/src" && printf '[Version]\r\nSignature="$Chicago$"\r\n' >"$work/src/setup.inf"
  local out
  for arch in win32 win64; do
    out=$("$prefix/bin/pellmor-pack" build "$work/src" -o "$work/$arch.exe" --stub-arch "$arch" -v 2>&1) ||
      { fail "$what: the installed pellmor-pack cannot build for $arch: $out"; continue; }
    grep -qx "stub $prefix/bin/../share/pellmor/stubs/$arch/pellmor-stub.exe" <<<"$out" ||
      fail "$what: the installed pellmor-pack did not take its own $arch stub: $out"
    grep -qx "resources $prefix/bin/../share/pellmor/stubs/$arch/pellmor-stub.rsrc" <<<"$out" ||
      fail "$what: the installed pellmor-pack did not take the $arch stub's resources from its companion: $out"
  done
  out=$("$prefix/bin/pellmor-pack" build "$work/src" -o "$work/utf8.exe" --codepage utf-8 --needs-admin -v 2>&1) ||
    fail "$what: no UTF-8 administrator stub: $out"
  grep -qx "stub $prefix/bin/../share/pellmor/stubs/win32/pellmor-stub-admin-utf8.exe" <<<"$out" ||
    fail "$what: the UTF-8 administrator stub was not the installed one: $out"
  "$prefix/bin/pellmor-pack" test "$work/win32.exe" >/dev/null || fail "$what: the package built does not test sound"
  # The manual page renders without a warning.
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/pellmor-pack.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$what: man -l warns: $warnings"
  LC_ALL=C.UTF-8 man -l "$prefix/share/man/man1/pellmor-pack.1.gz" 2>/dev/null | grep -q "pellmor-pack build" ||
    fail "$what: man -l does not show the manual page"
  # Without its own stubs the installed tool finds none: it never reaches
  # into the source tree it was built from.
  mv "$prefix/share/pellmor/stubs" "$work/stubs-aside"
  out=$("$prefix/bin/pellmor-pack" build "$work/src" -o "$work/none.exe" 2>&1)
  local status=$?
  mv "$work/stubs-aside" "$prefix/share/pellmor/stubs"
  [ "$status" -eq 4 ] && grep -q "no installer stub" <<<"$out" ||
    fail "$what: without its stubs the installed pellmor-pack did not say it found none (status $status): $out"
  ! grep -q "$PWD/build" <<<"$out" || fail "$what: the installed pellmor-pack looks into the source tree: $out"
}

# cmake --install into a scratch prefix.
cmake --install "$build" --prefix "$work/usr" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
for path in "${expected[@]}"; do
  [ -f "$work/$path" ] || fail "cmake --install: $path is missing"
done
check_tree "$work/usr" "cmake --install"

# The .deb: its contents by dpkg-deb -c, then unpacked and run.
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(ls "$build"/pellmor-pack_*.deb 2>/dev/null | head -n1)
if [ -z "$deb" ]; then
  fail "no .deb in $build"
else
  echo "package: $deb ($(stat -c %s "$deb") bytes)"
  dpkg-deb -c "$deb" >"$work/contents.txt" || fail "dpkg-deb -c $deb"
  for path in "${expected[@]}"; do
    grep -qE "^-[rwx-]{9} root/root +[0-9]+ [0-9-]+ [0-9:]+ \./$path\$" "$work/contents.txt" ||
      fail "the .deb lacks ./$path: $(cat "$work/contents.txt")"
  done
  dpkg-deb -f "$deb" Depends | grep -q libdeflate || fail "the .deb does not depend on libdeflate: $(dpkg-deb -f "$deb" Depends)"
  # lintian: no error and no warning (informational tags aside).
  if ! command -v lintian >/dev/null; then
    fail "lintian is not installed (run.sh installs it)"
  elif ! lintian --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1; then
    fail "lintian finds errors or warnings in $deb: $(cat "$work/lintian.txt")"
  fi
  mkdir -p "$work/deb" && dpkg-deb -x "$deb" "$work/deb" || fail "dpkg-deb -x $deb"
  check_tree "$work/deb/usr" "the .deb"
fi

# A distribution builds the packer with the tests off, on a machine without
# GoogleTest: that configuration must not look for it.
cmake -S . -B "$work/no-tests" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/no-tests.log" 2>&1 ||
  { cat "$work/no-tests.log" >&2; fail "the packer does not configure without GoogleTest (BUILD_TESTING=OFF)"; }
cmake --build "$work/no-tests" --target help 2>/dev/null | grep -q "pellmor-pack" ||
  fail "the build without tests has no pellmor-pack target"

if [ "$failures" -ne 0 ]; then
  echo "$failures install check(s) failed" >&2
  exit 1
fi
echo "install checks passed: cmake --install, the .deb (lintian clean), the build without tests"
