#!/usr/bin/env bash
# Scale benchmark: what one entry of a package costs the whole installer (Install
# pressed, extraction, the setup engine, the automatic Close that deletes every
# file and folder), and how many handles the run holds at most, for packages of
# 1,000, 10,000 and 100,000 tiny stored files, in two layouts: every file in one
# folder, and one folder per file. The time per entry should stay flat from the
# smallest to the largest, and the handles bounded.
#
#   posix  the host build's scale_driver: the installer's code over the POSIX
#          stand-in, into a folder on tmpfs (/dev/shm) when there is one; the
#          handles are the stand-in's open files and folders (host descriptors).
#   wine   the product (or the twin, as tests/e2e/lib.sh chooses) under Wine in a
#          private prefix and display, the robot pressing Install; the time is
#          from the press to the window's end, the descriptors those of the
#          installer's process and of the prefix's wineserver, sampled twice a
#          second (wineserver holds one descriptor per file object a process has
#          open).
#
# Usage: bench/archive/scale_bench.sh [posix|wine|both] [COUNTS...]
#   COUNTS default to 1000 10000 100000. Environment as in tests/e2e/lib.sh, and
#   PER: the files to a folder, a list ("all" for one folder), default "all 1".
set -u
MODE=${1:-both}
shift || true
COUNTS=("$@")
PER=${PER:-all 1}
[ ${#COUNTS[@]} -gt 0 ] || COUNTS=(1000 10000 100000)
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)

posix_bench() {
  local driver=${PELLMOR_HOST_DIR:-$SOURCE/build/host}/scale_driver count per root
  [ -x "$driver" ] || { echo "scale_bench: no $driver (build the host preset)" >&2; return 1; }
  root=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/scale-bench.XXXXXX")
  echo "== POSIX stand-in ($root)"
  for count in "${COUNTS[@]}"; do
    for per in $PER; do
      [ "$per" = all ] && per=$count
      rm -rf "${root:?}"/*
      # The processor time (user and system) beside the wall time: on a busy
      # machine the wall time moves with the load, the processor time much less.
      if [ -x /usr/bin/time ]; then
        /usr/bin/time -f '%U %S' -o "$root.cpu" "$driver" "$count" "$per" "$root" || echo "   (the run above failed)"
        awk -v n="$count" '{ printf "   processor time %.2f s, %.1f us per entry\n", $1 + $2, 1e6 * ($1 + $2) / n }' "$root.cpu"
      else
        "$driver" "$count" "$per" "$root" || echo "   (the run above failed)"
      fi
    done
  done
  rm -rf "$root" "$root.cpu"
}

# The installer's own process (not the launcher that waits for it) and the
# prefix's wineserver: their descriptors, the largest counts seen, until STOP exists.
sample_wine() {
  local out=$1 stop=$2 peak=0 server_peak=0 pid server n server_dir
  # wineserver works in a folder named by the prefix's device and inode, in hex.
  server_dir=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
  while [ ! -e "$stop" ]; do
    pid=$(pgrep -f 'Downloads.bench\.exe' | while read -r p; do
      grep -qa launcher "/proc/$p/cmdline" 2>/dev/null || echo "$p"
    done | head -n1)
    server=$(pgrep -f wineserver | while read -r p; do
      [[ "$(readlink "/proc/$p/cwd" 2>/dev/null)" == */"$server_dir" ]] && echo "$p"
    done | head -n1)
    if [ -n "$pid" ]; then n=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l); [ "$n" -gt "$peak" ] && peak=$n; fi
    if [ -n "$server" ]; then n=$(ls "/proc/$server/fd" 2>/dev/null | wc -l); [ "$n" -gt "$server_peak" ] && server_peak=$n; fi
    sleep 0.5
  done
  echo "$peak $server_peak" >"$out"
}

wine_bench() {
  . "$SOURCE/tests/e2e/lib.sh"
  e2e_init scale-bench
  local count per title start seconds peaks left
  printf '[Version]\r\nSignature="$Chicago$"\r\n\r\n[DefaultInstall]\r\n' >"$E2E_DIR/bench.inf"
  for count in "${COUNTS[@]}"; do
    for per in $PER; do
      [ "$per" = all ] && per=$count
      title="Scale $count/$per"
      rm -f "$E2E_C/Downloads/bench.exe"
      timeout 600 "$E2E_MAKE" --out "$E2E_C/Downloads/bench.exe" --stub "$E2E_STUB" --inf '><e2e.inf' \
        --title "$title" --keep-open 0 --file "e2e.inf=$E2E_DIR/bench.inf" --spread "$count=many/$per" >/dev/null ||
        { echo "cannot build the package"; continue; }
      rm -f "$E2E_DIR/stop" "$E2E_DIR/peaks"
      sample_wine "$E2E_DIR/peaks" "$E2E_DIR/stop" &
      local sampler=$!
      r timeout 7000
      r window "$title" 3002
      r click 1
      r gone "$title"
      e2e_write_script
      (cd "$E2E_C/Downloads" && exec timeout 7200 "$E2E_WINE" 'C:\e2e\launcher.exe' 'C:\Downloads\bench.exe') \
        >"$E2E_DIR/stub.log" 2>&1 &
      E2E_STUB_PID=$!
      start=$(date +%s.%N)
      timeout 7200 "$E2E_WINE" 'C:\e2e\robot.exe' "C:\\e2e\\$E2E_SCRIPT_NAME" >"$E2E_DIR/robot.log" 2>&1
      wait "$E2E_STUB_PID"
      E2E_STUB_PID=
      seconds=$(echo "$(date +%s.%N) - $start" | bc)
      : >"$E2E_DIR/stop"
      wait "$sampler"
      peaks=$(cat "$E2E_DIR/peaks")
      left=$(find "$E2E_C/users" -name '$Pellmor*' 2>/dev/null | wc -l)
      printf 'entries %s per-folder %s seconds %.1f ms-per-entry %.3f peak-descriptors %s wineserver-peak %s left %s exit %s\n' \
        "$count" "$per" "$seconds" "$(echo "1000 * $seconds / $count" | bc -l)" ${peaks:-? ?} "$left" \
        "$(tr -d '\r' <"$E2E_DIR/stub.log" | sed -n 's/^launcher: exit code //p' | tail -n1)"
    done
  done
}

case "$MODE" in
  posix) posix_bench ;;
  wine) wine_bench ;;
  both) posix_bench; (wine_bench) ;;
  *) echo "usage: $0 [posix|wine|both] [COUNTS...]" >&2; exit 2 ;;
esac
