#!/bin/sh
# Checks that the shared library exports exactly the functions and data that the
# public header declares: every QEL_API name is defined and exported, nothing else is.
# Usage: exports.sh LIBRARY HEADER
set -e
library=$1
header=$2
declared=$(grep '^QEL_API' "$header" | sed -E 's/\(.*//; s/\[.*//; s/;.*//' |
           awk '{print $NF}' | tr -d '*' | sort -u)
exported=$(nm -D --defined-only "$library" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
missing=$(printf '%s\n' "$declared" | grep -vxF -f /dev/fd/3 3<<END || true
$exported
END
)
extra=$(printf '%s\n' "$exported" | grep -vxF -f /dev/fd/3 3<<END || true
$declared
END
)
[ -n "$missing" ] && printf 'declared in %s but not exported:\n%s\n' "$header" "$missing"
[ -n "$extra" ] && printf 'exported but not declared in %s:\n%s\n' "$header" "$extra"
[ -z "$missing$extra" ] && echo "$(printf '%s\n' "$declared" | wc -l) names, all exported, no others"
[ -z "$missing$extra" ]
