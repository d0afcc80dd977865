#!/bin/sh
# Installs the build into a fresh prefix and checks it as a host's developer
# meets it: the layout, the example hosts and extension built against the
# installed tree once with pkg-config and once with find_package, run as separate
# programs, and the script library still found after the prefix has been moved.
#
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR LIBDIR CC CXX "SANITIZER FLAGS"
set -eu
cmake=$1 build=$2 source=$3 libdir=$4 cc=$5 cxx=$6 sanitize=$7
examples=$source/examples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
work=$(cd "$work" && pwd -P)
prefix=$work/qel
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# expect NAME EXPECTED COMMAND...: the command succeeds and prints EXPECTED, and
# nothing on standard error.
expect() {
    name=$1 expected=$2
    shift 2
    if ! actual=$("$@" 2>"$work/stderr") || [ -s "$work/stderr" ]; then
        fail "$name failed:"; cat "$work/stderr" >&2
    elif [ "$actual" != "$expected" ]; then
        fail "$name printed [$actual], expected [$expected]"
    fi
}

# expect_error NAME PATTERN COMMAND...: the command exits with status 1, its
# standard error holds every line of PATTERN (fixed strings) and no sanitizer
# report (a leak found at exit keeps the program's own status).
expect_error() {
    name=$1 pattern=$2
    shift 2
    status=0
    "$@" >/dev/null 2>"$work/stderr" || status=$?
    if [ "$status" -ne 1 ] || grep -q Sanitizer "$work/stderr"; then
        fail "$name exited with status $status:"; cat "$work/stderr" >&2
    fi
    printf '%s\n' "$pattern" | while IFS= read -r line; do
        grep -qF -- "$line" "$work/stderr" || echo "$line"
    done >"$work/missing"
    if [ -s "$work/missing" ]; then
        fail "$name: standard error lacks:"; cat "$work/missing" >&2
    fi
}

# The hosts run in this environment alone: no QEL_LIBRARY points them anywhere.
unset QEL_LIBRARY

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

# ---- Layout -------------------------------------------------------------------
for file in bin/qelshell "$libdir/libqelcore.so.7.6" include/qel.h \
        "$libdir/qel7.6/init.qel" "$libdir/pkgconfig/qelcore.pc" \
        "$libdir/cmake/Qel/QelConfig.cmake" "$libdir/cmake/Qel/QelConfigVersion.cmake"; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ -n "$(find "$prefix" -path '*/man1/qelshell.1')" ] || fail "the manual page is not installed"
[ "$(readlink "$prefix/$libdir/libqelcore.so.7")" = libqelcore.so.7.6 ] ||
    fail "libqelcore.so.7 does not link to libqelcore.so.7.6"
[ "$(readlink "$prefix/$libdir/libqelcore.so")" = libqelcore.so.7 ] ||
    fail "libqelcore.so does not link to libqelcore.so.7"
readelf -d "$prefix/$libdir/libqelcore.so.7.6" | grep -q 'SONAME.*\[libqelcore\.so\.7\]' ||
    fail "the soname is not libqelcore.so.7"

# ---- Building against the installed tree ----------------------------------------
warnings="-Wall -Wextra -pedantic -Werror"
mkdir "$work/pc"
PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
export PKG_CONFIG_PATH
qel_flags=$(pkg-config --cflags --libs qelcore)
rpath=-Wl,-rpath,$(pkg-config --variable=libdir qelcore)
# shellcheck disable=SC2086 # the flags are lists of words
"$cc" -std=c11 $warnings $sanitize "$examples/host.c" $qel_flags "$rpath" -o "$work/pc/host" &&
    "$cxx" -std=c++17 $warnings $sanitize "$examples/host.cpp" $qel_flags "$rpath" \
        -o "$work/pc/host_cpp" &&
    "$cc" -std=c11 $warnings $sanitize -shared -fPIC "$examples/extension.c" $qel_flags \
        -o "$work/pc/libgreet.so" ||
    fail "building with pkg-config"

"$cmake" -S "$examples" -B "$work/cm" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_FLAGS="$warnings $sanitize" -DCMAKE_CXX_FLAGS="$warnings $sanitize" \
    >"$work/cm.log" 2>&1 &&
    "$cmake" --build "$work/cm" -j2 >>"$work/cm.log" 2>&1 ||
    { fail "building with find_package:"; cat "$work/cm.log" >&2; }

# ---- Running the hosts -------------------------------------------------------------
cat >"$work/broken.qel" <<'SCRIPT'
bump 1
bump one
SCRIPT
cat >"$work/library.qel" <<'SCRIPT'
list $qel_library [info procs unknown]
SCRIPT

for build_kind in pc cm; do
    for host in host host_cpp; do
        program=$work/$build_kind/$host
        label="$host ($build_kind)"
        expect "$label" "31
the host's counter is 31" "$program" "$examples/counter.qel"
        expect "$label library" "$prefix/$libdir/qel7.6 unknown
the host's counter is 0" "$program" "$work/library.qel"
        expect_error "$label error" "expected integer but got \"one\"
    while executing
\"bump one\"
    (file \"$work/broken.qel\" line 2)" "$program" "$work/broken.qel"
        cat >"$work/load.qel" <<SCRIPT
load $work/$build_kind/libgreet.so
set trusted [list [greet you] [info commands greet_user]]
interp create -safe safe
load $work/$build_kind/libgreet.so Greet safe
set result [list \$trusted [safe eval {greet me}] [safe eval {info commands greet_user}]]
interp delete safe
set result
SCRIPT
        expect "$label extension" "{{hello, you} greet_user} {hello, me} {}
the host's counter is 0" "$program" "$work/load.qel"
    done
done

expect "installed shell" "$prefix/$libdir/qel7.6" \
    sh -c 'echo "puts \$qel_library" | "$1"' sh "$prefix/bin/qelshell"

# ---- A moved installation ------------------------------------------------------------
moved=$work/elsewhere/qel
mkdir "$work/elsewhere"
mv "$prefix" "$moved"
expect "moved shell" "$moved/$libdir/qel7.6" \
    sh -c 'echo "puts \$qel_library" | "$1"' sh "$moved/bin/qelshell"
for host in host host_cpp; do
    expect "moved $host" "$moved/$libdir/qel7.6 unknown
the host's counter is 0" env LD_LIBRARY_PATH="$moved/$libdir" "$work/pc/$host" "$work/library.qel"
done

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "installed tree, pkg-config and CMake builds, moved prefix: all good"
