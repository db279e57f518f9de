#!/usr/bin/env bash
# Size and import gate of a stub image: at most LIMIT bytes, imports only from
# KERNEL32, USER32, ADVAPI32 and msvcrt, no run of the local-header signature
# bytes 50 4B 03 04 anywhere in the image (the walk forms the value at run time),
# and an image Windows may place at any address with data never executable:
# DYNAMIC_BASE and NX_COMPAT set, RELOCS_STRIPPED clear (an image without a .reloc
# section moves too when no absolute address in it needs fixing). With STAMP:
# a reproducible image, whose COFF TimeDateStamp is STAMP (not the time of the
# link) and whose PE checksum is the one computed over the image.
# Usage: check_stub.sh STUB.exe OBJDUMP LIMIT [STAMP]
set -euo pipefail
stub=$1 objdump=$2 limit=$3 stamp=${4:-}
size=$(stat -c %s "$stub")
echo "$(basename "$stub"): $size bytes (limit $limit)"
fail=0
if [ "$size" -gt "$limit" ]; then echo "FAIL: larger than $limit bytes"; fail=1; fi
dlls=$("$objdump" -p "$stub" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u)
echo "imports: $(echo $dlls)"
for dll in $dlls; do
  case "$dll" in
    KERNEL32.DLL|USER32.DLL|ADVAPI32.DLL|MSVCRT.DLL) ;;
    *) echo "FAIL: imports $dll"; fail=1 ;;
  esac
done
if [ -z "$dlls" ]; then echo "FAIL: no import table found"; fail=1; fi
if od -An -v -tx1 "$stub" | tr -d ' \n' | grep -q '504b0304'; then
  echo "FAIL: the image holds the bytes 50 4B 03 04"; fail=1
fi
headers=$("$objdump" -p "$stub")
for flag in DYNAMIC_BASE NX_COMPAT; do
  if ! grep -q "^\s*$flag\s*$" <<<"$headers"; then echo "FAIL: $flag is not set"; fail=1; fi
done
if grep -q "^\s*relocations stripped\s*$" <<<"$headers"; then echo "FAIL: relocations stripped"; fail=1; fi
if [ -n "$stamp" ]; then
  # e_lfanew at 0x3C; the COFF header's TimeDateStamp 8 bytes after "PE\0\0";
  # the optional header's CheckSum 64 bytes into it. The checksum: 16-bit sums
  # with the carry folded back, over the image with the field taken as zero,
  # plus the file's length.
  read -r found stored computed < <(python3 - "$stub" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
field = pe + 24 + 64
stored = struct.unpack_from("<I", data, field)[0]
data[field:field + 4] = b"\0\0\0\0"
if len(data) % 2:
    data.append(0)
total = 0
for (word,) in struct.iter_unpack("<H", data):
    total += word
    total = (total & 0xFFFF) + (total >> 16)
print(struct.unpack_from("<I", data, pe + 8)[0], stored, total + len(open(sys.argv[1], "rb").read()))
PY
)
  echo "time stamp: $found (expected $stamp); checksum: $stored (computed $computed)"
  if [ "$found" != "$stamp" ]; then echo "FAIL: the time stamp is not $stamp: the image is not reproducible"; fail=1; fi
  if [ "$stored" != "$computed" ]; then echo "FAIL: the PE checksum is not the image's"; fail=1; fi
fi
exit $fail
