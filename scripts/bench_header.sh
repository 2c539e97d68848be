#!/usr/bin/env bash
# Times what including include/zel.hpp costs a C++ caller and writes the
# header section of docs/performance.md: an empty file including zel.hpp
# against one including just <windows.h> (lean) and <filesystem>, compiled
# in turns in one run.  Given another include directory (an older zel.hpp,
# say), times its header in the same turns, for comparison.  The first
# argument is the number of turns (default 15).  Beside the times, the
# compiler's instructions for each file (callgrind), which do not change
# with the load of a shared machine.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

turns=${1:-15}
other=${2:-}
ZEL_PACKAGES+=(valgrind)
zel_install_tools

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#include <zel.hpp>\n' >"$work/header.cpp"
printf '#include <windows.h>\n#include <filesystem>\n' >"$work/floor.cpp"
compile=(x86_64-w64-mingw32-g++-posix -std=c++17 -DWIN32_LEAN_AND_MEAN= -DNOMINMAX= -c -o /dev/null)
# One compile's wall time in seconds.
seconds() {
    local start end
    start=$(date +%s%N)
    "${compile[@]}" "$@"
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }'
}
for ((i = 0; i < turns; ++i)); do
    echo "header $(seconds -I "$ZEL_ROOT/include" "$work/header.cpp")"
    echo "floor $(seconds "$work/floor.cpp")"
    [[ -z $other ]] || echo "other $(seconds -I "$other" -I "$ZEL_ROOT/include" "$work/header.cpp")"
done >"$work/times"
# The median and the mean of one kind's times.
stats() {
    awk -v kind="$1" '$1 == kind { print $2 }' "$work/times" | sort -n |
        awk '{ t[NR] = $1; s += $1 } END { printf "%.3f %.3f\n", (t[int((NR + 1) / 2)] + t[int(NR / 2) + 1]) / 2, s / NR }'
}
read -r header_median header_mean < <(stats header)
read -r floor_median floor_mean < <(stats floor)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# The compiler proper's instructions for one file, preprocessed first.
instructions() {
    local source=${*: -1}
    "${compile[@]:0:4}" -E "${@:1:$#-1}" "$source" -o "$work/source.ii"
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$("${compile[0]}" -print-prog-name=cc1plus)" -quiet \
        -std=c++17 -fpreprocessed "$work/source.ii" -o /dev/null 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
header_instructions=$(instructions -I "$ZEL_ROOT/include" "$work/header.cpp")
floor_instructions=$(instructions "$work/floor.cpp")
millions() { awk -v n="$1" 'BEGIN { printf "%.0f M", n / 1e6 }'; }

revision=$(git -C "$ZEL_ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
git -C "$ZEL_ROOT" diff --quiet HEAD -- include 2>/dev/null || revision="$revision with uncommitted changes"
{
    cat <<DOC
## The cost of including zel.hpp

Written by \`scripts/bench_header.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC') from one run of $turns turns, the
header of revision $revision, with $("${compile[0]}" --version | head -n 1), on
$(nproc) logical processors (shared with other work while it ran).

### How to reproduce

\`\`\`sh
scripts/bench_header.sh [TURNS] [OTHER_INCLUDE_DIR]
\`\`\`

Each turn compiles an empty file including \`zel.hpp\` and one including
\`<windows.h>\` and \`<filesystem>\`, one after the other, with
\`${compile[*]}\` (and \`-I include\`); each figure is the wall time of one
compile. Given another include directory, its \`zel.hpp\` is compiled in the
same turns. The instructions are those of the compiler proper (\`cc1plus\`)
on the preprocessed file, counted once by callgrind: they do not depend on
what else the machine runs.

### Figures

| File | Median | Mean | Median against the floor | Mean against the floor | Instructions | Against the floor |
|---|---|---|---|---|---|---|
| \`#include <zel.hpp>\` | $header_median s | $header_mean s | $(ratio "$header_median" "$floor_median") | $(ratio "$header_mean" "$floor_mean") | $(millions "$header_instructions") | $(ratio "$header_instructions" "$floor_instructions") |
| \`<windows.h>\` and \`<filesystem>\` (the floor) | $floor_median s | $floor_mean s | 1.00 | 1.00 | $(millions "$floor_instructions") | 1.00 |
DOC
    if [[ -n $other ]]; then
        read -r other_median other_mean < <(stats other)
        other_instructions=$(instructions -I "$other" -I "$ZEL_ROOT/include" "$work/header.cpp")
        echo "| \`zel.hpp\` of \`$other\` | $other_median s | $other_mean s | $(ratio "$other_median" "$floor_median") | $(ratio "$other_mean" "$floor_mean") | $(millions "$other_instructions") | $(ratio "$other_instructions" "$floor_instructions") |"
    fi
    cat <<DOC

Goal: at most 1.2 times the floor. Most of what the header adds is the
standard types of its interface made whole where its inline calls are
defined: a \`std::optional\` of eight kinds, a \`std::unique_ptr\` with each of
seven deleters, \`std::vector\`, and the headers \`<vector>\`, \`<memory>\`,
\`<optional>\` and \`<array>\`; the bodies of its calls are the smaller part.
DOC
} | zel_write_performance_section header
echo "zel: wrote the header section of docs/performance.md" >&2
