#!/usr/bin/env bash
# The floors of src/ and of packer/, bottom to top. A file may include headers of
# its own floor and of the floors below it, never of one above: control and
# knowledge both flow downward, so each floor can be read, built and tested with
# only what lies under it.
#
# src/: a floor is a folder (src/<floor>/...), and its files include one another
# as "<floor>/name.h". resources/ (resource_ids.h, shared with the .rc files)
# counts as the ground.
# packer/: a floor is a folder (packer/<floor>/..., sub-folders included), and its
# files include one another as "packer/<floor>/name.h". All of src/ lies below
# the packer's lowest floor; main.cpp, the program, stands alone in packer/ above
# them all, and no other file may stand there.
#
#   usage: check_floors.sh [ROOT]     (default: the tree this script belongs to)
# Prints every include that points up and exits 1 when there is one.
set -euo pipefail
SRC_FLOORS=(platform core crypt dialogs decode installer archive ui startup)
PACKER_FLOORS=(base text zip pe read build cli)
PACKER_TOP=main.cpp

root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
status=0

# includes FILE: "LINE:TARGET" for each #include "..." of the file.
includes() {
  awk 'match($0, /^[ \t]*#[ \t]*include[ \t]*"[^"]*"/) {
         s = substr($0, RSTART, RLENGTH); sub(/^[^"]*"/, "", s); sub(/"$/, "", s)
         print FNR ":" s }' "$1"
}

# check_src: a target "dir/name.h" names its floor by its first segment.
check_src() {
  local src=$root/src file rel own dir line target
  declare -A level
  for i in "${!SRC_FLOORS[@]}"; do level[${SRC_FLOORS[$i]}]=$i; done
  while IFS= read -r -d '' file; do
    rel=src/${file#"$src"/}
    own=${rel#src/}; own=${own%%/*}
    if [ -z "${level[$own]+x}" ]; then
      echo "$rel: the folder '$own' is on no floor (add it to SRC_FLOORS)"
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
    done < <(includes "$file")
  done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
}

# check_packer: a target "packer/dir/name.h" names its floor by its second
# segment; any other target is of src/ or generated, and lies below.
check_packer() {
  local packer=$root/packer file rel inner own dir line target top=${#PACKER_FLOORS[@]}
  declare -A level
  for i in "${!PACKER_FLOORS[@]}"; do level[${PACKER_FLOORS[$i]}]=$i; done
  while IFS= read -r -d '' file; do
    inner=${file#"$packer"/}
    rel=packer/$inner
    if [ "$inner" = "$PACKER_TOP" ]; then
      own=$top
    elif [ "${inner%%/*}" = "$inner" ]; then
      echo "$rel: stands directly in packer/, where only $PACKER_TOP may (move it to its floor)"
      status=1
      continue
    elif [ -z "${level[${inner%%/*}]+x}" ]; then
      echo "$rel: the folder '${inner%%/*}' is on no floor (add it to PACKER_FLOORS)"
      status=1
      continue
    else
      own=${level[${inner%%/*}]}
    fi
    while IFS=: read -r line target; do
      [ "${target#packer/}" = "$target" ] && continue  # src/ and generated headers: below every floor
      dir=${target#packer/}; dir=${dir%%/*}
      if [ -z "${level[$dir]+x}" ]; then
        echo "$rel:$line: includes \"$target\", which is on no floor of packer/"
        status=1
      elif [ "${level[$dir]}" -gt "$own" ]; then
        echo "$rel:$line: includes \"$target\": packer/$dir/ is above $(dirname "$rel")/"
        status=1
      fi
    done < <(includes "$file")
  done < <(find "$packer" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
}

check_src
check_packer
[ $status -eq 0 ] && echo "floors: every include points down (src/: ${SRC_FLOORS[*]}; packer/: ${PACKER_FLOORS[*]}, then $PACKER_TOP)"
exit $status
