#!/usr/bin/env bash
# zel_write_performance_section of scripts/setup.sh: a source rewrites its own
# section of the shared figures file and no other; a new one is appended.
#   performance_section_test.sh SOURCE_DIR
set -euo pipefail
source "$1/scripts/setup.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
file=$scratch/performance.md
failures=0
expect() { # expected-content
    [ "$(cat "$file")" = "$1" ] || { echo "FAILED: the file holds:"$'\n'"$(cat "$file")"$'\n'"expected:"$'\n'"$1"; failures=$((failures + 1)); }
}

printf '# Performance\n\nintro\n\n<!-- begin a -->\nold a\n<!-- end a -->\n\n<!-- begin b -->\nold b\nmore b\n<!-- end b -->\ntail\n' >"$file"
printf 'new b\n' | zel_write_performance_section b "$file"
expect $'# Performance\n\nintro\n\n<!-- begin a -->\nold a\n<!-- end a -->\n\n<!-- begin b -->\nnew b\n<!-- end b -->\ntail'

# A section the file does not hold yet goes at its end; the others stay.
printf 'c one\nc two\n' | zel_write_performance_section c "$file"
expect $'# Performance\n\nintro\n\n<!-- begin a -->\nold a\n<!-- end a -->\n\n<!-- begin b -->\nnew b\n<!-- end b -->\ntail\n\n<!-- begin c -->\nc one\nc two\n<!-- end c -->'

# A mark of another name inside the body is text, not a section.
printf 'a\n<!-- end b -->\n' | zel_write_performance_section a "$file"
printf 'b again\n' | zel_write_performance_section b "$file"
grep -c 'b again' "$file" | grep -qx 1 || { echo "FAILED: b written other than once"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "performance sections: every case passed"
exit $((failures != 0))
