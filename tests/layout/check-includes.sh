#!/usr/bin/env bash
# Checks that every source file includes only what its folder may include, as
# the table "Layout of the source" in docs/testing.md gives it: a row for each
# folder, the folders it may include in the second column, each row allowed
# only rows above it, so that no folder includes one above it and no two
# include each other. A file belongs to the row of the longest folder that
# holds it (platform/host/ before platform/), and so does an included file.
#   check-includes.sh <source tree>
set -euo pipefail
top=$1
table="$top/docs/testing.md"

# The rows, in order: "folder|may include ..." per line.
rows=$(awk '
  /^## Layout of the source/ { inside = 1; next }
  inside && /^## / { inside = 0 }
  inside && /^\| `[^`]+\/` \|/ {
    split($0, cells, "|")
    folder = cells[2]; gsub(/[ `]/, "", folder)
    allowed = cells[3]; gsub(/`/, "", allowed); gsub(/,/, " ", allowed)
    print folder "|" allowed
  }' "$table")
[ -n "$rows" ] || { echo "no layout table in $table"; exit 1; }

declare -A allowedOf position
order=()
while IFS='|' read -r folder allowed; do
  position[$folder]=${#order[@]}
  order+=("$folder")
  allowedOf[$folder]=$allowed
done <<<"$rows"

status=0
# Each row may name only rows above it.
for folder in "${order[@]}"; do
  for other in ${allowedOf[$folder]}; do
    if [ -z "${position[$other]+x}" ]; then
      echo "$table: $folder may include $other, which has no row"; status=1
    elif [ "${position[$other]}" -ge "${position[$folder]}" ]; then
      echo "$table: $folder may include $other, which stands below it"; status=1
    fi
  done
done

rowOf() {
  local path=$1 best=""
  for folder in "${order[@]}"; do
    case "$path" in
      "$folder"*) [ ${#folder} -gt ${#best} ] && best=$folder ;;
    esac
  done
  printf '%s' "$best"
}

cd "$top"
while IFS= read -r file; do
  from=$(rowOf "$file")
  if [ -z "$from" ]; then
    echo "$file: its folder has no row in the layout table"; status=1; continue
  fi
  while IFS= read -r included; do
    to=$(rowOf "$included")
    [ -z "$to" ] || [ "$to" = "$from" ] && continue
    case " ${allowedOf[$from]} " in
      *" $to "*) ;;
      *) echo "$file includes $included: $from may not include $to"; status=1 ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find base driver textutil profiles frontend platform programs tools tests \
           -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.S' \) | sort)
[ "$status" = 0 ] && echo "every include follows the layout of the source"
exit "$status"
