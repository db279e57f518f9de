#!/usr/bin/env bash
# The installed tool: `cmake --install` into a scratch prefix and the .deb that
# CPack makes hold pellmor-pack, the eight stubs and the manuals where a
# distribution expects them, and the installed pellmor-pack finds its stubs
# there by itself (no PELLMOR_STUB_DIR). Needs the host, win32 and win64 builds.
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

expected=(usr/bin/pellmor-pack usr/share/doc/pellmor/README.md usr/share/doc/pellmor/pellmor-pack.md
  usr/share/doc/pellmor/package-format.md)
for arch in win32 win64; do
  for name in pellmor-stub pellmor-stub-admin pellmor-stub-utf8 pellmor-stub-admin-utf8; do
    expected+=("usr/share/pellmor/stubs/$arch/$name.exe")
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
  done
  out=$("$prefix/bin/pellmor-pack" build "$work/src" -o "$work/utf8.exe" --codepage utf-8 --needs-admin -v 2>&1) ||
    fail "$what: no UTF-8 administrator stub: $out"
  grep -qx "stub $prefix/bin/../share/pellmor/stubs/win32/pellmor-stub-admin-utf8.exe" <<<"$out" ||
    fail "$what: the UTF-8 administrator stub was not the installed one: $out"
  "$prefix/bin/pellmor-pack" test "$work/win32.exe" >/dev/null || fail "$what: the package built does not test sound"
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
  mkdir -p "$work/deb" && dpkg-deb -x "$deb" "$work/deb" || fail "dpkg-deb -x $deb"
  check_tree "$work/deb/usr" "the .deb"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures install check(s) failed" >&2
  exit 1
fi
echo "install checks passed: cmake --install and the .deb"
