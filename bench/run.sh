#!/bin/sh
# Runs each benchmark in Qel and, side by side, in Perl, Python and Lua (those that
# are installed), checks that all print the same answer, and prints the best of
# three wall-clock times for each. Build the optimised shell first:
#     cmake -S . -B build && cmake --build build -j
cd "$(dirname "$0")"
QEL=${QEL:-../build/bin/qelshell}
best() { # prints the best of three runs of "$@", in seconds
    b=""
    for _ in 1 2 3; do
        s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N)
        t=$(echo "$e - $s" | bc)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    done
    printf '%.3f' "$b"
}
for bench in ${*:-fib loop lists arith arrays control}; do
    expected=$("$QEL" "$bench.qel")
    line="$bench: qel $(best "$QEL" "$bench.qel")s"
    for lang in perl:pl python3:py lua5.4:lua; do
        cmd=${lang%%:*}; ext=${lang#*:}
        command -v "$cmd" >/dev/null 2>&1 || continue
        got=$("$cmd" "$bench.$ext")
        [ "$got" = "$expected" ] || echo "$bench: $cmd printed '$got', qel '$expected'" >&2
        line="$line, $cmd $(best "$cmd" "$bench.$ext")s"
    done
    echo "$line"
done
