#!/usr/bin/env bash
# Instructions per output byte of whole decoding jobs (decode, CRC-32 of the
# output, writes in 32 KiB pieces), counted, not timed: counts are the same from
# run to run and on a busy machine. All numbers come from this one run.
#
#   64-bit: the host build (build/host/inflate_count, -O2) under valgrind's callgrind
#   i686:   the decoder as the product compiles it (bench/decode/i686: the stub's
#           flags from cmake/stub_flags.cmake, g++ -m32), run under qemu-i386 with
#           the counting plugin bench/decode/qemu_insn_count.c (valgrind cannot run
#           32-bit programs on a kernel that refuses them; QEMU's count agrees with
#           callgrind's to within 1 % on the 64-bit build)
#
# Ours (InflateEntry) against zlib and libdeflate doing the same job, on the raw
# Deflate streams (zlib level 6 and libdeflate level 6) of the two benchmark
# corpora of bench/decode/bench_corpus.h: text from /usr/share, mixed files from
# /usr/lib. zlib and libdeflate are Debian's own builds (amd64 and i386).
# Goals: ours at most 1.15 x libdeflate on the 64-bit host, below zlib on i686.
# The CRC-32 alone (each job's own, in 32 KiB pieces) is listed for reference.
#
# Usage: bench/decode/count_instructions.sh [HOST_BUILD_DIR] [CORPUS_MIB]
#   HOST_BUILD_DIR  host build with inflate_count (default build/host)
#   CORPUS_MIB      size of each corpus (default 8)
set -euo pipefail
cd "$(dirname "$0")/../.."

HOST=$(readlink -f "${1:-build/host}")
MIB=${2:-8}
COUNT64=$HOST/inflate_count
[ -x "$COUNT64" ] || { echo "count_instructions: no $COUNT64 (build the host preset)" >&2; exit 1; }
for tool in valgrind qemu-i386 gcc g++ cmake ninja bc; do
  command -v "$tool" >/dev/null || { echo "count_instructions: $tool is missing" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/count-instructions.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

echo "== corpora ($MIB MiB each) and their streams"
"$COUNT64" make "$WORK" "$MIB"
echo "== the counting plugin and the i686 build"
gcc -O2 -Wall -shared -fPIC bench/decode/qemu_insn_count.c -o "$WORK/plugin.so"
cmake -S bench/decode/i686 -B "$WORK/i686" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/linux-i386.cmake" \
  -DCMAKE_BUILD_TYPE=None >/dev/null
cmake --build "$WORK/i686" >/dev/null
COUNT32=$WORK/i686/inflate_count

# count64|count32 JOB STREAM RAW: instructions of the job's marked region.
count64() {
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$WORK/cg.out" "$COUNT64" "$@" \
    >/dev/null 2>"$WORK/cg.log" || { cat "$WORK/cg.log" >&2; exit 1; }
  awk '/^(summary|totals):/ { print $2; exit }' "$WORK/cg.out"
}
count32() {
  qemu-i386 -L / -plugin "$WORK/plugin.so" "$COUNT32" "$@" 2>"$WORK/q.log" >/dev/null ||
    { cat "$WORK/q.log" >&2; exit 1; }
  awk '/^instructions / { print $2 }' "$WORK/q.log"
}
per_byte() { echo "scale=3; $1 / $2" | bc | sed 's/^\./0./'; }

printf '\n%-8s %-16s %-15s %9s %9s %9s %8s %9s %9s %9s %8s\n' corpus stream job \
  "ours/B" "zlib/B" "ldef/B" "ours/ld" "ours32/B" "zlib32/B" "ldef32/B" "ours/zl"
for corpus in text mixed; do
  raw=$WORK/$corpus.raw
  bytes=$(stat -c %s "$raw")
  for maker in zlib6 ld6; do
    stream=$WORK/$corpus.$maker
    declare -A n64 n32
    for job in ours zlib libdeflate; do
      n64[$job]=$(count64 "$job" "$stream" "$raw")
      n32[$job]=$(count32 "$job" "$stream" "$raw")
    done
    printf '%-8s %-16s %-15s %9s %9s %9s %8s %9s %9s %9s %8s\n' "$corpus" "$maker ($(stat -c %s "$stream"))" \
      "decode+crc+write" \
      "$(per_byte "${n64[ours]}" "$bytes")" "$(per_byte "${n64[zlib]}" "$bytes")" \
      "$(per_byte "${n64[libdeflate]}" "$bytes")" "$(per_byte "${n64[ours]}" "${n64[libdeflate]}")" \
      "$(per_byte "${n32[ours]}" "$bytes")" "$(per_byte "${n32[zlib]}" "$bytes")" \
      "$(per_byte "${n32[libdeflate]}" "$bytes")" "$(per_byte "${n32[ours]}" "${n32[zlib]}")"
  done
  declare -A c64 c32
  for job in crc-ours crc-zlib crc-libdeflate; do
    c64[$job]=$(count64 "$job" "$raw" "$raw")
    c32[$job]=$(count32 "$job" "$raw" "$raw")
  done
  printf '%-8s %-16s %-15s %9s %9s %9s %8s %9s %9s %9s\n' "$corpus" "($bytes bytes)" "crc-32 alone" \
    "$(per_byte "${c64[crc-ours]}" "$bytes")" "$(per_byte "${c64[crc-zlib]}" "$bytes")" \
    "$(per_byte "${c64[crc-libdeflate]}" "$bytes")" "" \
    "$(per_byte "${c32[crc-ours]}" "$bytes")" "$(per_byte "${c32[crc-zlib]}" "$bytes")" \
    "$(per_byte "${c32[crc-libdeflate]}" "$bytes")"
done
echo
echo "instructions per output byte (/B); ours/ld: ours over libdeflate, 64-bit host; ours/zl: ours over zlib, i686"
