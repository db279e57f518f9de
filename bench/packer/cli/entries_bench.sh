#!/usr/bin/env bash
# What one entry costs pellmor-pack: build (stored), list, test and extract of
# packages of 1,000, 10,000 and 100,000 tiny files, ten to a folder, each
# measured with /usr/bin/time (wall time, peak resident memory). The time per
# entry should stay flat from the smallest package to the largest, and the
# memory grow by no more than the list of names the build sorts and the reader
# keeps. Packages of more than 65535 entries carry the ZIP64 end record.
#
# Usage: bench/packer/cli/entries_bench.sh [PATH_TO_pellmor-pack] [COUNTS...]
#   The folders and packages are made under /dev/shm when it is writable
#   (else $TMPDIR or /tmp) and deleted afterwards.
set -euo pipefail

PACK=$(readlink -f "${1:-build/host/pellmor-pack}")
shift || true
COUNTS=("$@")
[ ${#COUNTS[@]} -gt 0 ] || COUNTS=(1000 10000 100000)
[ -x "$PACK" ] || { echo "entries_bench: no pellmor-pack at $PACK" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "entries_bench: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }
STUB=$(dirname "$PACK")/../win32/pellmor-stub.exe
[ -f "$STUB" ] || { echo "entries_bench: no stub at $STUB (cmake --preset win32)" >&2; exit 1; }

ROOT=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/entries-bench.XXXXXX")
trap 'rm -rf "$ROOT"' EXIT

# COUNT files named dNNNNNN/fN.txt, ten to a folder, and setup.inf at the top.
make_source() {
  local dir=$1 count=$2
  mkdir -p "$dir"
  printf '[Version]\r\nSignature="$Chicago$"\r\n' >"$dir/setup.inf"
  python3 - "$dir" "$count" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, "d%06d" % (i // 10))
    if i % 10 == 0:
        os.mkdir(folder)
    with open(os.path.join(folder, "f%d.txt" % (i % 10)), "w") as f:
        f.write("%d\n" % i)
EOF
}

# Runs the command, prints "STEP seconds µs-per-entry peak-KB".
measure() {
  local step=$1 count=$2
  shift 2
  /usr/bin/time -f '%e %M' -o "$ROOT/time" "$@" >"$ROOT/out" 2>&1 ||
    { echo "entries_bench: $step failed:"; tail -n 5 "$ROOT/out"; return 1; }
  read -r seconds kb <"$ROOT/time"
  printf '  %-8s %8.2f s %8.1f us/entry %8d KB\n' "$step" "$seconds" "$(echo "1000000 * $seconds / $count" | bc -l)" "$kb"
}

for count in "${COUNTS[@]}"; do
  rm -rf "${ROOT:?}"/*
  make_source "$ROOT/src" "$count"
  echo "== $count files (+ setup.inf), ten to a folder"
  measure build "$count" "$PACK" build "$ROOT/src" -o "$ROOT/pk.exe" --stub "$STUB" --level 0 --title Bench -q
  measure list "$count" "$PACK" list "$ROOT/pk.exe"
  measure test "$count" "$PACK" test "$ROOT/pk.exe"
  measure extract "$count" "$PACK" extract "$ROOT/pk.exe" -d "$ROOT/out.d"
  echo "  package $(stat -c %s "$ROOT/pk.exe") bytes, $(find "$ROOT/out.d" -type f | wc -l) files extracted"
done
