#!/bin/sh
# Times glob over directories of 25,000, 50,000 and 100,000 files in Qel and, side
# by side, Perl and Python (those installed; Lua has no glob of its own), best of
# three runs each, and the cost per name. Time linear in the number of names shows
# as a steady cost per name. Build the optimised shell first:
#     cmake -S . -B build && cmake --build build -j
cd "$(dirname "$0")"
QEL=${QEL:-../build/bin/qelshell}
dir=$(mktemp -d /tmp/qel-glob-bench.XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT
export GLOB_DIR="$dir"
best() { # prints the best of three runs of "$@", in seconds
    b=""
    for _ in 1 2 3; do
        s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N)
        t=$(echo "$e - $s" | bc)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    done
    printf '%.3f' "$b"
}
have=0
for count in ${*:-25000 50000 100000}; do
    # Grow the one directory to the next size.
    seq -f "$dir/f%06g" $((have + 1)) "$count" | xargs touch
    have=$count
    expected=$("$QEL" globdir.qel)
    qel=$(best "$QEL" globdir.qel)
    line="$count files: qel ${qel}s ($(echo "scale=3; $qel * 1000000 / $count" | bc) us/name)"
    for lang in perl:pl python3:py; do
        cmd=${lang%%:*}; ext=${lang#*:}
        command -v "$cmd" >/dev/null 2>&1 || continue
        got=$("$cmd" "globdir.$ext")
        [ "$got" = "$expected" ] || echo "$count: $cmd printed '$got', qel '$expected'" >&2
        line="$line, $cmd $(best "$cmd" "globdir.$ext")s"
    done
    echo "$line"
done
