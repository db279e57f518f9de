#!/usr/bin/env bash
# The floors of src/, bottom to top. A file may include headers of its own floor
# and of the floors below it, never of one above: control and knowledge both flow
# downward, so each floor can be read, built and tested with only what lies under
# it. resources/ (resource_ids.h, shared with the .rc files) counts as the ground.
#
#   usage: check_floors.sh [SRC_DIR]     (default: the src/ beside this script's tests/)
# Prints every include that points up and exits 1 when there is one.
set -euo pipefail
FLOORS=(platform core crypt dialogs decode installer archive ui startup)

src=${1:-$(cd "$(dirname "$0")/../../src" && pwd)}
declare -A level
for i in "${!FLOORS[@]}"; do level[${FLOORS[$i]}]=$i; done

status=0
while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  own=${rel%%/*}
  if [ -z "${level[$own]+x}" ]; then
    echo "$rel: the folder '$own' is on no floor (add it to FLOORS)"
    status=1
    continue
  fi
  while IFS=: read -r line target; do
    dir=${target%%/*}
    [ "$dir" = "$target" ] && continue            # resource_ids.h and other ground-level headers
    if [ -z "${level[$dir]+x}" ]; then
      echo "$rel:$line: includes \"$target\" from '$dir', which is on no floor"
      status=1
    elif [ "${level[$dir]}" -gt "${level[$own]}" ]; then
      echo "$rel:$line: includes \"$target\": $dir/ is above $own/"
      status=1
    fi
  done < <(awk 'match($0, /^[ \t]*#[ \t]*include[ \t]*"[^"]*"/) {
                  s = substr($0, RSTART, RLENGTH); sub(/^[^"]*"/, "", s); sub(/"$/, "", s)
                  print FNR ":" s }' "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
[ $status -eq 0 ] && echo "floors: every include of $(basename "$src")/ points down (${FLOORS[*]})"
exit $status
