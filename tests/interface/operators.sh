#!/bin/sh
# Checks that the shared library binds new and delete to its own, local operators:
# it defines them, does not export them and does not import anyone else's, so its
# allocations follow the library's rule and a host's operator new stays the host's.
# Usage: operators.sh LIBRARY
set -e
library=$1
status=0
for name in _Znwm _Znam _ZdlPv _ZdaPv _ZdlPvm; do
    if ! nm "$library" | grep -q " t $name\$"; then
        echo "$name is not defined locally"; status=1
    fi
    if nm -D "$library" | grep -q " $name\$"; then
        echo "$name is imported or exported"; status=1
    fi
done
[ $status = 0 ] && echo "new and delete bind inside the library"
exit $status
