#!/usr/bin/env bash
# 32-bit programs on a machine whose kernel refuses them, through qemu-i386 in a
# private user and mount namespace. Since Linux 6.7 a user namespace may mount a
# binfmt_misc of its own; there this registers Debian's static qemu-i386
# (package qemu-user-static) for i386 ELF programs, with the F flag so the
# kernel opens the interpreter at registration. Nothing outside the namespace
# changes: the host's binfmt_misc is never touched.
#
# Every 32-bit program started in the namespace also preloads
# tests/e2e/i386_ns_mmap.c (built here with cc -m32), which gives mmap with
# MAP_FIXED_NOREPLACE the kernel's answer that qemu 7.2 does not give; without
# it each 32-bit Wine process spends minutes reserving its address space.
#
# Usage:
#   i386_ns.sh probe        does a -m32 program run in such a namespace? Exit 0 yes,
#                           1 no (one line says what stopped it), 2 the probe
#                           cannot be built (install g++-multilib)
#   i386_ns.sh run CMD...   runs CMD in such a namespace; its exit status is CMD's
set -u
self=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")
qemu=${PELLMOR_QEMU_I386:-/usr/bin/qemu-i386-static}
compiler=${CC:-cc}

# The i386 ELF header that binfmt_misc matches (class 32-bit, little endian,
# version 1, machine 3), executables and shared objects alike (e_type 2 or 3),
# written as binfmt_misc's own \x escapes, which the kernel decodes.
elf_magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
elf_mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

# In the namespace: mount its binfmt_misc, register qemu-i386, run the command.
inside() {
  # Only ever in a namespace of our own: in the initial user namespace the
  # mount and registration would change the whole machine.
  if grep -q 4294967295 /proc/self/uid_map; then
    echo "i386_ns.sh: refusing to register binfmt_misc outside a private user namespace" >&2
    exit 1
  fi
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null || {
    echo "this kernel gives a user namespace no binfmt_misc of its own (Linux 6.7 or later needed)" >&2
    exit 1
  }
  printf '%s' ":pellmor-i386:M::$elf_magic:$elf_mask:$qemu:F" >/proc/sys/fs/binfmt_misc/register 2>/dev/null || {
    echo "cannot register $qemu with the namespace's binfmt_misc" >&2
    exit 1
  }
  exec "$@"
}

# A scratch folder with the -m32 probe and the preloaded mmap fix, one copy per
# library folder name ($LIB is i386-linux-gnu for 32-bit programs; the 64-bit
# programs find an empty library there, so the dynamic loader stays quiet).
build_helpers() {
  dir=$(mktemp -d "${TMPDIR:-/tmp}/pellmor-i386ns.XXXXXX") || exit 2
  trap 'rm -rf "$dir"' EXIT
  printf 'int main(void) { return sizeof(void*) == 4 ? 0 : 3; }\n' >"$dir/probe.c"
  printf 'int pellmor_i386_ns_placeholder;\n' >"$dir/empty.c"
  mkdir -p "$dir/lib/i386-linux-gnu" "$dir/lib/x86_64-linux-gnu"
  if ! { "$compiler" -m32 -o "$dir/probe" "$dir/probe.c" &&
    "$compiler" -m32 -O2 -shared -fPIC -o "$dir/lib/i386-linux-gnu/pellmor-mmap.so" "$self_dir/i386_ns_mmap.c" &&
    "$compiler" -O2 -shared -fPIC -o "$dir/lib/x86_64-linux-gnu/pellmor-mmap.so" "$dir/empty.c"; } 2>"$dir/cc.log"; then
    echo "cannot build the 32-bit helpers with '$compiler -m32' (install g++-multilib):" >&2
    sed 's/^/  /' "$dir/cc.log" >&2
    exit 2
  fi
}

# Can this machine run it at all? One line says what is missing.
check_tools() {
  [ -x "$qemu" ] || { echo "$qemu is missing (install qemu-user-static)"; return 1; }
  command -v unshare >/dev/null || { echo "unshare is missing (util-linux)"; return 1; }
}

self_dir=$(dirname "$self")
case "${1:-}" in
  --inside)
    shift
    inside "$@"
    ;;
  probe)
    build_helpers
    why=$(check_tools) || { echo "32-bit code cannot run through qemu-i386 in a private namespace: $why"; exit 1; }
    if out=$(unshare -U -r -m --fork bash "$self" --inside "$dir/probe" 2>&1); then
      echo "32-bit code runs through qemu-i386 in a private user and mount namespace"
      exit 0
    fi
    echo "32-bit code cannot run through qemu-i386 in a private namespace: $(printf '%s' "$out" | head -n1)"
    exit 1
    ;;
  run)
    shift
    [ $# -gt 0 ] || { echo "usage: $0 run CMD..." >&2; exit 2; }
    build_helpers
    why=$(check_tools) || { echo "$why" >&2; exit 1; }
    # The literal $LIB is for the dynamic loader to expand, per program.
    # shellcheck disable=SC2016
    LD_PRELOAD="$dir/"'$LIB/pellmor-mmap.so'${LD_PRELOAD:+:$LD_PRELOAD} \
      unshare -U -r -m --fork bash "$self" --inside "$@"
    ;;
  *)
    echo "usage: $0 probe | run CMD..." >&2
    exit 2
    ;;
esac
