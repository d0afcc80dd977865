#!/bin/sh
# Builds the fuzz targets (clang, in build-fuzz/) and runs each for SECONDS on its
# corpus; fails when any target finds a crash, a leak or a broken property.
#   tests/fuzz/run.sh SECONDS [TARGET...]   run the targets (all by default)
#   tests/fuzz/run.sh --seed                remake tests/fuzz/corpus from the tests
# QEL_FUZZ_JOBS targets run at once (default 4); QEL_FUZZ_FLAGS adds libFuzzer
# options (such as "-fork=1 -ignore_crashes=1" to go on past a finding). New inputs go to
# build-fuzz/corpus/TARGET, findings to build-fuzz/artifacts, logs to build-fuzz/logs.
set -e
cd "$(dirname "$0")/../.."
build=build-fuzz
jobs=${QEL_FUZZ_JOBS:-4}

CC=clang CXX=clang++ cmake -S . -B "$build" -DQEL_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j8 >/dev/null
all=$(cd "$build/fuzz" && ls -- *_fuzz | sed 's/_fuzz$//')

if [ "$1" = "--seed" ]; then
    raw=$build/seeds
    rm -rf "$raw" && python3 tests/fuzz/seeds.py "$raw"
    for target in $all; do
        mkdir -p "tests/fuzz/corpus/$target"
        "$build/fuzz/${target}_fuzz" -merge=1 -max_len=4096 -timeout=10 -artifact_prefix="$raw/" \
            "tests/fuzz/corpus/$target" "$raw/$target" >"$build/merge-$target.log" 2>&1
        echo "$target: $(ls "tests/fuzz/corpus/$target" | wc -l) seeds"
    done
    exit 0
fi

seconds=${1:?usage: tests/fuzz/run.sh SECONDS [TARGET...] | --seed}
shift
targets=${*:-$all}
mkdir -p "$build/artifacts" "$build/logs"
rm -f "$build/logs/"*.failed

for target in $targets; do echo "$target"; done | xargs -P "$jobs" -I{} sh -c '
    build=$1 target=$2 seconds=$3
    mkdir -p "$build/corpus/$target"
    if "$build/fuzz/${target}_fuzz" $QEL_FUZZ_FLAGS -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$build/corpus/$target" "tests/fuzz/corpus/$target" >"$build/logs/$target.log" 2>&1
    then
        echo "$target: $(grep -aE "^#[0-9]+.*(DONE|cov:)" "$build/logs/$target.log" | tail -1)"
    else
        touch "$build/logs/$target.failed"
        echo "$target: FAILED (see $build/logs/$target.log)"
    fi' sh "$build" {} "$seconds"

failed=$(cd "$build/logs" && ls -- *.failed 2>/dev/null | sed 's/\.failed$//')
if [ -n "$failed" ]; then
    for target in $failed; do
        echo "==== $target"
        grep -aA30 -E "ERROR:|runtime error|SUMMARY" "$build/logs/$target.log" | head -60
    done
    exit 1
fi
