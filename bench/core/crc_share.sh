#!/usr/bin/env bash
# The CRC-32's share of a whole `pellmor-pack test` (every entry decoded with the
# installer's decoders and its CRC-32 compared), in instructions under valgrind's
# callgrind: the same from run to run, on a busy machine too. Two packages of
# about CORPUS_MB each: text files from /usr/share, and regular files from /usr
# (programs, libraries, data, headers), as bench/packer/cli/packer_bench.sh gathers
# them. Goal: under 5 % on a processor with PCLMULQDQ (UpdateCrc folds by
# carry-less multiplication there; elsewhere it takes the tables).
#
# Usage: bench/core/crc_share.sh [PATH_TO_pellmor-pack] [CORPUS_MB]
set -euo pipefail

PACK=$(readlink -f "${1:-build/host/pellmor-pack}")
CORPUS_MB=${2:-32}
[ -x "$PACK" ] || { echo "crc_share: no pellmor-pack at $PACK" >&2; exit 1; }
for tool in valgrind callgrind_annotate grep awk; do
  command -v "$tool" >/dev/null || { echo "crc_share: $tool is missing" >&2; exit 1; }
done
grep -qw pclmulqdq /proc/cpuinfo || echo "crc_share: this processor has no PCLMULQDQ; the tables are measured" >&2

WORK=$(mktemp -d "${TMPDIR:-/tmp}/crc-share.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
limit=$((CORPUS_MB * 1000000))

# Regular files under ROOT with plain names (as a package author would pick),
# sorted, each under 8 MB, until LIMIT bytes; FILTER text keeps text files only.
gather() {
  local root=$1 filter=$2 total=0 path size
  find "$root" -xdev -type f -size -8M -readable 2>/dev/null | LC_ALL=C sort | grep -E '^[A-Za-z0-9._+/-]+$' |
    while IFS= read -r path; do
      if [ "$filter" = text ] && ! grep -Iq . "$path" 2>/dev/null; then continue; fi
      size=$(stat -c %s "$path")
      printf '%s\n' "$path"
      total=$((total + size))
      [ "$total" -lt "$limit" ] || break
    done || true
}
# Files whose names differ only in letter case cannot share a Windows folder.
unique_case() { LC_ALL=C awk '{ k = tolower($0); if (!(k in seen)) { seen[k] = 1; print } }'; }

{ printf 'MZ'; head -c 34302 /dev/zero; } > "$WORK/stub.exe"
printf '%-8s %8s %12s %14s %14s %8s\n' corpus files bytes "test (instr)" "UpdateCrc" share
for kind in text mixed; do
  mkdir -p "$WORK/$kind"
  if [ "$kind" = text ]; then
    gather /usr/share text | unique_case > "$WORK/$kind.list"
  else
    for root in /usr/bin /usr/lib /usr/share /usr/include; do
      limit=$((CORPUS_MB * 250000)) gather "$root" any
    done | unique_case > "$WORK/$kind.list"
  fi
  tar -cf - --files-from="$WORK/$kind.list" 2>/dev/null | tar -xf - -C "$WORK/$kind"
  printf '[Version]\nSignature="$Windows NT$"\n' > "$WORK/$kind/bench.inf"
  "$PACK" build "$WORK/$kind" -o "$WORK/$kind.exe" --stub "$WORK/stub.exe" >/dev/null
  valgrind --tool=callgrind --callgrind-out-file="$WORK/cg.$kind" "$PACK" test -q "$WORK/$kind.exe" \
    >/dev/null 2>"$WORK/cg.$kind.log" || { cat "$WORK/cg.$kind.log" >&2; exit 1; }
  total=$(awk '/^(summary|totals):/ { print $2; exit }' "$WORK/cg.$kind")
  crc=$(callgrind_annotate --inclusive=yes "$WORK/cg.$kind" 2>/dev/null |
        awk '/core::UpdateCrc\(/ && !found { gsub(",", "", $1); print $1; found = 1 }')  # reads to the end: no SIGPIPE
  files=$(find "$WORK/$kind" -type f | wc -l)
  bytes=$(du -sb "$WORK/$kind" | cut -f1)
  printf '%-8s %8s %12s %14s %14s %7s%%\n' "$kind" "$files" "$bytes" "$total" "${crc:-0}" \
    "$(awk -v a="${crc:-0}" -v b="$total" 'BEGIN { printf "%.2f", 100 * a / b }')"
done
