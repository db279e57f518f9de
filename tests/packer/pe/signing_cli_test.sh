#!/usr/bin/env bash
# Signed packages from the outside: a package signed by osslsigncode by hand, and
# ones signed by pellmor-pack build (also with their own icon, version
# information and UTF-8 names), pass `osslsigncode verify` and
# `pellmor-pack test`; list shows the table and the signer; a byte appended or a
# signature cut short fails; in a package with its own face, no byte before the
# table lies outside what Windows hashes, and a byte changed anywhere fails; signing failures write nothing; and a package cut
# where bytes of the real i686 stub look like an end record fails the integrity
# check. The certificates are made here, self-signed.
#
# Usage: bash signing_cli_test.sh PATH_TO_pellmor-pack SOURCE_DIR
# Needs osslsigncode, openssl, python3 and the real stub (build/win32); without
# them it reports why and exits 77 (skipped).
set -u
. "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../cli_checks.sh"

PACK=$(readlink -f "$1")
SOURCE=$(readlink -f "$2")
STUB32=$SOURCE/build/win32/pellmor-stub.exe
STUB64=$SOURCE/build/win64/pellmor-stub.exe
for tool in osslsigncode openssl python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (./run.sh test installs it)"; exit 77; }
done
[ -f "$STUB32" ] || { echo "SKIP: $STUB32 is missing (cmake --preset win32 && cmake --build build/win32)"; exit 77; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/pellmor-signing-cli.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
export LC_ALL=C.UTF-8
unset SOURCE_DATE_EPOCH PELLMOR_STUB_DIR

# verified FILE WHAT: osslsigncode accepts the signature with our certificate as the root.
verified() {
  osslsigncode verify -CAfile cert.pem -in "$1" >verify.txt 2>&1 ||
    fail "$2: osslsigncode verify fails: $(tail -5 verify.txt)"
}
# table_offset: the certificate table's offset from the last list output.
table_offset() { sed -n 's/^Signature     Authenticode, certificate table at offset \([0-9]*\),.*/\1/p' out.txt; }
# refused STATUS TEXT WHAT ARGS...: a signing build that fails and leaves out/ empty.
refused() {
  local want=$1 text=$2 what=$3
  shift 3
  rm -rf out && mkdir out
  run build "$@"
  expect_status "$want" "$what"
  expect_err "$text" "$what"
  [ -z "$(ls -A out)" ] || fail "$what: the failed build left $(ls -A out)"
}

# --- a certificate and key, self-signed; the same as PKCS#12 with a password ------
SUBJECT="CN=Pellmor Test Signer, O=Pellmor Tests, C=DE"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 30 \
  -subj "/C=DE/O=Pellmor Tests/CN=Pellmor Test Signer" -addext extendedKeyUsage=codeSigning 2>/dev/null ||
  { echo "openssl could not make a certificate"; exit 1; }
openssl pkcs12 -export -in cert.pem -inkey key.pem -out signer.p12 -passout pass:'p12 secret' 2>/dev/null ||
  { echo "openssl could not make a PKCS#12 file"; exit 1; }
printf 'p12 secret\n' > p12-password.txt
openssl req -x509 -newkey rsa:2048 -nodes -keyout other-key.pem -out other-cert.pem -days 30 -subj "/CN=Other" \
  2>/dev/null

# --- the source: a file large enough that a cut can fall anywhere -----------------
mkdir -p src
printf '[Version]\r\nSignature="$Windows NT$"\r\n' > src/setup.inf
head -c 100000 /dev/urandom > src/random.bin
STUB=(--stub "$STUB32")

# --- signed by hand with osslsigncode ------------------------------------------------
# An unsigned package whose size is no multiple of 8, so that osslsigncode pads.
for pad in 1 2 3 4 5 6 7 8; do
  run build src -o unsigned.exe "${STUB[@]}" --level 0
  expect_status 0 "unsigned build"
  [ $(($(stat -c %s unsigned.exe) % 8)) -ne 0 ] && break
  printf 'x' >> src/setup.inf
done
unsigned_size=$(stat -c %s unsigned.exe)
[ $((unsigned_size % 8)) -ne 0 ] || fail "no unsigned package of a size that needs padding"
run list unsigned.exe
expect_out "Signature     none" "list of an unsigned package"

osslsigncode sign -certs cert.pem -key key.pem -in unsigned.exe -out by-hand.exe >/dev/null ||
  fail "osslsigncode could not sign the package"
verified by-hand.exe "signed by hand"
run test by-hand.exe
expect_status 0 "test of a package signed by hand"
expect_out "integrity check passed" "test of a package signed by hand"
run list by-hand.exe
expect_status 0 "list of a package signed by hand"
expect_out "Integrity     passed" "list of a package signed by hand"
expect_out "Signed by     $SUBJECT" "list names the signer"
offset=$(table_offset)
[ "$offset" = $(((unsigned_size + 7) / 8 * 8)) ] ||
  fail "list: the table at offset '$offset' should follow the archive's $unsigned_size bytes and their padding"
expect_out "$(stat -c %s by-hand.exe) bytes" "list: the package's size"

{ cat by-hand.exe; printf 'x'; } > appended.exe
run test appended.exe
expect_status 1 "one byte appended after the signature"
expect_err "Incorrect file size, please try to download this file again." "one byte appended"
expect_err "1 byte follows the certificate table" "one byte appended"
head -c -1 by-hand.exe > cut.exe
run test cut.exe
expect_status 1 "signature cut short"
expect_err "the signature was cut short" "signature cut short"

# The twin (PE32+) signed by hand, when it is built.
if [ -f "$STUB64" ]; then
  run build src -o unsigned64.exe --stub "$STUB64" --level 0
  osslsigncode sign -certs cert.pem -key key.pem -in unsigned64.exe -out by-hand64.exe >/dev/null ||
    fail "osslsigncode could not sign the x86_64 package"
  run test by-hand64.exe
  expect_status 0 "test of an x86_64 package signed by hand"
else
  echo "note: $STUB64 is missing; the x86_64 package is not signed here"
fi

# --- signed by pellmor-pack build ----------------------------------------------------
rm -rf out && mkdir out
run build src -o out/Setup.exe "${STUB[@]}" --level 0 --sign-cert cert.pem --sign-key key.pem
expect_status 0 "build --sign-cert --sign-key"
[ "$(ls -A out)" = "Setup.exe" ] || fail "signed build: out/ holds $(ls -A out)"
[ -x out/Setup.exe ] || fail "signed build: the package is not executable"
verified out/Setup.exe "signed by the packer"
run test out/Setup.exe
expect_status 0 "test of a package the packer signed"
run list out/Setup.exe
expect_out "Signed by     $SUBJECT" "list of a package the packer signed"
# The packer sizes the archive comment so that the table follows the end record
# directly: no padding.
python3 - out/Setup.exe "$(table_offset)" <<'EOF' || fail "the packer's signed package has padding before its table"
import sys
data = open(sys.argv[1], 'rb').read()
table = int(sys.argv[2])
at = data.rfind(b'PK\x05\x06', 0, table)
assert table % 8 == 0 and at >= 0 and at + 22 + int.from_bytes(data[at + 20:at + 22], 'little') == table
EOF

rm -rf out && mkdir out
P12_PASSWORD='p12 secret' run build src -o out/Setup.exe "${STUB[@]}" --sign-pkcs12 signer.p12 \
  --sign-password-env P12_PASSWORD
expect_status 0 "build --sign-pkcs12 --sign-password-env"
verified out/Setup.exe "PKCS#12, password from the environment"
rm -rf out && mkdir out
printf '[package]\nsource = src\noutput = out/Setup.exe\nstub = %s\nsign-pkcs12 = signer.p12\nsign-password-file = p12-password.txt\n' \
  "$STUB32" > package.ini
run build --config package.ini
expect_status 0 "package.ini with sign-pkcs12 and sign-password-file"
verified out/Setup.exe "PKCS#12, password from a file named in package.ini"

# The package's own face and the UTF-8 code page: the build puts the resources
# in the package section and records the code page in the archive comment before
# it signs, so the signature covers them; list shows the signer beside the icon,
# the version information and the code page.
STUB32_UTF8=$SOURCE/build/win32/pellmor-stub-utf8.exe
if [ -f "$STUB32_UTF8" ]; then
  python3 "$SOURCE/tests/packer/pe/make_test_icon.py" app.ico --noise=0.135 --png 256 48 32 16
  mkdir -p face-src && cp src/setup.inf face-src/ && printf 'Жук\r\n' > 'face-src/Ωμέγα 文書.txt'
  printf 'Welcome to the signed face.\r\n' > welcome.txt
  printf 'The licence of the signed face.\r\n' > licence.txt
  rm -rf out && mkdir out
  run build face-src -o out/Setup.exe --stub "$STUB32_UTF8" --codepage utf-8 --title 'Жук Ωμέγα' --icon app.ico \
    --welcome welcome.txt --licence licence.txt --info 'An info line' \
    --version-info 'product=Signed Face' --version-info version=3.1 --sign-cert cert.pem --sign-key key.pem
  expect_status 0 "a signed build with its own face in UTF-8"
  expect_out "stub pellmor-stub-utf8.exe (win32); code page UTF-8; signed (Authenticode)" "the summary says signed"
  verified out/Setup.exe "signed with its own face"
  run test out/Setup.exe
  expect_status 0 "test of a signed package with its own face"
  run list out/Setup.exe
  expect_out "Signed by     $SUBJECT" "list names the signer of a package with its own face"
  expect_out "Icon          256x256, 48x48, 32x32, 16x16 (32-bit)" "list shows the icon of a signed package"
  expect_out "    ProductName       Signed Face" "list shows the version information of a signed package"
  expect_out "Code page     UTF-8 (recorded in the package)" "list reads the code page of a signed package"
  expect_out "Ωμέγα 文書.txt" "list reads the UTF-8 name of a signed package"
  table=$(table_offset)

  # Windows hashes the headers, each section's raw data in file order, and the
  # bytes from the sum of those sizes to the certificate table; bytes between
  # sections it leaves out. osslsigncode hashes the file whole. The two digests
  # agree only when no byte lies outside a section or the trailing data.
  windows_digest=$(python3 - out/Setup.exe <<'EOF'
import hashlib, struct, sys
b = open(sys.argv[1], 'rb').read()
pe = struct.unpack_from('<I', b, 0x3c)[0]
count, optional_size = struct.unpack_from('<H', b, pe + 6)[0], struct.unpack_from('<H', b, pe + 20)[0]
opt = pe + 24
entry = opt + (112 if struct.unpack_from('<H', b, opt)[0] == 0x20b else 96) + 8 * 4
headers = struct.unpack_from('<I', b, opt + 60)[0]
table, table_size = struct.unpack_from('<II', b, entry)
h = hashlib.sha256(b[:opt + 64] + b[opt + 68:entry] + b[entry + 8:headers])
sections = sorted(struct.unpack_from('<II', b, opt + optional_size + 40 * i + 16)[::-1] for i in range(count))
hashed = headers
for offset, size in sections:
    if size:
        h.update(b[offset:offset + size])
        hashed += size
h.update(b[hashed:len(b) - table_size])
print(h.hexdigest().upper())
EOF
)
  signed_digest=$(osslsigncode verify -CAfile cert.pem -in out/Setup.exe 2>/dev/null |
    sed -n 's/^Current message digest *: *\([0-9A-F]*\).*/\1/p' | head -1)
  [ -n "$signed_digest" ] && [ "$windows_digest" = "$signed_digest" ] ||
    fail "the digest as Windows computes it ($windows_digest) is not the signed one ($signed_digest)"

  # A changed byte anywhere before the certificate table breaks the signature:
  # in the stub's padding, the header, each text, the extra data (its start,
  # middle and end: the extension record, the resources), the archive.
  offsets=$(python3 - out/Setup.exe "$table" <<'EOF'
import struct, sys
b = open(sys.argv[1], 'rb').read()
table = int(sys.argv[2])
lengths = [b[34304 + 4], b[34304 + 5], b[34304 + 7]] + list(struct.unpack_from('<iii', b, 34304 + 8))
at, places = 34324, ['34000', '34304', '34310']
for n in lengths:
    if n > 0:
        places.append(str(at + n // 2))
    at += n
extra = at - lengths[-1]
places += [str(extra), str((extra + at) // 2), str(at - 1), str(at + 10), str(table - 3)]
print(' '.join(places))
EOF
)
  for offset in $offsets; do
    python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[int(sys.argv[2])] ^= 0x20
open(sys.argv[3], "wb").write(b)' out/Setup.exe "$offset" flipped.exe
    osslsigncode verify -CAfile cert.pem -in flipped.exe >/dev/null 2>&1 &&
      fail "a byte changed at $offset leaves the signature valid"
  done
  [ "$(echo "$offsets" | wc -w)" -ge 13 ] || fail "too few places to change: $offsets"
else
  echo "note: $STUB32_UTF8 is missing; the signed package with its own face is not built here"
fi

# --- failures leave nothing behind ------------------------------------------------------
printf 'wrong\n' > wrong-password.txt
refused 3 "the signing key signer.p12 does not open with the password from --sign-password-file" \
  "a wrong PKCS#12 password" \
  src -o out/Setup.exe "${STUB[@]}" --sign-pkcs12 signer.p12 --sign-password-file wrong-password.txt
refused 3 "osslsigncode could not sign the package" "a key that is not the certificate's" \
  src -o out/Setup.exe "${STUB[@]}" --sign-cert cert.pem --sign-key other-key.pem
refused 3 "osslsigncode could not sign the package" "a timestamp server that does not answer" \
  src -o out/Setup.exe "${STUB[@]}" --sign-cert cert.pem --sign-key key.pem --sign-timestamp http://127.0.0.1:9/
refused 2 "--sign-cert needs --sign-key" "a certificate without its key" \
  src -o out/Setup.exe "${STUB[@]}" --sign-cert cert.pem
refused 2 "the environment variable NO_SUCH_PASSWORD is not set" "an unset password variable" \
  src -o out/Setup.exe "${STUB[@]}" --sign-pkcs12 signer.p12 --sign-password-env NO_SUCH_PASSWORD
rm -rf out && mkdir out
PATH=/nonexistent "$PACK" build src -o out/Setup.exe "${STUB[@]}" --sign-cert cert.pem --sign-key key.pem \
  >out.txt 2>err.txt
status=$?
expect_status 4 "osslsigncode missing"
expect_err "signing needs osslsigncode, which is not on PATH" "osslsigncode missing"
[ -z "$(ls -A out)" ] || fail "osslsigncode missing: the build left $(ls -A out)"
# An existing package of that name stays as it was when signing fails.
printf 'old package' > out/Setup.exe
run build src -o out/Setup.exe "${STUB[@]}" --sign-cert cert.pem --sign-key other-key.pem
expect_status 3 "failed signing over an existing package"
[ "$(cat out/Setup.exe)" = "old package" ] || fail "failed signing replaced the existing package"
[ "$(ls -A out)" = "Setup.exe" ] || fail "failed signing left $(ls -A out)"

# Interrupted while osslsigncode runs: the kill is passed on to osslsigncode, and
# the private folder and the temporary package are gone. The stand-in
# osslsigncode marks its start, would mark its end after 30 s, and keeps no
# descriptor of the build's pipe in its sleep.
mkdir -p slow-bin
printf '#!/bin/sh\n: > "%s/signing-started"\nsleep 30 </dev/null >/dev/null 2>&1\n: > "%s/signing-finished"\n' \
  "$WORK" "$WORK" > slow-bin/osslsigncode
chmod +x slow-bin/osslsigncode
rm -rf out && mkdir out
PATH="$WORK/slow-bin:$PATH" "$PACK" build src -o out/Setup.exe "${STUB[@]}" --sign-cert cert.pem --sign-key key.pem \
  >out.txt 2>err.txt &
pid=$!
for _ in $(seq 200); do
  [ -e signing-started ] && break
  sleep 0.1
done
[ -e signing-started ] || fail "interrupted signing: the stand-in osslsigncode never started"
kill -TERM "$pid"
wait "$pid"
status=$?
expect_status 143 "interrupted signing"
[ -e signing-finished ] && fail "interrupted signing: osslsigncode ran to its end instead of being stopped"
[ -z "$(ls -A out)" ] || fail "interrupted signing left $(ls -A out)"

# --- signing problems told in our words ------------------------------------------------
openssl pkey -in key.pem -out enc-key.pem -aes256 -passout pass:'pem secret' 2>/dev/null ||
  { echo "openssl could not encrypt the key"; exit 1; }
printf 'pem secret\n' > pem-password.txt
# A key with a passphrase and none given: the build says which option gives it,
# and nothing is asked on the terminal. It runs on a terminal of its own
# (script), whose whole output must hold no prompt.
rm -rf out && mkdir out
timeout 60 script -qec "$(printf '%q ' "$PACK" build src -o out/Setup.exe "${STUB[@]}" --sign-cert cert.pem \
  --sign-key enc-key.pem)" typescript.txt </dev/null >/dev/null 2>&1
status=$?
[ "$status" -eq 2 ] || fail "a key with a passphrase and none given: exit status $status, expected 2: $(cat typescript.txt)"
grep -qi "pass phrase" typescript.txt && fail "a key with a passphrase: a prompt on the terminal: $(cat typescript.txt)"
grep -qF -- "--sign-key enc-key.pem is protected by a passphrase, and none was given: give it with --sign-password-file FILE or --sign-password-env NAME" typescript.txt ||
  fail "a key with a passphrase: the message does not name the options: $(cat typescript.txt)"
[ -z "$(ls -A out)" ] || fail "a key with a passphrase: the build left $(ls -A out)"
run build src -o out/Setup.exe "${STUB[@]}" --sign-cert cert.pem --sign-key enc-key.pem --sign-password-file pem-password.txt
expect_status 0 "a key with its passphrase from a file"
verified out/Setup.exe "a key with its passphrase"
refused 3 "the signing key enc-key.pem does not open with the password from --sign-password-file" \
  "a wrong passphrase" src -o out/Setup.exe "${STUB[@]}" --sign-cert cert.pem --sign-key enc-key.pem \
  --sign-password-file wrong-password.txt
expect_err "osslsigncode said:" "a wrong passphrase: osslsigncode's own words as detail"
refused 3 "the signing key signer.p12 needs a password: give it with --sign-password-file FILE or --sign-password-env NAME" \
  "a PKCS#12 file without its password" src -o out/Setup.exe "${STUB[@]}" --sign-pkcs12 signer.p12

# A full disk: the package fits on a small file system of its own, its signed
# copy does not (as root, where a tmpfs can be mounted).
mkdir -p small tiny-src && cp src/setup.inf tiny-src/
if mount -t tmpfs -o size=64k tmpfs small 2>/dev/null; then
  run build tiny-src -o small/Setup.exe "${STUB[@]}" --level 0 --sign-cert cert.pem --sign-key key.pem
  expect_status 4 "signing onto a full disk"
  expect_err "is full" "signing onto a full disk"
  [ -z "$(ls -A small)" ] || fail "signing onto a full disk left $(ls -A small)"
  umount small
else
  echo "note: no tmpfs could be mounted (not root): the full disk is not tried"
fi

# --- stub bytes that look like an end record ----------------------------------------
# The i686 stub holds the end record's signature in its code. A package cut to end
# exactly where such a look-alike's comment length would end must fail.
run build src -o big.exe "${STUB[@]}" --level 0
cuts=$(python3 - "$STUB32" "$(stat -c %s big.exe)" <<'EOF'
import sys
stub = open(sys.argv[1], 'rb').read()
size = int(sys.argv[2])
at = stub.find(b'PK\x05\x06')
while at >= 0:
    cut = at + 22 + int.from_bytes(stub[at + 20:at + 22], 'little')
    # Within the tail window (65558 bytes) of the cut file, and inside the package.
    if 34324 < cut < size and cut - at <= 65558:
        print(cut)
    at = stub.find(b'PK\x05\x06', at + 1)
EOF
)
[ -n "$cuts" ] || echo "note: the stub holds no end-record look-alike within reach; nothing to cut"
for cut in $cuts; do
  head -c "$cut" big.exe > cut-at-lookalike.exe
  run test cut-at-lookalike.exe
  expect_status 1 "a package cut to $cut bytes, where stub bytes look like an end record"
  expect_err "integrity check fails" "a package cut to $cut bytes"
done

# --- --help and the manual say the same about the signing options --------------------
# The manual shows `pellmor-pack build --help` word for word (pellmor_pack_cli_test.sh
# compares the whole text); here: every signing option is in both, the same line.
run build --help
for option in sign-cert sign-key sign-pkcs12 sign-password-file sign-password-env sign-timestamp; do
  line=$(grep -E -- "^  --$option( |\$)" out.txt)
  [ -n "$line" ] || fail "pellmor-pack build --help lacks --$option"
  grep -qxF -- "$line" "$SOURCE/docs/pellmor-pack.md" || fail "docs/pellmor-pack.md lacks the --help line \"$line\""
done

finish_checks "all signing CLI checks passed"
