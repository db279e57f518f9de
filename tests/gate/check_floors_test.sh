#!/usr/bin/env bash
# The floor check must fail on a tree with an include that points up (in src/
# and in packer/), on a folder that is on no floor and on a file standing
# directly in packer/ beside main.cpp; it must pass on the tree as it stands.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bash "$here/check_floors.sh" "$root" >/dev/null || { echo "not ok - the tree as it stands passes"; fail=1; }

# copy NAME: a copy of src/ and packer/ to plant a fault in.
copy() {
  mkdir "$tmp/$1"
  cp -R "$root/src" "$root/packer" "$tmp/$1/"
}

# refused NAME PATTERN WHAT: the check fails on the copy and names the fault.
refused() {
  local out
  if out=$(bash "$here/check_floors.sh" "$tmp/$1"); then
    echo "not ok - $3 is refused"; fail=1
  elif ! grep -q -- "$2" <<<"$out"; then
    echo "not ok - $3: the message names it: $out"; fail=1
  fi
}

copy up
printf '#include "ui/main_dialog.h"\n' >>"$tmp/up/src/decode/inflate.cpp"
refused up 'src/decode/inflate.cpp:.*ui/ is above decode/' "decode/ including ui/"

copy stray
mkdir "$tmp/stray/src/extras"
printf '#include "core/setup_state.h"\n' >"$tmp/stray/src/extras/x.h"
refused stray "the folder 'extras' is on no floor" "a folder of src/ on no floor"

copy packer_up
printf '#include "packer/cli/cli.h"\n' >>"$tmp/packer_up/packer/zip/crc32.cpp"
refused packer_up 'packer/zip/crc32.cpp:.*packer/cli/ is above packer/zip' "packer/zip/ including packer/cli/"

copy packer_flat
printf '#include "packer/base/exit_codes.h"\n' >"$tmp/packer_flat/packer/loose.cpp"
refused packer_flat 'packer/loose.cpp: stands directly in packer/' "a file beside main.cpp in packer/"

copy packer_stray
mkdir "$tmp/packer_stray/packer/misc"
printf '\n' >"$tmp/packer_stray/packer/misc/x.h"
refused packer_stray "the folder 'misc' is on no floor" "a folder of packer/ on no floor"

[ $fail -eq 0 ] && echo "ok - the floor check passes the tree and refuses upward includes"
exit $fail
