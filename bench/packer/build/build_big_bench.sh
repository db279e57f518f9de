#!/usr/bin/env bash
# pellmor-pack build of a large folder (1 GB by default) against zip -9 -r on
# the same folder, both measured in this one run with /usr/bin/time: wall and
# processor time, peak resident memory, and the size of what each wrote.
# Goals: peak memory of the build under 300 MB whatever the folder's size; the
# build no slower than zip -9 -r, its package no larger. A ratio below 1 is in
# pellmor-pack's favour. The folder (bench/packer/build/make_big_folder.py: many
# small files and a few large ones, text-like, binary-like and random) is made
# under $TMPDIR (or /tmp) and deleted afterwards.
#
# Usage: bench/packer/build/build_big_bench.sh [PATH_TO_pellmor-pack] [FOLDER_MB]
set -euo pipefail

PACK=${1:-build/host/pellmor-pack}
FOLDER_MB=${2:-1000}
PACK=$(readlink -f "$PACK")
HERE=$(cd "$(dirname "$0")" && pwd)
for tool in zip python3 awk; do
  command -v "$tool" >/dev/null || { echo "build_big_bench: $tool is missing" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "build_big_bench: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }
[ -x "$PACK" ] || { echo "build_big_bench: no pellmor-pack at $PACK" >&2; exit 1; }

TMP=${TMPDIR:-/tmp}
# The folder, the package and the zip file, with room to spare.
need_kb=$(( FOLDER_MB * 1000 * 5 / 2 ))
free_kb=$(df -Pk "$TMP" | awk 'NR == 2 { print $4 }')
if [ "$free_kb" -lt "$need_kb" ]; then
  echo "build_big_bench: $TMP has $((free_kb / 1000)) MB free; the run needs about $((need_kb / 1000)) MB" >&2
  exit 1
fi
WORK=$(mktemp -d "$TMP/build-big-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

python3 "$HERE/make_big_folder.py" "$WORK/tree" "$FOLDER_MB" >"$WORK/made.txt"
files=$(find "$WORK/tree" -type f | wc -l)
bytes=$(du -sb "$WORK/tree" | cut -f1)
# A stand-in stub of the full stub size: the bench measures packing, not the stub.
{ printf 'MZ'; head -c 34302 /dev/zero; } > "$WORK/stub.exe"

# measure NAME CMD...: runs CMD once under /usr/bin/time; sets NAME_wall,
# NAME_cpu (user + system seconds) and NAME_rss (peak resident kB).
measure() {
  local name=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$WORK/$name.time" "$@" >/dev/null
  read -r wall user sys rss < "$WORK/$name.time"
  printf -v "${name}_wall" '%s' "$wall"
  printf -v "${name}_cpu" '%s' "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')"
  printf -v "${name}_rss" '%s' "$rss"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

cd "$WORK"
# The files were just written: both tools read them from the page cache.
measure pack "$PACK" build tree -o pack.exe --stub stub.exe -q
measure zip sh -c 'cd tree && exec zip -9 -r -q ../zip9.zip .'
pack_size=$(stat -c %s pack.exe)
zip_size=$(stat -c %s zip9.zip)

echo "folder: $files files, $bytes bytes ($(cat made.txt))"
echo "one run each, $(nproc) processors; pellmor-pack build at its default level and threads, testing its package"
printf '%-28s %14s %14s %8s\n' "" "pellmor-pack" "zip -9 -r" "ratio"
printf '%-28s %14s %14s %8s\n' "size (bytes)" "$pack_size" "$zip_size" "$(ratio "$pack_size" "$zip_size")"
printf '%-28s %14s %14s %8s\n' "wall time (s)" "$pack_wall" "$zip_wall" "$(ratio "$pack_wall" "$zip_wall")"
printf '%-28s %14s %14s %8s\n' "processor time (s)" "$pack_cpu" "$zip_cpu" "$(ratio "$pack_cpu" "$zip_cpu")"
printf '%-28s %14s %14s %8s\n' "peak resident memory (MB)" "$(awk -v k="$pack_rss" 'BEGIN { printf "%.1f", k / 1024 }')" \
  "$(awk -v k="$zip_rss" 'BEGIN { printf "%.1f", k / 1024 }')" "$(ratio "$pack_rss" 307200)"
echo "(the last ratio is pellmor-pack's peak memory against the goal of 300 MB)"
