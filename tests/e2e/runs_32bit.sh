#!/usr/bin/env bash
# Does this machine execute 32-bit x86 code? Builds a two-line `-m32` program and
# runs it. Some kernels have 32-bit execution switched off ("Exec format error"
# for every i386 program); there the 32-bit Wine loader cannot run either, and
# the end-to-end suite runs the x86_64 twin of the stub instead of the product.
#
# Exit status: 0 it runs, 1 the kernel refuses it, 2 the probe could not be built
# (no 32-bit compiler: install g++-multilib). Prints one line saying which.
set -u
compiler=${CC:-cc}
dir=$(mktemp -d "${TMPDIR:-/tmp}/pellmor-runs32.XXXXXX") || exit 2
trap 'rm -rf "$dir"' EXIT
printf 'int main(void) { return sizeof(void*) == 4 ? 0 : 3; }\n' >"$dir/probe.c"
if ! "$compiler" -m32 -o "$dir/probe" "$dir/probe.c" 2>"$dir/cc.log"; then
  echo "cannot build a 32-bit probe program with '$compiler -m32' (install g++-multilib):" >&2
  sed 's/^/  /' "$dir/cc.log" >&2
  exit 2
fi
if "$dir/probe" 2>"$dir/run.log"; then
  echo "this machine runs 32-bit code"
  exit 0
fi
echo "this machine cannot run 32-bit code ($(head -n1 "$dir/run.log" | sed 's/.*: //'))"
exit 1
