#!/usr/bin/env bash
# The floor check must fail on a tree with an include that points up, and on a
# folder that is on no floor; it must pass on the tree as it stands.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../src" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bash "$here/check_floors.sh" "$src" >/dev/null || { echo "not ok - the tree as it stands passes"; fail=1; }

cp -R "$src" "$tmp/up"
printf '#include "ui/main_dialog.h"\n' >>"$tmp/up/decode/inflate.cpp"
if out=$(bash "$here/check_floors.sh" "$tmp/up"); then
  echo "not ok - decode/ including ui/ is refused"; fail=1
else
  grep -q 'decode/inflate.cpp:.*ui/ is above decode/' <<<"$out" || { echo "not ok - the message names the include: $out"; fail=1; }
fi

cp -R "$src" "$tmp/stray"
mkdir "$tmp/stray/extras"
printf '#include "core/setup_state.h"\n' >"$tmp/stray/extras/x.h"
bash "$here/check_floors.sh" "$tmp/stray" >/dev/null && { echo "not ok - a folder on no floor is refused"; fail=1; }
[ $fail -eq 0 ] && echo "ok - the floor check passes the tree and refuses upward includes"
exit $fail
