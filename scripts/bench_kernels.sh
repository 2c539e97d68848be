#!/usr/bin/env bash
# Builds the native benchmark of the text kernels (bench/native, a part of
# the native project native/) for this machine in build/native-bench, on the
# Google Benchmark source that scripts/bench.sh fetches and on the simdutf
# amalgamation in ../shared/third_party/simdutf when there is
# one (ZEL_SIMDUTF_DIR names another; without one the comparison is left
# out), runs it and writes its section of docs/performance.md: GB/s per row
# and tier, with the ratios to simdutf's AVX2 kernel and to its best.
# Arguments go to the benchmark (Google Benchmark's flags, e.g.
# --benchmark_filter=utf16_to_utf8).
set -euo pipefail
source "$(dirname "$0")/setup.sh"

ZEL_PACKAGES+=(dpkg-dev)
zel_install_tools
zel_benchmark_source
native="$ZEL_BUILD/native-bench"
simdutf=${ZEL_SIMDUTF_DIR:-$ZEL_ROOT/../shared/third_party/simdutf}
# With the machine's c++ (GCC, as the cross build's), not the fuzz targets' clang.
cmake -S "$ZEL_ROOT/native" -B "$native" -G Ninja -DCMAKE_CXX_COMPILER=c++ \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DZEL_BENCHMARK_SOURCE="$ZEL_BENCHMARK_SOURCE" -DZEL_SIMDUTF_DIR="$simdutf" >/dev/null
cmake --build "$native" --target text_kernels_bench

table="$native/kernels-table.md"
rm -f "$table"
"$native/bench/text_kernels_bench" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
    --zel_table="$table" "$@"

revision=$(git -C "$ZEL_ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
git -C "$ZEL_ROOT" diff --quiet HEAD -- 2>/dev/null || revision="$revision with uncommitted changes"
missing=""
for flag in avx512bw avx512vl avx512_vbmi2; do grep -qw "$flag" /proc/cpuinfo || missing="$missing $flag"; done
avx512=${missing:+no (missing:$missing)}
if [ -f "$simdutf/simdutf.h" ]; then
    compared="the simdutf amalgamation of \`$simdutf\` ($(sed -n 's/^#define SIMDUTF_VERSION "\(.*\)"/\1/p' "$simdutf/simdutf.h")),
built into the same program with the same compiler and flags"
else
    compared="nothing: no simdutf amalgamation was given to the build"
fi
zel_write_performance_section kernels <<DOC
## The text kernels natively, by tier, against simdutf

Written by \`scripts/bench_kernels.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC') from one run of
\`text_kernels_bench\` (\`bench/native\`, in the native project), built from
revision $revision, compared with $compared.

$(cat "$table")

Each cell is GB/s of input, the median of 10 repetitions, the outputs allocated
beforehand; "1 KiB" means 64 different texts in turn, each at its own alignment
(the texts of zelbench's text figures, \`bench/text_inputs.h\`). In brackets, the
tier's speed divided by that of simdutf's AVX2 kernel and by that of its best
kernel on this processor (above 1: faster). A tier the processor lacks has no
column. The conversions take the text's length (and, from UTF-8, the library's
measure, which has its own row); the measure and the count read the text to its
terminator, where simdutf is given the length; simdutf's measure is \`strlen\`
and \`utf16_length_from_utf8\`, its sizing pass \`utf8_length_from_utf16le\`. The
machine may be shared with other work: read the figures as ratios within the run.

The library itself takes the AVX2 tier at most (\`kernels()\`,
\`src/text/kernels.cpp\`): the AVX-512 kernels are built, and tested wherever the
processor has them, but are not chosen until they have run on a processor that
has them.

| | |
|---|---|
| Processor | $(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n 1), $(nproc) logical processors for this process; AVX2: $(grep -qw avx2 /proc/cpuinfo && echo yes || echo no), AVX-512 BW, VL and VBMI2: ${avx512:-yes} |
| System | $(. /etc/os-release && echo "$PRETTY_NAME"), Linux $(uname -r) |
| Compiler | $(c++ --version | head -n 1), \`-O2\`, each kernel file with its tier's flags (\`cmake/layers.cmake\`) |

\`\`\`sh
scripts/bench_kernels.sh
\`\`\`
DOC
