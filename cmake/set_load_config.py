#!/usr/bin/env python3
"""Points a PE image's load-configuration data directory entry at the structure
`_load_config_used` (src/platform/windows/load_config.cpp). GNU ld 2.40 does not
fill that entry itself; the structure's address comes from the link map, its
size from its own Size field. The PE checksum is then computed afresh.

Usage: set_load_config.py IMAGE MAP
"""
import re
import struct
import sys

LOAD_CONFIG_ENTRY = 10  # IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG
SYMBOL = "_load_config_used"  # as the map names it (i686's leading '_' dropped)


def fail(text):
    sys.exit(f"set_load_config: {text}")


def main(image_path, map_path):
    with open(map_path, encoding="utf-8", errors="replace") as f:
        found = re.findall(r"^\s+0x([0-9a-fA-F]+)\s+" + SYMBOL + r"\s*$", f.read(), re.M)
    if len(found) != 1:
        fail(f"{SYMBOL} appears {len(found)} times in {map_path}")
    address = int(found[0], 16)

    image = bytearray(open(image_path, "rb").read())
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        fail("not a PE image")
    sections = struct.unpack_from("<H", image, pe + 6)[0]
    optional = pe + 24
    optional_size = struct.unpack_from("<H", image, pe + 20)[0]
    magic = struct.unpack_from("<H", image, optional)[0]
    if magic == 0x10B:
        image_base = struct.unpack_from("<I", image, optional + 28)[0]
        directories = optional + 96
    elif magic == 0x20B:
        image_base = struct.unpack_from("<Q", image, optional + 24)[0]
        directories = optional + 112
    else:
        fail(f"unknown optional header magic {magic:#x}")
    rva = address - image_base

    # The structure's bytes in the file, through the section that holds them.
    offset = None
    table = optional + optional_size
    for i in range(sections):
        s = table + 40 * i
        virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from("<IIII", image, s + 8)
        if virtual_address <= rva < virtual_address + min(virtual_size, raw_size):
            offset = raw_pointer + rva - virtual_address
    if offset is None:
        fail(f"{SYMBOL} at RVA {rva:#x} lies in no section's file data")
    size = struct.unpack_from("<I", image, offset)[0]
    if size != (72 if magic == 0x10B else 112):
        fail(f"{SYMBOL} has Size {size}")
    struct.pack_into("<II", image, directories + 8 * LOAD_CONFIG_ENTRY, rva, size)

    # PE checksum: the 16-bit one's-complement-style sum of the file (the
    # checksum field counted as 0), folded, plus the file's length.
    checksum_at = optional + 64
    struct.pack_into("<I", image, checksum_at, 0)
    padded = image + (b"\0" if len(image) % 2 else b"")
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    struct.pack_into("<I", image, checksum_at, (total & 0xFFFF) + len(image))

    with open(image_path, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        fail("usage: set_load_config.py IMAGE MAP")
    main(sys.argv[1], sys.argv[2])
