#!/usr/bin/env bash
# Runs every *_fuzz binary in TARGET_DIR for SECONDS each.
#
#   tests/fuzz/run_fuzz.sh TARGET_DIR SECONDS
#       The brief run of CI: each target starts from its seed corpus
#       (tests/fuzz/corpus/<target>/), copied to a scratch folder so that the
#       tree is never written. Crash inputs land in the scratch folder, whose
#       path is printed.
#   tests/fuzz/run_fuzz.sh --campaign TARGET_DIR SECONDS
#       A long campaign (./run.sh fuzz MINUTES): the targets run side by side,
#       PELLMOR_FUZZ_JOBS at a time (default: the number of processors, at most
#       4), each from its corpus in the tree. Afterwards the inputs that reach
#       coverage the corpus lacks are merged into tests/fuzz/corpus/<target>/
#       (libFuzzer -merge=1: the additions are minimised against what is there;
#       the named seeds stay). Logs and crash inputs are kept in
#       build/fuzz-campaign/<target>/.
#
# Exits non-zero when any target finds a crash, a leak or a timeout.
set -u
campaign=0
if [ "${1:-}" = --campaign ]; then
  campaign=1
  shift
fi
if [ $# -ne 2 ]; then
  echo "usage: $0 [--campaign] TARGET_DIR SECONDS" >&2
  exit 2
fi
target_dir=$(cd "$1" && pwd)
seconds=$2
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
corpus_root="$source_dir/tests/fuzz/corpus"
if [ $campaign -eq 1 ]; then
  scratch="$source_dir/build/fuzz-campaign"
  rm -rf "$scratch"
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d /tmp/pellmor-fuzz-run-XXXXXX)
fi

targets=()
for binary in "$target_dir"/*_fuzz; do
  [ -x "$binary" ] && targets+=("$binary")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no *_fuzz binaries in $target_dir" >&2
  exit 2
fi

# run_target BINARY: one target's run; its status in $work/status.
run_target() {
  local binary=$1 name work corpus
  name=$(basename "$binary")
  work="$scratch/$name"
  mkdir -p "$work/artifacts"
  if [ $campaign -eq 1 ]; then
    corpus="$work/new"  # new inputs; the tree's corpus is read, never written here
    mkdir -p "$corpus" "$corpus_root/$name"
    set -- "$corpus" "$corpus_root/$name"
  else
    corpus="$work/corpus"
    mkdir -p "$corpus"
    if [ -d "$corpus_root/$name" ]; then cp -R "$corpus_root/$name/." "$corpus/"; fi
    set -- "$corpus"
  fi
  # -reload=0: no other process writes a target's corpus folders, and reading
  # them again every second cost a tenth of the runs.
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -reload=0 \
    -artifact_prefix="$work/artifacts/" "$@" >"$work/log" 2>&1
  echo $? >"$work/status"
}

report() {
  local binary=$1 name work
  name=$(basename "$binary")
  work="$scratch/$name"
  if [ "$(cat "$work/status" 2>/dev/null)" != 0 ]; then
    echo "!! $name failed; log and inputs in $work" >&2
    tail -n 40 "$work/log" >&2
    return 1
  fi
  echo "== $name: ${seconds}s"
  grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec|^Done' "$work/log" || true
  return 0
}

status=0
if [ $campaign -eq 1 ]; then
  jobs=${PELLMOR_FUZZ_JOBS:-$(nproc)}
  [ "$jobs" -gt 4 ] && jobs=4
  [ "$jobs" -lt 1 ] && jobs=1
  echo "== campaign: ${#targets[@]} targets, ${seconds}s each, $jobs at a time; logs in $scratch"
  running=0
  for binary in "${targets[@]}"; do
    run_target "$binary" &
    running=$((running + 1))
    if [ $running -ge "$jobs" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
  for binary in "${targets[@]}"; do
    name=$(basename "$binary")
    report "$binary" || status=1
    before=$(ls "$corpus_root/$name" | wc -l)
    "$binary" -merge=1 -timeout=10 -rss_limit_mb=2048 "$corpus_root/$name" "$scratch/$name/new" \
      >"$scratch/$name/merge.log" 2>&1 || { echo "!! $name: merge failed ($scratch/$name/merge.log)" >&2; status=1; }
    echo "   corpus: $before -> $(ls "$corpus_root/$name" | wc -l) inputs in tests/fuzz/corpus/$name"
  done
else
  for binary in "${targets[@]}"; do
    run_target "$binary"
    report "$binary" || status=1
  done
  if [ $status -eq 0 ]; then rm -rf "$scratch"; fi
fi
exit $status
