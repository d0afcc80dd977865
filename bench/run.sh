#!/bin/sh
# Runs each benchmark in Qel and, side by side, in Perl, Python and Lua (those that
# are installed), checks that all print the same answer, and prints a table of the
# median of three whole-process runs for each, in seconds, with the ratios
# Qel/Perl, Qel/Python and Qel/Lua and the geometric mean of each ratio column.
# Build the optimised shell first:
#     cmake -S . -B build && cmake --build build -j8
# then run `bench/run.sh` (every benchmark) or `bench/run.sh fib gets` (some).
# QEL names another shell to time; QEL_BASE=/path/to/qelshell adds a column for a
# second one (e.g. a build of main) with its ratio, timed in the same run.
# Shells named relative to here must still be found after the cd.
case $QEL in ''|/*) ;; *) QEL=$PWD/$QEL ;; esac
case $QEL_BASE in ''|/*) ;; *) QEL_BASE=$PWD/$QEL_BASE ;; esac
cd "$(dirname "$0")" || exit 1
QEL=${QEL:-../build/bin/qelshell}
[ -x "$QEL" ] || { echo "no Qel shell at $QEL: build it first" >&2; exit 1; }
BENCHES="fib loop arith strings gets words regexp arrays sort control script value-short value-large"
# Each language as COMMAND:EXTENSION; "base" stands for QEL_BASE.
LANGS="qel:qel perl:pl python3:py lua5.4:lua"
NAMES="qel perl python lua"
if [ -n "$QEL_BASE" ]; then
    [ -x "$QEL_BASE" ] || { echo "no Qel shell at $QEL_BASE" >&2; exit 1; }
    LANGS="$LANGS base:qel"; NAMES="$NAMES base"
fi

work=$(mktemp -d /tmp/qel-bench.XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT INT TERM

# The text the line programs read: lines of made-up words, every fourth ending in
# a name=number pair, from a fixed pseudo-random sequence so every run reads the
# same bytes. words.txt is 250,000 lines; lines.txt is four copies of it.
make_text() {
    awk -v lines="$1" 'BEGIN {
        split("ka lo mi nu pe ra si to va ze bo di fu gi ho ju", syl, " ")
        x = 20270102
        for (line = 1; line <= lines; line++) {
            x = (x * 16807) % 2147483647
            n = 6 + x % 5
            for (w = 1; w <= n; w++) {
                x = (x * 16807) % 2147483647
                r = int((x % 1000) * (x % 1000) / 1000)
                word = syl[1 + r % 16] syl[1 + int(r / 16) % 16]
                if (r % 3 == 0) word = word syl[1 + int(r / 7) % 16]
                text = (w == 1) ? word : text " " word
            }
            if (line % 4 == 0) {
                x = (x * 16807) % 2147483647
                text = text " " syl[1 + x % 16] "=" (x % 1000)
            }
            print text
        }
    }'
}
make_text 250000 >"$work/words.txt"
cat "$work/words.txt" "$work/words.txt" "$work/words.txt" "$work/words.txt" >"$work/lines.txt"

# The program a benchmark runs (value-short runs value.*) and its arguments.
program() { echo "${1%%-*}"; }
arguments() {
    case $1 in
        gets|regexp) echo "$work/lines.txt" ;;
        words) echo "$work/words.txt" ;;
        *-*) echo "${1#*-}" ;;
    esac
}

# Prints the median of three whole-process runs of "$@", in seconds.
median() {
    for _ in 1 2 3; do
        s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N)
        echo "$e - $s" | bc
    done | sort -n | sed -n 2p
}

# One line per benchmark into $work/times: its name, then a time for each
# language, or "-" where the language is not installed or printed another answer.
status=0
for bench in ${*:-$BENCHES}; do
    prog=$(program "$bench")
    args=$(arguments "$bench")
    [ -f "$prog.qel" ] || { echo "no benchmark $bench" >&2; status=1; continue; }
    expected=$("$QEL" "$prog.qel" $args 2>&1)
    line=$bench
    for lang in $LANGS; do
        cmd=${lang%%:*}; ext=${lang#*:}
        case $cmd in qel) cmd=$QEL ;; base) cmd=$QEL_BASE ;; esac
        if ! command -v "$cmd" >/dev/null 2>&1; then line="$line -"; continue; fi
        got=$("$cmd" "$prog.$ext" $args 2>&1)
        if [ "$got" != "$expected" ]; then
            echo "$bench: $cmd printed '$got', qel '$expected'" >&2
            line="$line -"; status=1; continue
        fi
        line="$line $(median "$cmd" "$prog.$ext" $args)"
    done
    echo "$line" >>"$work/times"
done

[ -f "$work/times" ] && awk -v names="$NAMES" '
    function cell(t) { return t == "-" ? "-" : sprintf("%.3f", t) }
    function ratio(i) {
        if ($2 == "-" || $i == "-" || $i == 0) return "-"
        logs[i] += log($2 / $i); count[i]++
        return sprintf("%.2f", $2 / $i)
    }
    BEGIN {
        columns = split(names, name, " ") + 1
        printf "%-12s", "program"
        for (i = 2; i <= columns; i++) printf " %7s", name[i - 1]
        for (i = 3; i <= columns; i++) printf " %11s", "qel/" name[i - 1]
        printf "\n"
    }
    {
        for (i = 2; i <= columns; i++) seconds[$1, i] = $i
        printf "%-12s", $1
        for (i = 2; i <= columns; i++) printf " %7s", cell($i)
        for (i = 3; i <= columns; i++) printf " %11s", ratio(i)
        printf "\n"
    }
    END {
        printf "%-12s", "geo. mean"
        for (i = 2; i <= columns; i++) printf " %7s", ""
        for (i = 3; i <= columns; i++) printf " %11s", count[i] ? sprintf("%.2f", exp(logs[i] / count[i])) : "-"
        printf "\n"
        # How much more looking at the large value costs than at the short one.
        if (("value-large", 2) in seconds && ("value-short", 2) in seconds) {
            printf "%-12s", "large/short"
            for (i = 2; i <= columns; i++) {
                large = seconds["value-large", i]; short = seconds["value-short", i]
                printf " %7s", large == "-" || short == "-" || short == 0 ? "-" : sprintf("%.2f", large / short)
            }
            printf "\n"
        }
    }' "$work/times"
exit $status
