#!/usr/bin/env bash
# Size and import gate of a stub image: at most LIMIT bytes, imports only from
# KERNEL32, USER32, ADVAPI32 and msvcrt, no run of the local-header signature
# bytes 50 4B 03 04 anywhere in the image (the walk forms the value at run time),
# and an image Windows may place at any address with data never executable:
# DYNAMIC_BASE and NX_COMPAT set, RELOCS_STRIPPED clear (an image without a .reloc
# section moves too when no absolute address in it needs fixing), and a
# load-configuration directory whose DependentLoadFlags are
# LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800): the data directory entry, the structure's
# Size field equal to the entry's size (72 bytes for PE32, 112 for PE32+), and
# the flags word behind CSDVersion (offset 54 or 78), read from the file itself.
# The stub holds no resources (no .rsrc section, an empty resource directory):
# they stand in its companion COMPANION.rsrc, a PE DLL with a .rsrc section
# and no code, whose manifest declares the process system-DPI-aware. With
# STAMP: reproducible images, whose COFF TimeDateStamp is STAMP (not the time
# of the link) and whose PE checksum is the one computed over the image, for
# the stub and the companion alike.
# Usage: check_stub.sh STUB.exe COMPANION.rsrc OBJDUMP LIMIT [STAMP]
set -euo pipefail
stub=$1 companion=$2 objdump=$3 limit=$4 stamp=${5:-}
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
# The COFF header's TimeDateStamp and the PE checksum of IMAGE against STAMP.
check_stamp() {  # IMAGE
  # e_lfanew at 0x3C; the COFF header's TimeDateStamp 8 bytes after "PE\0\0";
  # the optional header's CheckSum 64 bytes into it. The checksum: 16-bit sums
  # with the carry folded back, over the image with the field taken as zero,
  # plus the file's length.
  local found stored computed
  read -r found stored computed < <(python3 - "$1" <<'PY'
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
  echo "$(basename "$1"): time stamp $found (expected $stamp); checksum $stored (computed $computed)"
  if [ "$found" != "$stamp" ]; then echo "FAIL: the time stamp of $(basename "$1") is not $stamp: it is not reproducible"; fail=1; fi
  if [ "$stored" != "$computed" ]; then echo "FAIL: the PE checksum of $(basename "$1") is not the image's"; fail=1; fi
}
if [ -n "$stamp" ]; then
  check_stamp "$stub"
  check_stamp "$companion"
fi

# The load configuration: RVA and size from the data directory, the file offset
# through the section that holds the RVA, then the structure's own bytes.
read_le() {  # FILE OFFSET COUNT: an unsigned little-endian number
  od -An -v -tu"$3" -j "$2" -N "$3" --endian=little "$1" | tr -d ' '
}
magic=$(sed -n 's/^Magic\s\+\([0-9a-f]*\).*/\1/p' <<<"$headers")
image_base=$((16#$(sed -n 's/^ImageBase\s\+//p' <<<"$headers")))
read -r lc_rva lc_size < <(sed -n 's/^Entry a \([0-9a-fA-F]*\) \([0-9a-fA-F]*\) Load Configuration Directory.*/\1 \2/p' <<<"$headers")
lc_rva=$((16#${lc_rva:-0})) lc_size=$((16#${lc_size:-0}))
case "$magic" in
  010b) want_size=72 flags_at=54 ;;
  020b) want_size=112 flags_at=78 ;;
  *) want_size=0 flags_at=0; echo "FAIL: unknown optional header magic '$magic'"; fail=1 ;;
esac
lc_offset=""
while read -r _ _ sec_size sec_vma _ sec_off _; do
  start=$((16#$sec_vma - image_base))
  if [ "$lc_rva" -ge "$start" ] && [ "$lc_rva" -lt $((start + 16#$sec_size)) ]; then
    lc_offset=$((16#$sec_off + lc_rva - start))
  fi
done < <("$objdump" -h "$stub" | grep -E '^\s+[0-9]+ ')
if [ "$lc_rva" -eq 0 ] || [ -z "$lc_offset" ]; then
  echo "FAIL: no load-configuration directory"; fail=1
else
  struct_size=$(read_le "$stub" "$lc_offset" 4)
  dependent=$(read_le "$stub" $((lc_offset + flags_at)) 2)
  printf 'load configuration: %d bytes at RVA 0x%x, DependentLoadFlags 0x%x\n' "$lc_size" "$lc_rva" "$dependent"
  if [ "$lc_size" -ne "$want_size" ] || [ "$struct_size" -ne "$lc_size" ]; then
    echo "FAIL: load configuration size $lc_size (structure says $struct_size), expected $want_size"; fail=1
  fi
  if [ "$dependent" -ne $((0x800)) ]; then echo "FAIL: DependentLoadFlags are not LOAD_LIBRARY_SEARCH_SYSTEM32"; fail=1; fi
fi

# No resources in the stub: no .rsrc section, and the resource directory
# entry empty. The companion: a DLL whose one section with data is .rsrc.
stub_sections=$("$objdump" -h "$stub" | awk '/^ +[0-9]+ /{print $2}' | tr '\n' ' ')
echo "stub sections: $stub_sections"
if grep -qw '\.rsrc' <<<"$stub_sections"; then echo "FAIL: the stub has a .rsrc section"; fail=1; fi
if grep -q '^Entry 2 [0-9a-fA-F]*[1-9a-fA-F][0-9a-fA-F]* ' <<<"$headers"; then
  echo "FAIL: the stub's resource directory entry is not empty"; fail=1
fi
companion_size=$(stat -c %s "$companion")
companion_sections=$("$objdump" -h "$companion" | awk '/^ +[0-9]+ /{print $2}' | tr '\n' ' ')
echo "$(basename "$companion"): $companion_size bytes; sections: $companion_sections"
companion_headers=$("$objdump" -p "$companion")
if ! grep -q '^\s*DLL\s*$' <<<"$companion_headers"; then
  echo "FAIL: the companion is not a DLL"; fail=1
fi
if [ "$(echo $companion_sections)" != ".rsrc" ]; then echo "FAIL: the companion holds more than .rsrc: $companion_sections"; fail=1; fi
if grep -q 'DLL Name:' <<<"$companion_headers"; then echo "FAIL: the companion imports a DLL"; fail=1; fi
if ! LC_ALL=C grep -aqF '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>' "$companion"; then
  echo "FAIL: the companion's manifest does not declare DPI awareness"; fail=1
fi
exit $fail
