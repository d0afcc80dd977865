#!/bin/sh
# Checks the folders' layering from the library's own objects and sources: core/
# uses no other folder, and the calls and includes between folders form no cycle
# (so no two folders depend on each other). Prints the dependencies it found.
# Usage: layers.sh SOURCE_DIR OBJECT...
set -e
export LC_ALL=C
source=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Calls: a symbol one folder's object uses and another folder's object defines.
for object in "$@"; do
    folder=$(echo "$object" | sed -E 's#.*/qelobjects\.dir/([a-z]+)/.*#\1#')
    nm --defined-only "$object" | awk -v f="$folder" '$2 ~ /^[TDBR]$/ {print $3, f}'
done | sort -k1,1 -u > "$work/defined"
for object in "$@"; do
    folder=$(echo "$object" | sed -E 's#.*/qelobjects\.dir/([a-z]+)/.*#\1#')
    nm -u "$object" | awk -v f="$folder" '{print $NF, f}'
done | sort -u > "$work/used"
if [ ! -s "$work/defined" ] || [ ! -s "$work/used" ]; then
    echo "no symbols read from the objects"; exit 1
fi
join "$work/used" "$work/defined" | awk '$2 != $3 {print $2, $3}' > "$work/edges"

# Includes: a source of one folder including a header of another.
folders=$(for object in "$@"; do
    echo "$object" | sed -E 's#.*/qelobjects\.dir/([a-z]+)/.*#\1#'
done | sort -u)
for folder in $folders; do
    grep -ho '^#include "[a-z]*/' "$source/$folder"/*.cpp "$source/$folder"/*.h 2>/dev/null |
        sed -E 's#.*"([a-z]+)/#\1#' | awk -v f="$folder" '$1 != f {print f, $1}'
done >> "$work/edges"
sort -u "$work/edges" -o "$work/edges"

for folder in $folders; do
    printf '%s: %s\n' "$folder" "$(awk -v f="$folder" '$1 == f {printf "%s ", $2}' "$work/edges")"
done
status=0
if grep -q '^core ' "$work/edges"; then
    echo "core/ uses folders above it"; status=1
fi
if ! tsort "$work/edges" > /dev/null 2> "$work/loops"; then
    echo "the folders depend on each other in a cycle:"; cat "$work/loops"; status=1
fi
exit $status
