#!/usr/bin/env bash
# pellmor-pack from the outside: build -> list / test / extract round trips, every
# refusal with its message and exit status, reproducibility, package.ini, and
# that a failed build leaves nothing behind.
#
# Usage: bash pellmor_pack_cli_test.sh PATH_TO_pellmor-pack SOURCE_DIR
set -u
. "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../cli_checks.sh"

PACK=$(readlink -f "$1")
SOURCE=$(readlink -f "${2:-.}")  # the source tree: the test icon maker, the built stubs
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pellmor-pack-cli.XXXXXX")
trap 'chmod -R u+w "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
export LC_ALL=C.UTF-8
unset SOURCE_DATE_EPOCH PELLMOR_STUB_DIR

# refused STATUS TEXT WHAT ARGS...: a build that must fail with STATUS and TEXT,
# writing nothing: no package and no temporary file in out/.
refused() {
  local want=$1 text=$2 what=$3
  shift 3
  rm -rf out && mkdir out
  run build "$@"
  expect_status "$want" "$what"
  expect_err "$text" "$what"
  [ -z "$(ls -A out)" ] || fail "$what: the failed build left $(ls -A out)"
}

# A small stand-in stub: the packer pads it to the stub size.
printf 'MZ stand-in stub' > stub.exe
STUB=(--stub "$WORK/stub.exe")

# --- the source tree ----------------------------------------------------------
mkdir -p src/docs/deep src/empty
printf '[Version]\r\nSignature="$Windows NT$"\r\n' > src/setup.inf
seq 1 20000 > src/docs/numbers.txt
head -c 70000 /dev/urandom > src/docs/deep/random.bin
: > src/docs/empty.txt
printf 'caf\xc3\xa9\n' > 'src/docs/café.txt'
touch -d '2021-06-15 10:20:31 UTC' src/setup.inf
printf 'Welcome to the test package.\nIt says caf\xc3\xa9 and \xe2\x82\xac.\n' > welcome.txt
printf 'Licence line one.\nLine two.\n' > licence.txt

# --- help, version, usage ---------------------------------------------------------
run --version; expect_status 0 "--version"; expect_out "pellmor-pack " "--version"
run --help; expect_status 0 "--help"; expect_out "Exit status" "--help"
for command in build list test extract; do
  run "$command" --help; expect_status 0 "$command --help"; expect_out "Usage: pellmor-pack $command" "$command --help"
done
# The manual shows every help text as it is: they match word for word.
for command in "" build list test extract; do
  # shellcheck disable=SC2086
  documented=$(awk -v want="\$ pellmor-pack ${command:+$command }--help" '
    $0 == want { inside = 1; next }
    inside && /^```/ { exit }
    inside { print }' "$SOURCE/docs/pellmor-pack.md")
  # shellcheck disable=SC2086
  actual=$("$PACK" $command --help)
  [ -n "$documented" ] || fail "docs/pellmor-pack.md shows no \"pellmor-pack ${command:+$command }--help\""
  [ "$documented" = "$actual" ] ||
    fail "docs/pellmor-pack.md differs from pellmor-pack ${command:+$command }--help: $(diff <(echo "$documented") <(echo "$actual"))"
done
run frobnicate; expect_status 2 "unknown command"; expect_err 'unknown command "frobnicate"' "unknown command"
run; expect_status 2 "no command"
run build src -o out.exe --frobnicate "${STUB[@]}"; expect_status 2 "unknown option"; expect_err 'unknown option --frobnicate' "unknown option"
# A typo is named, with the nearest option, before any other complaint (the
# word after a flag-like typo is no second SOURCE_DIR).
while IFS='|' read -r typo message; do
  # shellcheck disable=SC2086
  run build src -o out.exe "${STUB[@]}" $typo
  expect_status 2 "typo $typo"; expect_err "$message" "typo $typo"
  grep -q "SOURCE_DIR" err.txt && fail "typo $typo: reported as a second SOURCE_DIR: $(cat err.txt)"
done <<'TYPOS'
--titel Foo|unknown option --titel (did you mean --title?)
--exlude x|unknown option --exlude (did you mean --exclude?)
--password-fil pw.txt|unknown option --password-fil (did you mean --password-file?)
-l 9|unknown option -l (did you mean --level or --licence?)
--keep-opne|unknown option --keep-opne (did you mean --keep-open?)
TYPOS
run build src -o out.exe "${STUB[@]}" --titel Foo --exlude x; expect_status 2 "two typos"
[ "$(grep -c 'unknown option' err.txt)" -eq 2 ] || fail "two typos: not both named: $(cat err.txt)"
run test nothing.exe --pasword x; expect_status 2 "typo in test"; expect_err "unknown option --pasword (did you mean --password?)" "typo in test"
run build src -o out.exe --level 13 "${STUB[@]}"; expect_status 2 "level 13"; expect_err "level" "level 13"
run build src -o; expect_status 2 "-o without value"; expect_err "-o needs a value" "-o without value"
run extract nothing.exe; expect_status 2 "extract without -d"; expect_err "-d DIR" "extract without -d"

# --- round trip -------------------------------------------------------------------
rm -rf out && mkdir out
run build src -o out/Setup.exe "${STUB[@]}" --title "Test Package" --welcome welcome.txt --licence licence.txt \
  --info "Version 1.2" --keep-open
expect_status 0 "build"
[ -s err.txt ] && fail "build: a build without warnings wrote to stderr (not a terminal): $(cat err.txt)"
# One summary line: files, bytes in, package size, stub variant, code page, signature.
size=$(stat -c %s out/Setup.exe)
grep -qxE "out/Setup.exe: 5 files, 1 empty folder, 179 kB in, package [0-9]+ kB \($size bytes\); stub stub.exe \(not a Windows program\); code page 1252; not signed" out.txt ||
  fail "build summary: $(cat out.txt)"
[ "$(ls -A out)" = "Setup.exe" ] || fail "build: out/ holds $(ls -A out)"
[ "$(head -c 16 out/Setup.exe)" = "MZ stand-in stub" ] || fail "build: the stub does not open the package"
[ "$(dd if=out/Setup.exe bs=1 skip=34304 count=3 2>/dev/null)" = "KZB" ] || fail "build: no header at 34304"
[ "$(od -An -tu1 -j34307 -N1 out/Setup.exe | tr -d ' ')" = "1" ] || fail "build: KeepOpen not set"
[ "$(od -An -tu1 -j34310 -N1 out/Setup.exe | tr -d ' ')" = "0" ] || fail "build: NeedsAdmin set without --needs-admin"

run list out/Setup.exe
expect_status 0 "list"
expect_out "Title         Test Package" "list title"
expect_out "INF field     ><setup.inf" "list default INF field"
expect_out "Keep open     yes" "list keep-open"
expect_out "Integrity     passed" "list integrity"
expect_out "    Version 1.2" "list info text"
expect_out "    It says café and €." "list welcome text unscrambled, back in UTF-8"
expect_out "    Line two." "list licence text"
expect_out "docs/café.txt" "list name back in UTF-8"
expect_out "2021-06-15 10:20:30  setup.inf" "list DOS time (2-second units)"
expect_out "stored             0          0  00000000  no   " "list empty directory entry"
expect_out "empty/" "list empty directory"
grep -q '^deflated .*docs/numbers.txt$' out.txt || fail "list: numbers.txt not deflated: $(cat out.txt)"
grep -q '^stored .*docs/deep/random.bin$' out.txt || fail "list: incompressible random.bin not stored"
expect_out "6 entries" "list entry count"
# Entries in byte order of their names.
names=$(sed -n '/^Method/,/entries,/p' out.txt | awk 'NR > 1 && $NF != "packed" {print $NF}')
[ "$names" = "$(printf '%s\n' "$names" | LC_ALL=C sort)" ] || fail "list: entries not sorted: $names"

run test out/Setup.exe
expect_status 0 "test"; expect_out "sound: 6 entries" "test summary"
run test -q out/Setup.exe; expect_status 0 "test -q"; [ -s out.txt ] && fail "test -q printed: $(cat out.txt)"

run extract out/Setup.exe -d extracted
expect_status 0 "extract"
diff -r src extracted >/dev/null || fail "extract: the tree differs from the source: $(diff -r src extracted | head -5)"
[ "$(stat -c %Y extracted/setup.inf)" = "$(date -d '2021-06-15 10:20:30 UTC' +%s)" ] || fail "extract: file time not restored"
TZ=JST-9 "$PACK" extract out/Setup.exe -d extracted-tokyo >/dev/null 2>&1
[ "$(stat -c %Y extracted-tokyo/setup.inf)" = "$(date -d '2021-06-15 10:20:30 UTC' +%s)" ] || fail "extract in another zone: file time"

# Welcome text: LF became CR LF in the package.
command -v python3 >/dev/null || fail "python3 is missing: the byte checks cannot run"
python3 - out/Setup.exe <<'EOF' || fail "welcome text is not stored with CR LF"
import sys
data = open(sys.argv[1], 'rb').read()
title_len, inf_len, info_len = data[34308], data[34309], data[34311]
welcome_len = int.from_bytes(data[34312:34316], 'little')
start = 34324 + title_len + inf_len + info_len
raw = bytearray(data[start:start + welcome_len])
seed = 947
for i in range(1, len(raw)):
    seed = (seed * 134775813 + 1) & 0xFFFFFFFF
    raw[i] ^= (seed >> 25) | 0x80
text = bytes(raw)
assert text == 'Welcome to the test package.\r\nIt says café and €.\r\n'.encode('cp1252'), text
EOF

# -q: nothing but warnings and errors; -v: the stub and every entry too.
rm -f out/q.exe; run build src -o out/q.exe "${STUB[@]}" -q --codepage utf-8
expect_status 0 "build -q"; [ -s out.txt ] && fail "build -q printed: $(cat out.txt)"
grep -q "Windows 10" err.txt && fail "build -q printed a note: $(cat err.txt)"
expect_err "warning:" "build -q keeps warnings (a stub without the UTF-8 manifest)"
run build src -o out/v.exe "${STUB[@]}" -v
expect_status 0 "build -v"; expect_out "stub $WORK/stub.exe" "build -v names the stub"
grep -qE '^  deflated +[0-9]+ +108894  docs/numbers.txt$' out.txt || fail "build -v: no line for numbers.txt: $(cat out.txt)"
expect_out "out/v.exe: 5 files" "build -v ends with the summary"

# Level 0 stores everything.
run build src -o out/stored.exe "${STUB[@]}" --level 0
expect_status 0 "build --level 0"
run list out/stored.exe
grep -q '^deflated' out.txt && fail "--level 0: an entry is deflated"
run test out/stored.exe; expect_status 0 "test level 0"

# --needs-admin sets the flag.
run build src -o out/admin.exe "${STUB[@]}" --needs-admin
expect_status 0 "build --needs-admin"
[ "$(od -An -tu1 -j34310 -N1 out/admin.exe | tr -d ' ')" = "1" ] || fail "--needs-admin: flag not set"

# --extra: stored between the texts and the archive, skipped by the reader.
printf 'EXTRA-DATA' > extra.bin
run build src -o out/extra.exe "${STUB[@]}" --extra extra.bin
expect_status 0 "build --extra"
# The package extension record comes first (16 bytes: "PMXR", version 1, size
# 16, flags, reserved), the file's bytes right behind it.
run list out/extra.exe; expect_out "Extra data    26 bytes" "list extra"
run test out/extra.exe; expect_status 0 "test with extra data"
LC_ALL=C grep -qaP 'PMXR\x01\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00EXTRA-DATA' out/extra.exe ||
  fail "--extra: the record and then the file's bytes are not in the package"

# --engine: flag bit 0 of the record; list and test show the choice.
run list out/extra.exe; expect_out "Engine        32bit" "list: the default engine"
run test out/extra.exe; expect_out "; engine 32bit" "test: the default engine"
run build src -o out/native.exe "${STUB[@]}" --engine native
expect_status 0 "build --engine native"
LC_ALL=C grep -qaP 'PMXR\x01\x00\x10\x00\x01\x00\x00\x00\x00\x00\x00\x00PK\x03\x04' out/native.exe ||
  fail "--engine native: no record with flag bit 0 right before the archive"
run list out/native.exe; expect_out "Engine        native" "list --engine native"; expect_out "Extra data    16 bytes" "list: the record alone"
run test out/native.exe; expect_status 0 "test --engine native"; expect_out "; engine native" "test --engine native"
refused 2 'engine: "64bit" is neither native nor 32bit' "--engine 64bit" src -o out/x.exe "${STUB[@]}" --engine 64bit
# The INF decides whether the build says that the native engine is probably wanted.
mkdir -p sys
printf 'x' > sys/a.dll
printf '%s\r\n' '[Version]' 'Signature="$Windows NT$"' '[DefaultInstall]' 'CopyFiles=Sys' \
  'AddReg=Reg ; the machine key' '[DestinationDirs]' 'Sys = 11' '[Sys]' 'a.dll' '[Reg]' \
  'HKLM,"Software\Pellmor Test",Value,,1' > sys/setup.inf
run build sys -o out/sys.exe "${STUB[@]}"
expect_status 0 "build an INF for the system folder"
expect_err "setup.inf copies into the Windows folders (DIRID 11) and writes HKLM: --engine native is probably wanted" \
  "the engine hint"
[ "$(grep -c 'probably wanted' err.txt)" = 1 ] || fail "the engine hint is not one line: $(cat err.txt)"
run build sys -o out/sys.exe "${STUB[@]}" --engine native
grep -q "probably wanted" err.txt && fail "--engine native: the hint still comes"
run build src -o out/plain.exe "${STUB[@]}"
grep -q "probably wanted" err.txt && fail "an INF without system folders, HKLM or drivers: a hint all the same"

# --- passwords ----------------------------------------------------------------------
run build src -o out/locked.exe "${STUB[@]}" --password 'sesame'
expect_status 0 "build --password"
expect_err "ZipCrypto" "password warning"
expect_err "weak" "password warning"
run list out/locked.exe; grep -q 'yes  .*numbers.txt' out.txt || fail "list: encrypted entry not marked"
run test out/locked.exe; expect_status 5 "test without password"; expect_err "give --password" "test without password"
run test out/locked.exe --password wrong; expect_status 5 "test wrong password"; expect_err "wrong password" "wrong password"
# Many entries: some pass the one-byte check by chance; still a wrong password
# (exit 5), told in a few lines and a count.
rm -rf many && mkdir -p many && cp src/setup.inf many/
for i in $(seq 1 600); do echo "file $i" > "many/f$i.txt"; done
run build many -o out/many.exe "${STUB[@]}" --password 'sesame' --level 0; expect_status 0 "build 600 encrypted entries"
run test out/many.exe --password wrong; expect_status 5 "wrong password on 600 entries"
expect_err "the password is wrong: 601 of 601 encrypted entries refuse it" "count of entries refusing the password"
[ "$(wc -l < err.txt)" -le 14 ] || fail "wrong password: $(wc -l < err.txt) lines on stderr"
run test out/locked.exe --password sesame; expect_status 0 "test right password"
printf 'sesame\n' > pw.txt
run extract out/locked.exe -d unlocked --password-file pw.txt
expect_status 0 "extract --password-file"
diff -r src unlocked >/dev/null || fail "extract with password: the tree differs"
run build src -o out/locked2.exe "${STUB[@]}" --password-file pw.txt
expect_status 0 "build --password-file"
run test out/locked2.exe --password sesame; expect_status 0 "password from file"
refused 3 "the password is empty" "empty password" src -o out/x.exe "${STUB[@]}" --password ''
refused 3 "at most 79" "long password" src -o out/x.exe "${STUB[@]}" --password "$(printf 'p%.0s' $(seq 80))"
refused 2 "not both" "both password options" src -o out/x.exe "${STUB[@]}" --password a --password-file pw.txt

# --- reproducibility ----------------------------------------------------------------
run build src -o out/a.exe "${STUB[@]}"; run build src -o out/b.exe "${STUB[@]}"
cmp -s out/a.exe out/b.exe || fail "two builds of the same inputs differ"
SOURCE_DATE_EPOCH=1700000000 "$PACK" build src -o out/c.exe "${STUB[@]}" || fail "build with SOURCE_DATE_EPOCH"
touch src/docs/numbers.txt src/setup.inf
SOURCE_DATE_EPOCH=1700000000 "$PACK" build src -o out/d.exe "${STUB[@]}" || fail "build with SOURCE_DATE_EPOCH"
cmp -s out/c.exe out/d.exe || fail "SOURCE_DATE_EPOCH: new file times changed the package"
run list out/c.exe; expect_out "2023-11-14 22:13:20  setup.inf" "SOURCE_DATE_EPOCH time (UTC)"
run build src -o out/e.exe "${STUB[@]}" --password sesame
run build src -o out/f.exe "${STUB[@]}" --password sesame
cmp -s out/e.exe out/f.exe && fail "two encrypted builds share their encryption headers"
SOURCE_DATE_EPOCH=soon "$PACK" build src -o out/g.exe "${STUB[@]}" 2>err.txt; status=$?
expect_status 2 "malformed SOURCE_DATE_EPOCH"; expect_err "SOURCE_DATE_EPOCH" "malformed SOURCE_DATE_EPOCH"
# Set but empty counts as unset; without it, times are taken in UTC, so the
# time zone of the build machine does not show in the package.
SOURCE_DATE_EPOCH= "$PACK" build src -o out/h.exe "${STUB[@]}" >/dev/null 2>err.txt || fail "empty SOURCE_DATE_EPOCH: $(cat err.txt)"
"$PACK" build src -o out/i.exe "${STUB[@]}" >/dev/null
cmp -s out/i.exe out/h.exe || fail "empty SOURCE_DATE_EPOCH differs from an unset one"
TZ=EST5EDT "$PACK" build src -o out/tz1.exe "${STUB[@]}" >/dev/null || fail "build in EST5EDT"
TZ=JST-9 "$PACK" build src -o out/tz2.exe "${STUB[@]}" >/dev/null || fail "build in JST-9"
cmp -s out/tz1.exe out/tz2.exe || fail "builds in two time zones differ"
touch -d '2021-06-15 10:20:31 UTC' src/setup.inf
TZ=JST-9 "$PACK" build src -o out/tz3.exe "${STUB[@]}" >/dev/null || fail "build in JST-9"
TZ=JST-9 "$PACK" list out/tz3.exe | grep -q '2021-06-15 10:20:30  setup.inf' || fail "the entry time is not the file's UTC time"

# --- package.ini ------------------------------------------------------------------------
mkdir -p proj/files
cp src/setup.inf proj/files/
cp welcome.txt proj/
cat > proj/package.ini <<'EOF'
; the test package
[package]
source = files
output = ../out/ini.exe
title = "  From the ini  "
welcome = welcome.txt
keep-open = yes
needs-admin = no
level = 9
engine = native
EOF
echo "stub = $WORK/stub.exe" >> proj/package.ini
rm -rf out && mkdir out
run build --config proj/package.ini
expect_status 0 "build --config"
run list out/ini.exe
expect_out "Title           From the ini  " "ini: quoted value keeps its blanks"
expect_out "Keep open     yes" "ini: keep-open"
expect_out "Engine        native" "ini: engine"
expect_out "It says café" "ini: welcome path relative to the ini"
run build --config proj/package.ini --title "From the command line" --keep-open=no
expect_status 0 "build --config with overrides"
run list out/ini.exe
expect_out "Title         From the command line" "command line wins over the ini"
expect_out "Keep open     no" "--keep-open=no wins over the ini"
# Exclusions, and an output folder that does not exist yet.
cp welcome.txt proj/files/notes.bak && mkdir -p proj/files/.git && echo x > proj/files/.git/HEAD
printf 'exclude = *.bak .git\n' >> proj/package.ini
run build --config proj/package.ini -o out/new/folder/ini.exe
expect_status 0 "build --config with exclude into a new folder"
run list out/new/folder/ini.exe
grep -qE 'notes.bak|HEAD' out.txt && fail "exclude: excluded files were packed: $(cat out.txt)"
expect_out "setup.inf" "exclude keeps the rest"
run build --config proj/package.ini -o out/ini2.exe --exclude 'setup.*'
expect_status 3 "--exclude adds to the ini's patterns"; expect_err "holds no file" "--exclude adds to the ini's patterns"
printf 'title = x\ncolour = blue\n' > bad.ini
run build --config bad.ini; expect_status 2 "unknown ini key"; expect_err 'bad.ini:2: unknown option "colour"' "unknown ini key"
printf 'titel = x\n' > typo.ini
run build --config typo.ini; expect_status 2 "ini key typo"; expect_err 'typo.ini:1: unknown option "titel" (did you mean title?)' "ini key typo"
printf 'title = x\ntitle = y\n' > twice.ini
run build --config twice.ini; expect_status 2 "ini key twice"; expect_err "twice.ini:2" "ini key twice"

# --- names in any script ----------------------------------------------------------------
# A backslash in a Linux name would be a folder separator on Windows: refused,
# also when the same path exists with a slash (it would be overwritten).
rm -rf scripts && mkdir -p scripts/back && cp src/setup.inf scripts/ && echo 1 > scripts/back/slash.txt &&
  echo 2 > 'scripts/back\slash.txt'
refused 3 "holds a '\\', which Windows takes for a folder separator" "backslash in a name" scripts -o out/x.exe "${STUB[@]}"
# The package records its code page: list and extract need no --codepage.
rm -rf scripts && mkdir -p scripts && cp src/setup.inf scripts/ && echo x > 'scripts/żółw.txt'
rm -rf out && mkdir out
run build scripts -o out/cp1250.exe "${STUB[@]}" --codepage 1250 --title 'Żółw'
expect_status 0 "build --codepage 1250"
run list out/cp1250.exe
expect_out "Title         Żółw" "list reads the recorded code page"
expect_out "Code page     1250 (recorded in the package)" "list names the recorded code page"
expect_out "  żółw.txt" "list shows the name in the recorded code page"
run extract out/cp1250.exe -d cp1250-out; expect_status 0 "extract a 1250 package"
[ -f 'cp1250-out/żółw.txt' ] || fail "extract without --codepage: $(ls cp1250-out)"
run list out/cp1250.exe --codepage 1252
expect_out "Code page     1252 (--codepage)" "--codepage overrides the record"
expect_out "  ¿ó³w.txt" "--codepage overrides the record"
# UTF-8: every script in one package; flag bit 11 tells other ZIP tools.
rm -rf scripts && mkdir -p scripts/文書 && cp src/setup.inf scripts/ && echo 2 > 'scripts/文書/ソ表ポ.txt'
refused 3 "would take for a separator; rename the file, or build with --codepage utf-8" "ソ in a name under 932" \
  scripts -o out/x.exe "${STUB[@]}" --codepage 932
echo 1 > 'scripts/café.txt' && echo 3 > 'scripts/Ωμέγα Жук.txt'
rm -rf out && mkdir out
run build scripts -o out/utf8.exe "${STUB[@]}" --codepage utf-8 --title 'Café 文書 Ωμέγα ソ表' --info 'Жук'
expect_status 0 "build --codepage utf-8"
expect_err "Windows 10 version 1903" "a UTF-8 build says which Windows it needs"
run list out/utf8.exe
expect_out "Title         Café 文書 Ωμέγα ソ表" "UTF-8 title"
expect_out "Code page     UTF-8 (recorded in the package)" "UTF-8 recorded"
expect_out "文書/ソ表ポ.txt" "UTF-8 name"
expect_out "Ωμέγα Жук.txt" "UTF-8 name"
run extract out/utf8.exe -d utf8-out; expect_status 0 "extract a UTF-8 package"
diff -r scripts utf8-out >/dev/null || fail "extract of a UTF-8 package: the tree differs"
if command -v unzip >/dev/null; then
  unzip -Z1 out/utf8.exe > zipnames.txt 2>&1 || fail "unzip -Z1 of a UTF-8 package"
  grep -qx '文書/ソ表ポ.txt' zipnames.txt || fail "unzip does not read the UTF-8 name: $(cat zipnames.txt)"
fi
# 932 texts hold every character of the code page, also those whose trail byte is '\' or '|'.
rm -rf out && mkdir out
mkdir -p sjis && cp src/setup.inf sjis/
run build sjis -o out/sjis.exe "${STUB[@]}" --codepage 932 --title 'ソ表ポ'
expect_status 0 "932 title with ソ, 表 and ポ"
run list out/sjis.exe; expect_out "Title         ソ表ポ" "932 title read back"
# Characters a code page writes only one way are refused: in 932 the yen sign
# would be the byte '\'.
refused 3 "has no place in code page 932" "yen sign in 932" sjis -o out/x.exe "${STUB[@]}" --codepage 932 --title 'a¥b'

# --- every problem in one run; patterns -------------------------------------------------
rm -rf clash && mkdir -p clash && cp src/setup.inf clash/
for n in 1 2 3 4 5 6 7 8; do echo a > "clash/File$n.txt"; echo b > "clash/file$n.TXT"; done
echo c > 'clash/bad?.txt'
refused 3 "would be the same name on Windows" "clashes" clash -o out/x.exe "${STUB[@]}"
[ "$(grep -c 'would be the same name on Windows' err.txt)" -eq 8 ] || fail "eight clashes: not all reported in one run: $(cat err.txt)"
expect_err "a character Windows forbids" "a bad name beside the clashes"
expect_err "9 problems found; nothing was written" "the count of problems"
# package.ini: exclude repeats, takes quoted words; the pattern forms of the manual.
rm -rf pat && mkdir -p 'pat/My Docs' pat/include pat/sub/include pat/keep pat/build && cp src/setup.inf pat/
echo x > 'pat/My Docs/a.txt'; echo x > pat/include/a.h; echo x > pat/sub/include/b.h; echo x > pat/keep/c.txt
echo x > pat/build/o.o; echo x > pat/top.log; echo x > pat/sub/top.log
cat > pat/package.ini <<'INI'
source = .
exclude = package.ini "My Docs"
exclude = /include
exclude = build/ ./top.log
INI
rm -rf out && mkdir out
run build --config pat/package.ini -o out/pat.exe "${STUB[@]}"
expect_status 0 "build with repeated and quoted excludes"
run list out/pat.exe
for gone in 'My Docs/a.txt' '  include/a.h' 'build/o.o' '  top.log' package.ini; do
  grep -qF -- "$gone" out.txt && fail "exclude: $gone was packed: $(cat out.txt)"
done
expect_out "sub/include/b.h" "/include is anchored at the top"
expect_out "sub/top.log" "./top.log is anchored at the top"
expect_out "keep/c.txt" "exclude keeps the rest"
run build pat -o out/pat2.exe "${STUB[@]}" --exclude 'include/' --exclude 'nothing-*' --exclude package.ini
expect_status 0 "build with a pattern that matches nothing"
expect_err 'warning: --exclude "nothing-*" matched nothing' "a pattern that matches nothing warns"
grep -q 'include/' err.txt && fail "include/ matched folders but was warned about: $(cat err.txt)"
run list out/pat2.exe; grep -q 'include/' out.txt && fail "include/ left a folder in: $(cat out.txt)"
refused 2 'the pattern "/" names no file or folder' "an empty pattern" pat -o out/x.exe "${STUB[@]}" --exclude /

# --- sensible defaults: links, version control, the INF field -----------------------------
rm -rf links outside && mkdir -p links/docs links/loop outside/shared && cp src/setup.inf links/
echo d > links/docs/d.txt; echo s > outside/shared/s.txt
ln -s docs links/docs-again; ln -s .. links/loop/up             # folders of the tree, reached twice
ln -s "$WORK/outside/shared" links/a-shared; ln -s "$WORK/outside/shared" links/b-shared  # one folder, two links
ln -s docs/d.txt links/d-link.txt                                  # a link to a file: packed as a copy
rm -rf out && mkdir out
run build links -o out/links.exe "${STUB[@]}"
expect_status 0 "links to folders reached twice"
expect_err 'the symbolic link docs-again leads to a folder packed already, as "docs"; left out' "link into the tree"
expect_err 'the symbolic link loop/up leads to a folder packed already, as "."; left out' "link to the top"
expect_err 'the symbolic link b-shared leads to a folder packed already, as "a-shared"; left out' "two links"
run list out/links.exe
[ "$(grep -cE '  (docs/d|d-link)\.txt$' out.txt)" -eq 2 ] || fail "links: docs/d.txt and d-link.txt expected once each: $(cat out.txt)"
expect_out "a-shared/s.txt" "the first link to an outside folder is packed"
grep -qE 'docs-again|b-shared|loop/up' out.txt && fail "links: a folder was packed twice: $(cat out.txt)"
ln -s nowhere links/dangling
run build links -o out/links2.exe "${STUB[@]}" --symlinks skip
expect_status 0 "--symlinks skip with a dangling link"
expect_err "warning: the symbolic link links/dangling points at nothing; left out" "dangling link under skip"
expect_err "5 symbolic links left out (--symlinks skip)" "links counted under skip"
run list out/links2.exe; grep -qE 'shared|again|d-link' out.txt && fail "--symlinks skip packed a link: $(cat out.txt)"
refused 4 "points at nothing (--symlinks skip leaves links out)" "dangling link under follow" links -o out/x.exe "${STUB[@]}"
refused 2 'symlinks: "sometimes" is none of follow, skip, refuse' "bad link policy" links -o out/x.exe "${STUB[@]}" \
  --symlinks sometimes
# Version-control folders stay out unless asked for, and the build says so.
rm -rf vcs && mkdir -p vcs/.git/objects vcs/sub/.svn vcs/.hgkeep && cp src/setup.inf vcs/
echo ref > vcs/.git/HEAD; head -c 3000 /dev/zero > vcs/.git/objects/blob; echo x > vcs/sub/.svn/entries
echo keep > vcs/.hgkeep/k.txt; echo y > vcs/sub/y.txt
run build vcs -o out/vcs.exe "${STUB[@]}"
expect_status 0 "build beside .git"
expect_err "left out the version-control folders .git, sub/.svn (3 files, 3006 bytes); --include-vcs packs them" \
  "version-control folders named"
run list out/vcs.exe; grep -qE '\.git|\.svn' out.txt && fail "version control packed: $(cat out.txt)"
expect_out ".hgkeep/k.txt" "a name that only begins like .hg stays"
run build vcs -o out/vcs2.exe "${STUB[@]}" --include-vcs
run list out/vcs2.exe; expect_out ".git/HEAD" "--include-vcs packs .git"; expect_out "sub/.svn/entries" "--include-vcs packs .svn"
# The INF field: a bare name means "><name"; a field naming no .inf file warns.
rm -rf out && mkdir out
run build src -o out/bare.exe "${STUB[@]}" --inf setup.inf
expect_status 0 "a bare INF name"; expect_err 'taken as "><setup.inf"' "a bare INF name is said"
run list out/bare.exe; expect_out "INF field     ><setup.inf" "a bare INF name becomes ><name"
run build src -o out/exe.exe "${STUB[@]}" --inf '><docs/numbers.txt'
expect_status 0 "an INF field naming no .inf file"; expect_err "names no .inf file" "an INF field naming no .inf file warns"

# --- the package's own face: icon and version information --------------------------------
python3 "$SOURCE/tests/packer/pe/make_test_icon.py" app.ico 16 32 48 256
refused 2 '--version-info: unknown key "prodcut" (did you mean product?)' "a misspelt version key" src -o out/x.exe \
  "${STUB[@]}" --version-info prodcut=x
refused 2 'is not one to four numbers' "a malformed version" src -o out/x.exe "${STUB[@]}" --version-info version=1.x
refused 3 "--icon welcome.txt: not an icon file (.ico)" "not an icon" src -o out/x.exe "${STUB[@]}" --icon welcome.txt
refused 3 "the stub is no Windows program this packer can change" "a stand-in stub has no resources" \
  src -o out/x.exe "${STUB[@]}" --icon app.ico
REAL_STUB=$SOURCE/build/win32/pellmor-stub.exe
if [ -f "$REAL_STUB" ]; then
  # An application icon as current tools write it: 256x256 as PNG, 48, 32 and 16
  # as bitmaps, 110 KB. Every image is kept, in the package section.
  python3 "$SOURCE/tests/packer/pe/make_test_icon.py" app110.ico --noise=0.135 --png 256 48 32 16
  icon_size=$(stat -c %s app110.ico)
  [ "$icon_size" -gt 100000 ] || fail "the test icon is $icon_size bytes, not about 110 KB"
  rm -rf out && mkdir out
  run build src -o out/face.exe --stub "$REAL_STUB" --icon app110.ico --version-info 'product=Face Test' \
    --version-info 'company=Example Ltd' --version-info version=4.3.2.1 --version-info 'copyright=© 2025 Example' \
    --version-info 'description=The face test'
  expect_status 0 "build with a 110 KB icon and version information"
  grep -q -- "--icon" err.txt && fail "the build warns about the icon: $(cat err.txt)"
  [ "$(dd if=out/face.exe bs=1 skip=34304 count=3 2>/dev/null)" = "KZB" ] || fail "face: no header at 34304"
  run list out/face.exe
  expect_out "Icon          256x256, 48x48, 32x32, 16x16 (32-bit)" "list shows every image of the icon"
  expect_out "Version info  4.3.2.1" "list shows the file version"
  expect_out "    ProductName       Face Test" "list shows the product name"
  expect_out "    LegalCopyright    © 2025 Example" "list shows the copyright"
  expect_out "    OriginalFilename  face.exe" "the original file name is the package's"
  expect_out "Resources     in the package section at offset 34304, " "list says where the resources stand"
  run test out/face.exe; expect_status 0 "a package with its own face tests sound"
  # Every ZIP reader at hand reads the archive behind the section.
  command -v unzip >/dev/null && { unzip -tq out/face.exe >/dev/null 2>&1 || fail "unzip -t fails on the face package"; }
  command -v 7z >/dev/null && { 7z t out/face.exe >/dev/null 2>&1 || fail "7z t fails on the face package"; }
  command -v bsdtar >/dev/null && { [ "$(bsdtar tf out/face.exe 2>/dev/null | wc -l)" -ge 5 ] ||
    fail "bsdtar does not list the face package's files"; }
  python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' out/face.exe ||
    fail "Python's zipfile fails on the face package"
  # The PE checksum is the whole file's: the 16-bit sum with the carries
  # folded, the field taken as zero, plus the length.
  python3 - out/face.exe <<'PY' || fail "the face package's PE checksum is not the file's"
import struct, sys
b = open(sys.argv[1], 'rb').read()
field = struct.unpack_from('<I', b, 0x3c)[0] + 24 + 64
data = b[:field] + bytes(4) + b[field + 4:] + bytes(len(b) % 2)
s = sum(struct.unpack('<%dH' % (len(data) // 2), data))
while s >> 16:
    s = (s & 0xFFFF) + (s >> 16)
sys.exit(struct.unpack_from('<I', b, field)[0] != s + len(b))
PY
  # icoutils find the icon with all its images, each as it was in the file.
  if command -v wrestool >/dev/null && command -v icotool >/dev/null; then
    wrestool -x -t14 out/face.exe > found.ico 2>/dev/null || fail "wrestool finds no icon group in the face package"
    [ "$(icotool -l found.ico | grep -c -- '--icon')" = 4 ] || fail "wrestool/icotool: $(icotool -l found.ico)"
    rm -rf given found && mkdir given found
    icotool -x -o given app110.ico && icotool -x -o found found.ico
    for image in given/*; do
      cmp -s "$image" "found/$(basename "$image" | sed 's/^app110/found/')" ||
        fail "wrestool/icotool: $(basename "$image") differs from the image given"
    done
  else
    echo "note: icoutils are not installed; the icon is not read back with wrestool" >&2
  fi
  # Every package from the product stub carries its resources in the package
  # section, taken from the companion beside the stub: the default icon and
  # version information, the dialogs and the manifest.
  run build src -o out/plain.exe --stub "$REAL_STUB" -v
  expect_status 0 "a build from the product stub without a face of its own"
  expect_out "resources ${REAL_STUB%.exe}.rsrc" "build -v names the stub's companion"
  run list out/plain.exe
  expect_out "Resources     in the package section at offset 34304, " "a plain package carries the section"
  expect_out "    ProductName       Pellmor" "the default version information comes from the companion"
  grep -q "^Icon          .*x" out.txt || fail "a plain package has no icon: $(cat out.txt)"
  run test out/plain.exe; expect_status 0 "a plain package tests sound"
  # A stub without resources of its own and without its companion is refused;
  # so is a companion that holds none.
  rm -rf lone && mkdir lone && cp "$REAL_STUB" lone/pellmor-stub.exe
  refused 3 "its companion $WORK/lone/pellmor-stub.rsrc, which holds them, is missing" "a stub without its companion" \
    src -o out/x.exe --stub "$WORK/lone/pellmor-stub.exe"
  printf 'MZ no resources' > lone/pellmor-stub.rsrc
  refused 3 "the stub's companion $WORK/lone/pellmor-stub.rsrc holds no resources this packer can read" \
    "a companion that is no resource DLL" src -o out/x.exe --stub "$WORK/lone/pellmor-stub.exe"
  # A stub found in PELLMOR_STUB_DIR takes its companion from there as well.
  rm -rf found && mkdir found && cp "$REAL_STUB" "${REAL_STUB%.exe}.rsrc" found/
  rm -rf out && mkdir out
  PELLMOR_STUB_DIR="$WORK/found" "$PACK" build src -o out/found.exe -v >out.txt 2>err.txt ||
    fail "a default stub from PELLMOR_STUB_DIR: $(cat err.txt)"
  expect_out "resources $WORK/found/pellmor-stub.rsrc" "the found stub's companion is the one beside it"
  # Pixels that no compressor shrinks are kept as well: no image is left out.
  python3 "$SOURCE/tests/packer/pe/make_test_icon.py" noise.ico --noise 16 32 48 256
  run build src -o out/noise.exe --stub "$REAL_STUB" --icon noise.ico
  expect_status 0 "an icon of 290 KB of noise"
  run list out/noise.exe
  expect_out "Icon          16x16, 32x32, 48x48, 256x256 (32-bit)" "list shows every image of the noise icon"
  [ "$(stat -c %s out/noise.exe)" -gt "$(stat -c %s noise.ico)" ] || fail "the noise package is smaller than its icon"
else
  echo "note: $REAL_STUB is not built; the checks of icons in a real stub are left out" >&2
fi

# --- the quick starts of the README and the manual print what they show -------------------
# Both take the default stub, the product build/win32/pellmor-stub.exe of this tree.
if [ -f "$REAL_STUB" ]; then
  rm -rf quick && mkdir -p quick/hello && cd quick || exit 1
  cp "$SOURCE/examples/hello/hello.inf" "$SOURCE/examples/hello/hello.txt" hello/
  cp "$SOURCE/examples/hello/welcome.txt" "$SOURCE/examples/hello/licence.txt" .
  touch -d '2025-03-01 12:00:00 UTC' hello/hello.inf hello/hello.txt
  python3 "$SOURCE/tests/packer/cli/transcript_check.py" "$SOURCE/docs/pellmor-pack.md" '$ ls hello/' "$PACK" \
    "/tmp/hello-check=$WORK/quick/hello-check" >transcript.txt 2>&1 ||
    fail "the manual's quick start: $(cat transcript.txt)"
  unzip -l hello-setup.exe >unzip.txt 2>&1 || fail "the manual's quick start: unzip -l fails: $(cat unzip.txt)"
  grep -qi warning unzip.txt && fail "the manual's quick start: unzip -l warns: $(cat unzip.txt)"
  rm -f hello-setup.exe
  python3 "$SOURCE/tests/packer/cli/transcript_check.py" "$SOURCE/README.md" \
    '$ build/host/pellmor-pack build --config examples/hello/package.ini -o hello-setup.exe' "$PACK" \
    "examples/hello/=$SOURCE/examples/hello/" >transcript.txt 2>&1 || fail "the README's quick start: $(cat transcript.txt)"
  cd "$WORK" || exit 1
fi

# --- refusals ------------------------------------------------------------------------------
refused 3 "--title: line 1, column 3: the character 'ż' (U+017C) has no place in code page 1252" \
  "title outside the code page" src -o out/x.exe "${STUB[@]}" --title 'Zażółć'
rm -rf out && mkdir out
run build src -o out/pl.exe "${STUB[@]}" --title 'Zażółć' --codepage 1250
expect_status 0 "--codepage 1250 holds the title"
run list out/pl.exe --codepage 1250; expect_out "Title         Zażółć" "list --codepage 1250"
refused 2 "is neither UTF-8 nor a Windows ANSI code page" "unknown code page" src -o out/x.exe "${STUB[@]}" --codepage 437
refused 3 "--title is 256 bytes" "long title" src -o out/x.exe "${STUB[@]}" --title "$(printf 't%.0s' $(seq 256))"
refused 3 "--info is 256 bytes" "long info" src -o out/x.exe "${STUB[@]}" --info "$(printf 'i%.0s' $(seq 256))"
refused 3 "--inf is 258 bytes" "long INF field" src -o out/x.exe "${STUB[@]}" --inf "><$(printf 'f%.0s' $(seq 256))"
refused 3 "--title: line 1, column 4: the control character U+000A" "title with a line break" \
  src -o out/x.exe "${STUB[@]}" --title "$(printf 'one\ntwo')"
printf 'bad \xff byte\n' > badwelcome.txt
refused 3 "--welcome (badwelcome.txt): line 1, column 5: not valid UTF-8" "welcome not UTF-8" \
  src -o out/x.exe "${STUB[@]}" --welcome badwelcome.txt
refused 4 "cannot read nowhere.txt" "missing welcome file" src -o out/x.exe "${STUB[@]}" --licence nowhere.txt

refused 3 "names \"missing.inf\", which is not a file of the package" "INF not in the package" \
  src -o out/x.exe "${STUB[@]}" --inf '><missing.inf'
refused 3 "does not name a file of the package" "INF outside the package" \
  src -o out/x.exe "${STUB[@]}" --inf 'C:\Windows\inf\x.inf'
rm -rf out && mkdir out
run build src -o out/sub.exe "${STUB[@]}" --inf '><DOCS\NUMBERS.TXT|ignored'
expect_status 0 "INF field matched without regard to case and separator"

mkdir -p noinf && echo x > noinf/a.txt
refused 3 "no .inf file at the top" "no INF file" noinf -o out/x.exe "${STUB[@]}"
mkdir -p twoinf && echo x > twoinf/a.inf && echo y > twoinf/b.INF
refused 3 "several .inf files at the top of the source folder (a.inf, b.INF)" "two INF files" twoinf -o out/x.exe "${STUB[@]}"
mkdir -p emptysrc
refused 3 "holds no file" "empty source" emptysrc -o out/x.exe "${STUB[@]}" --inf '><x.inf'

bad_name() {  # bad_name FILE TEXT WHAT
  rm -rf badsrc && mkdir -p "badsrc/$(dirname "$1")" && cp src/setup.inf badsrc/ && echo x > "badsrc/$1"
  refused 3 "$2" "$3" badsrc -o out/x.exe "${STUB[@]}"
}
bad_name 'CON.txt' '"CON.txt" is a reserved device name' "device name"
bad_name 'sub/aux' '"aux" is a reserved device name' "device name in a folder"
bad_name 'a:b.txt' "holds a ':'" "colon in a name"
bad_name 'what?.txt' "a character Windows forbids" "question mark in a name"
bad_name 'trailing.' "ends with a dot or a blank" "trailing dot"
bad_name 'zażółć.txt' "has no place in code page 1252" "name outside the code page"
bad_name "$(printf 'n%.0s' $(seq 250))/$(printf 'm%.0s' $(seq 10))" "the installer reads at most 257" "long name"
rm -rf badsrc && mkdir badsrc && cp src/setup.inf badsrc/ && echo 1 > badsrc/Read.me && echo 2 > badsrc/READ.ME
refused 3 "would be the same name on Windows" "names differing in case" badsrc -o out/x.exe "${STUB[@]}"
rm -rf badsrc && mkdir -p badsrc/Data && cp src/setup.inf badsrc/ && echo 1 > badsrc/data && echo 2 > badsrc/Data/x
refused 3 "would be the same name on Windows" "file beside a folder differing in case" badsrc -o out/x.exe "${STUB[@]}"
rm -rf badsrc && mkdir -p badsrc && cp src/setup.inf badsrc/ && ln -s nowhere badsrc/dangling
refused 4 "points at nothing" "dangling link" badsrc -o out/x.exe "${STUB[@]}"
rm -rf badsrc && mkdir -p badsrc && cp src/setup.inf badsrc/ && ln -s setup.inf badsrc/link
refused 3 "the symbolic link badsrc/link is refused (--symlinks refuse)" "--symlinks refuse" badsrc -o out/x.exe \
  "${STUB[@]}" --symlinks refuse
rm -rf badsrc && mkdir -p badsrc && cp src/setup.inf badsrc/ && mkfifo badsrc/pipe
refused 3 "neither a file nor a folder" "named pipe" badsrc -o out/x.exe "${STUB[@]}"
# A file that fails to read (/proc/self/mem: a regular file whose first bytes no
# process can read): the walk finds it, before anything is written, and the
# folders on the way to the output are not made.
rm -rf badsrc && mkdir -p badsrc/docs && cp src/setup.inf badsrc/ && cp src/docs/numbers.txt badsrc/docs/ &&
  ln -s /proc/self/mem badsrc/docs/unreadable
refused 4 "cannot read badsrc/docs/unreadable: Input/output error" "a file that fails to read" badsrc \
  -o out/new/deeper/x.exe "${STUB[@]}"

head -c 34305 /dev/zero > big-stub.exe
refused 3 "is 34305 bytes, more than 34304" "stub too large" src -o out/x.exe --stub big-stub.exe
# The default stub: $PELLMOR_STUB_DIR comes first; win64 and the administrator
# variant are picked by name.
mkdir -p stubs/win64
printf 'MZ win32 plain' > stubs/pellmor-stub.exe
printf 'MZ win32 admin' > stubs/pellmor-stub-admin.exe
printf 'MZ win64 plain' > stubs/win64/pellmor-stub.exe
printf 'MZ win64 admin' > stubs/win64/pellmor-stub-admin.exe
printf 'MZ win32 utf-8' > stubs/pellmor-stub-utf8.exe
printf 'MZ win64 adm-8' > stubs/win64/pellmor-stub-admin-utf8.exe
for pick in "win32 plain:" "win32 admin:--needs-admin" "win64 plain:--stub-arch win64" \
    "win64 admin:--stub-arch win64 --needs-admin" "win32 utf-8:--codepage utf-8" \
    "win64 adm-8:--stub-arch win64 --needs-admin --codepage utf-8"; do
  rm -f out/stub.exe
  # shellcheck disable=SC2086
  PELLMOR_STUB_DIR="$WORK/stubs" "$PACK" build src -o out/stub.exe ${pick#*:} 2>/dev/null || fail "default stub $pick"
  [ "$(head -c 14 out/stub.exe)" = "MZ ${pick%%:*}" ] || fail "default stub: ${pick#*:} took $(head -c 14 out/stub.exe)"
done
# Sizes: sparse files, refused before a byte of them is read.
rm -rf huge && mkdir huge && cp src/setup.inf huge/ && truncate -s 4G huge/four.bin
refused 3 "4 GiB or larger" "a file of 4 GiB" huge -o out/x.exe "${STUB[@]}"
rm -rf huge && mkdir huge && cp src/setup.inf huge/ && truncate -s 2200M huge/two.bin
refused 3 "the installer reads packages of at most 2147483647 bytes" "package over 2 GiB" huge -o out/x.exe "${STUB[@]}" --level 0
rm -rf huge && mkdir huge && cp src/setup.inf huge/ && truncate -s 3G huge/a.bin && truncate -s 3G huge/b.bin
refused 3 "more than 4 GiB" "inputs over 4 GiB" huge -o out/x.exe "${STUB[@]}"
rm -rf huge

# A failed build keeps the old package as it was.
rm -rf out && mkdir out
"$PACK" build src -o out/Setup.exe "${STUB[@]}" || fail "build for the keep test"
cp out/Setup.exe old.exe
run build src -o out/Setup.exe "${STUB[@]}" --title 'Zażółć'
expect_status 3 "refused rebuild"
cmp -s old.exe out/Setup.exe || fail "a refused build changed the existing package"
[ "$(ls -A out)" = "Setup.exe" ] || fail "a refused build left $(ls -A out)"
# The output inside the source folder is not packed into the next build.
cp -r src selfsrc
"$PACK" build selfsrc -o selfsrc/Setup.exe "${STUB[@]}" && "$PACK" build selfsrc -o selfsrc/Setup.exe "${STUB[@]}" ||
  fail "build into the source folder"
"$PACK" list selfsrc/Setup.exe | grep -q 'Setup.exe$' && fail "the previous package was packed into the next"

# --- damaged packages ----------------------------------------------------------------
cp out/Setup.exe damaged.exe
offset=$(python3 -c "
import sys
d = open('damaged.exe', 'rb').read()
i = d.index(b'PK\x03\x04', 34304)
while True:
    name_len = int.from_bytes(d[i+26:i+28], 'little'); extra = int.from_bytes(d[i+28:i+30], 'little')
    size = int.from_bytes(d[i+18:i+22], 'little')
    if d[i+30:i+30+name_len] == b'docs/numbers.txt': print(i + 30 + name_len + extra + size // 2); break
    i = i + 30 + name_len + extra + size
")
printf '\x55' | dd of=damaged.exe bs=1 seek="$offset" conv=notrunc 2>/dev/null
run test damaged.exe; expect_status 1 "test of damaged data"
expect_err "docs/numbers.txt" "damaged entry named"
run extract damaged.exe -d dmg; expect_status 1 "extract of damaged data"
[ -e dmg/docs/numbers.txt ] && fail "extract left the damaged file behind"
[ -e dmg/setup.inf ] || fail "extract did not write the sound entries"

# The stream of docs/numbers.txt broken at its first byte (a final block of the
# reserved type) and its CRC-32 set to that of nothing, 0: no byte is written, so
# the CRC agrees; only the decoder's verdict and the size tell.
python3 - damaged.exe crc0.exe <<'PY'
import sys
d = bytearray(open(sys.argv[1], 'rb').read())
i = d.index(b'PK\x03\x04', 34304)
while True:
    name_len = int.from_bytes(d[i+26:i+28], 'little'); extra = int.from_bytes(d[i+28:i+30], 'little')
    size = int.from_bytes(d[i+18:i+22], 'little')
    if d[i+30:i+30+name_len] == b'docs/numbers.txt':
        d[i+14:i+18] = bytes(4)
        d[i+30+name_len+extra] = 0x07
        break
    i = i + 30 + name_len + extra + size
open(sys.argv[2], 'wb').write(d)
PY
run test crc0.exe; expect_status 1 "test of a broken stream whose CRC agrees"
expect_err '"docs/numbers.txt": the Deflate data are damaged' "broken stream named"
expect_out "1 problem found" "broken stream: not sound"
run extract crc0.exe -d crc0; expect_status 1 "extract of a broken stream whose CRC agrees"
[ -e crc0/docs/numbers.txt ] && fail "extract left the broken file behind"

head -c -1 out/Setup.exe > short.exe
run test short.exe; expect_status 1 "truncated package"; expect_err "Incorrect file size" "truncated package"
run list short.exe; expect_status 1 "list of a truncated package"; expect_out "Integrity     FAILED" "list truncated"
{ cat out/Setup.exe; printf 'x'; } > long.exe
run test long.exe; expect_status 1 "lengthened package"; expect_err "integrity check fails" "lengthened package"
head -c 50000 /dev/urandom > random.exe
run test random.exe; expect_status 1 "not a package"; expect_err "not a Pellmor package" "not a package"
run test does-not-exist.exe; expect_status 4 "missing package"; expect_err "cannot open" "missing package"

# --- extraction confinement -----------------------------------------------------------
mkdir -p trap elsewhere && ln -s "$WORK/elsewhere" trap/docs
run extract out/Setup.exe -d trap; expect_status 4 "extract through a symbolic link"
expect_err "symbolic link" "extract through a symbolic link"
[ -z "$(ls -A elsewhere)" ] || fail "extract wrote through a symbolic link: $(ls -A elsewhere)"
mkdir -p trap2 && ln -s "$WORK/elsewhere/target.inf" trap2/setup.inf
run extract out/Setup.exe -d trap2; expect_status 4 "extract onto a symbolic link"
[ -e elsewhere/target.inf ] && fail "extract followed a symbolic link to a file"

finish_checks "all pellmor-pack CLI checks passed"
