#!/usr/bin/env bash
# The small things a packager meets on the command line: a mistyped command
# or --version named with the nearest, "help COMMAND", an option whose value
# is missing because the next word is an option, --define and ${NAME} in
# package.ini, the INF's encoding, the stub's real architecture in the summary,
# and --symlinks refuse ending like the other refusals.
#
# Usage: bash usage_cli_test.sh PATH_TO_pellmor-pack SOURCE_DIR
set -u
. "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../cli_checks.sh"
PACK=$(readlink -f "$1")
SOURCE=$(readlink -f "${2:-.}")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pellmor-usage-cli.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
export LC_ALL=C.UTF-8
unset SOURCE_DATE_EPOCH PELLMOR_STUB_DIR

printf 'MZ stand-in stub' >stub.exe
STUB=(--stub "$WORK/stub.exe")
mkdir -p src
printf '[Version]\r\nSignature="$Chicago$"\r\n' >src/setup.inf
printf 'Welcome.\n' >welcome.txt

# --- mistyped commands -----------------------------------------------------------
while IFS='|' read -r typed message; do
  # shellcheck disable=SC2086
  run $typed
  expect_status 2 "$typed"
  expect_err "$message" "$typed"
done <<'CASES'
bulid src|unknown command "bulid" (did you mean build?)
lsit x.exe|unknown command "lsit" (did you mean list?)
extarct x.exe|unknown command "extarct" (did you mean extract?)
--versoin|unknown option --versoin (did you mean --version?)
--hlep|unknown option --hlep (did you mean --help?)
frobnicate|unknown command "frobnicate"
CASES
grep -q "did you mean" <<<"$("$PACK" frobnicate 2>&1)" && fail "frobnicate: a suggestion for a word near nothing"

# --- help COMMAND --------------------------------------------------------------------
for command in build list test extract; do
  run help "$command"
  expect_status 0 "help $command"
  [ "$(cat out.txt)" = "$("$PACK" "$command" --help)" ] || fail "help $command differs from $command --help"
done
run help
expect_status 0 "help"
[ "$(cat out.txt)" = "$("$PACK" --help)" ] || fail "help differs from --help"
run help bulid
expect_status 2 "help bulid"
expect_err 'unknown command "bulid" (did you mean build?)' "help bulid"

# --- an option whose value is missing: the next word is an option ----------------
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  run build src -o x.exe "${STUB[@]}" $args
  expect_status 2 "$args"
  expect_err "$message" "$args"
  [ -e x.exe ] && fail "$args: a package was written"
done <<'CASES'
--welcome --title Foo|--welcome lacks its file: the next word, --title, is an option
--title --keep-open|--title lacks its text: the next word, --keep-open, is an option
--level -q|--level lacks its number: the next word, -q, is an option
CASES
# A value that merely begins with a dash is taken.
run build src -o x.exe "${STUB[@]}" --title "-= Dashes =-"
expect_status 0 "a title beginning with a dash"
run build src -o x.exe "${STUB[@]}" --title=--keep-open
expect_status 0 "--title=--keep-open"

# --- --define and ${NAME} in package.ini -------------------------------------------
cat >package.ini <<'INI'
source = src
output = out/app-${VERSION}.exe
title = "App ${VERSION} (${EDITION})"
info = Costs $${PRICE}
INI
run build --config package.ini "${STUB[@]}" --define VERSION=2.1 --define EDITION=Home
expect_status 0 "--define"
[ -f out/app-2.1.exe ] || fail "--define: no out/app-2.1.exe: $(ls out 2>&1)"
run list out/app-2.1.exe
expect_out "App 2.1 (Home)" "--define: the title"
expect_out 'Costs ${PRICE}' "--define: \$\${ writes \${"
run build --config package.ini "${STUB[@]}" --define VERSION=2.1
expect_status 2 "an undefined name"
expect_err 'package.ini:3: ${EDITION} is not defined (give --define EDITION=VALUE)' "an undefined name"
run build --config package.ini "${STUB[@]}" --define VERSION=2.1 --define EDITION=Home --define UNUSED=1
expect_status 0 "an unused name"
expect_err "warning: --define UNUSED: package.ini uses no \${UNUSED}" "an unused name"
while IFS='|' read -r define message; do
  run build --config package.ini "${STUB[@]}" --define "$define"
  expect_status 2 "--define $define"
  expect_err "$message" "--define $define"
done <<'CASES'
VERSION|--define VERSION: expected NAME=VALUE
1X=2|--define 1X=2: NAME is letters, digits and _, not beginning with a digit
CASES

# --- the INF's encoding ---------------------------------------------------------------
# In a 1252 package an INF in UTF-8 builds, with a warning; --inf-utf16 packs it
# in UTF-16 with its byte-order mark, and leaves the file as it was; in a UTF-8
# package the same INF is refused without --inf-utf16.
mkdir -p infsrc
printf '[Version]\r\nSignature="$Chicago$"\r\n[Strings]\r\nName="Caf\xc3\xa9"\r\n' >infsrc/setup.inf
cp infsrc/setup.inf setup.inf.orig
run build infsrc -o inf.exe "${STUB[@]}"
expect_status 0 "a UTF-8 INF in a 1252 package"
expect_err "warning: the INF infsrc/setup.inf looks like UTF-8" "a UTF-8 INF in a 1252 package"
run build infsrc -o inf.exe "${STUB[@]}" --inf-utf16
expect_status 0 "--inf-utf16"
rm -rf inf-out
run extract inf.exe -d inf-out
expect_status 0 "--inf-utf16: extract"
[ "$(od -An -tx1 -N4 inf-out/setup.inf | tr -d ' ')" = "fffe5b00" ] ||
  fail "--inf-utf16: the packed INF does not begin with FF FE and [ in UTF-16: $(od -An -tx1 -N8 inf-out/setup.inf)"
[ "$(iconv -f UTF-16 -t UTF-8 inf-out/setup.inf)" = "$(cat infsrc/setup.inf)" ] ||
  fail "--inf-utf16: the packed INF does not say what the file says"
cmp -s infsrc/setup.inf setup.inf.orig || fail "--inf-utf16 changed the file itself"
run build infsrc -o inf.exe "${STUB[@]}" --codepage utf-8
expect_status 3 "a UTF-8 INF in a UTF-8 package"
expect_err "the setup engine reads such an INF in the system's ANSI code page" "a UTF-8 INF in a UTF-8 package"

# --- the stub's real architecture ----------------------------------------------------
for arch in win32 win64; do
  real=$SOURCE/build/$arch/pellmor-stub.exe
  [ -f "$real" ] || { echo "note: $real is missing: the $arch summary case is left out" >&2; continue; }
  # Given as --stub, whatever --stub-arch says.
  run build src -o x.exe --stub "$real" --stub-arch win32
  expect_status 0 "--stub $arch"
  expect_out "stub pellmor-stub.exe ($arch)" "the summary names the $arch stub's architecture"
done
run build src -o x.exe "${STUB[@]}"
expect_out "stub stub.exe (not a Windows program)" "the summary of a stub that is no PE image"

# --- --symlinks refuse: status 3, like the other refusals ------------------------
ln -s setup.inf src/link.inf
run build src -o x.exe "${STUB[@]}" --symlinks refuse --inf setup.inf
expect_status 3 "--symlinks refuse"
expect_err "the symbolic link src/link.inf is refused (--symlinks refuse)" "--symlinks refuse"

finish_checks "usage checks passed"
