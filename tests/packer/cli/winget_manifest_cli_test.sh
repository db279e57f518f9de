#!/usr/bin/env bash
# pellmor-pack manifest: the WinGet installer manifest of the hello example (its
# ordinary and its administrator form, from the i686 and the x86_64 stub)
# validates against the rules of WinGet's schema 1.12.0 and carries the
# package's own hash (checked with sha256sum), architecture, elevation and scope;
# wrong arguments and damaged packages are refused.
#
# Usage: bash winget_manifest_cli_test.sh PATH_TO_pellmor-pack SOURCE_DIR
set -u
. "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../cli_checks.sh"

PACK=$(readlink -f "$1")
SOURCE=$(readlink -f "${2:-.}")
CHECK=$SOURCE/tests/packer/cli/winget_manifest_check.py
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pellmor-manifest.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
unset SOURCE_DATE_EPOCH PELLMOR_STUB_DIR

python3 -c 'import yaml, jsonschema' 2>/dev/null || { echo "SKIP: python3-yaml and python3-jsonschema are needed"; exit 77; }
[ -f "$SOURCE/build/win32/pellmor-stub.exe" ] || { echo "SKIP: build the win32 preset first"; exit 77; }

URL='https://example.invalid/downloads/hello-setup.exe'
for arch in win32 win64; do
  [ -f "$SOURCE/build/$arch/pellmor-stub.exe" ] || continue
  for admin in 0 1; do
    what="$arch, admin $admin"
    admin_flag=()
    [ "$admin" = 1 ] && admin_flag=(--needs-admin)
    "$PACK" build --config "$SOURCE/examples/hello/package.ini" --stub-arch "$arch" "${admin_flag[@]}" \
      -o "hello-$arch-$admin.exe" >/dev/null 2>build.err || { fail "$what: build: $(cat build.err)"; continue; }
    "$PACK" manifest "hello-$arch-$admin.exe" --id Pellmor.Hello --version 1.2.3 --url "$URL" -o manifest.yaml \
      2>err.txt || { fail "$what: manifest: $(cat err.txt)"; continue; }
    sha=$(sha256sum "hello-$arch-$admin.exe" | cut -d' ' -f1)
    expected_arch=$([ "$arch" = win32 ] && echo x86 || echo x64)
    python3 "$CHECK" manifest.yaml "$sha" "$expected_arch" "$admin" Pellmor.Hello 1.2.3 "$URL" ||
      fail "$what: the manifest does not validate: $(cat manifest.yaml)"
    # The same on stdout.
    "$PACK" manifest "hello-$arch-$admin.exe" --id Pellmor.Hello --version 1.2.3 --url "$URL" >stdout.yaml ||
      fail "$what: manifest to stdout"
    cmp -s stdout.yaml manifest.yaml || fail "$what: stdout and -o differ"
  done
done

# Refusals: usage (2) for bad arguments, 1 for a damaged package, 4 for a missing one.
cp hello-win32-0.exe good.exe
head -c -1 good.exe >cut.exe
refused() {
  local status=$1 text=$2
  shift 2
  "$PACK" manifest "$@" >out.txt 2>err.txt
  local got=$?
  [ "$got" -eq "$status" ] || fail "manifest $*: status $got, expected $status ($(cat err.txt))"
  grep -qF -- "$text" err.txt || fail "manifest $*: stderr lacks \"$text\": $(cat err.txt)"
  [ -s out.txt ] && fail "manifest $*: wrote to stdout"
}
refused 2 'Publisher.Name' good.exe --id Hello --version 1 --url "$URL"
refused 2 'Publisher.Name' good.exe --id 'Pellmor.He llo' --version 1 --url "$URL"
refused 2 'http or https' good.exe --id Pellmor.Hello --version 1 --url ftp://example.invalid/x.exe
refused 2 '--version' good.exe --id Pellmor.Hello --version 'a/b' --url "$URL"
refused 2 'exactly one package' --id Pellmor.Hello --version 1 --url "$URL"
refused 1 'not a sound package' cut.exe --id Pellmor.Hello --version 1 --url "$URL"
refused 4 'cannot read' missing.exe --id Pellmor.Hello --version 1 --url "$URL"

finish_checks "PASS winget_manifest_cli_test"
