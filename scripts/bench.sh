#!/usr/bin/env bash
# Installs what is missing (the packages of the other commands, dpkg-dev to
# unpack source packages, and the source of Google Benchmark), builds
# zelbench, runs it under Wine and writes its section of docs/performance.md:
# the table of figures, the machine, and how to reproduce them.  Arguments go to zelbench
# (Google Benchmark's flags, e.g. --benchmark_repetitions=20); a run with a
# --benchmark_filter leaves the figures it skips "not measured".
set -euo pipefail
source "$(dirname "$0")/setup.sh"

ZEL_PACKAGES+=(dpkg-dev)
zel_install_tools
zel_benchmark_source
cmake -S "$ZEL_ROOT" -B "$ZEL_BUILD" -G Ninja -DZEL_BENCHMARK_SOURCE="$ZEL_BENCHMARK_SOURCE" >/dev/null
zel_build --target zelbench
zel_wine_up

table="$ZEL_BUILD/performance-table.md"
rm -f "$table"
"$ZEL_BUILD/bin/wine-run" "$ZEL_BUILD/bin/zelbench.exe" --zel_table="$table" "$@"

revision=$(git -C "$ZEL_ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
git -C "$ZEL_ROOT" diff --quiet HEAD -- 2>/dev/null || revision="$revision with uncommitted changes"
benchmark_version=$(sed -n 's/^project *(benchmark VERSION \([0-9.]*\).*/\1/p' "$ZEL_BENCHMARK_SOURCE/CMakeLists.txt")
mkdir -p "$ZEL_ROOT/docs"
{
    cat <<DOC
## The library's hot paths, by zelbench

Written by \`scripts/bench.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC') from one run of \`zelbench\`, built
from revision $revision.

### How to reproduce

\`\`\`sh
scripts/bench.sh
\`\`\`

On a fresh Debian 12 machine as root, the command installs what is missing (the
packages of the other commands, \`dpkg-dev\`, and the source of Google Benchmark
by \`apt-get source benchmark\`, adding source entries beside the machine's
package entries when it has none), builds \`zelbench\` into \`build/\`, runs it
under Wine in the build tree's prefix and rewrites this section. Arguments go to
\`zelbench\`, which takes Google Benchmark's flags.

### The machine

| | |
|---|---|
| Processor | $(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n 1), $(nproc) logical processors for this process |
| Memory | $(free -h | awk '/^Mem:/ { print $2 }') |
| System | $(. /etc/os-release && echo "$PRETTY_NAME"), Linux $(uname -r) |
| Wine | $("$ZEL_BUILD/bin/wine-run" --version) |
| Compiler | \`x86_64-w64-mingw32-g++-posix\`, GCC $(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix), \`-O2\` |
| Google Benchmark | $benchmark_version, from Debian's source package |

### How the figures are measured

Each figure is the time of the library's operation (the subject) against a
baseline that does the same work bare, both measured in the same run. A round
times a batch of baseline operations and a batch of subject operations, the
order swapped every round, each batch long enough for the clock (100 µs of
baseline at least); a repetition runs rounds for at least 0.2 s, and its ratio
is its subject time over its baseline time. The table gives the median of
that ratio over the repetitions and its range, lowest to highest; a speed-up
is the inverse of the ratio. The machine is shared, so absolute times drift
from run to run while the ratios hold; the times per operation are the medians
of this run.

- The program calls \`zel.dll\` through its import library, as callers do.
- The registry is a scratch key of the program's own: the process's
  \`HKEY_CURRENT_USER\` is redirected to \`HKEY_CURRENT_USER\\Software\\ZelBench\`
  for the run, which holds the installation's environment values and the
  integers read; the key is removed afterwards. The path and environment
  figures run on an initialised library (\`ZELInit\` first), so every slot is
  filled.
- Small texts are taken many in turn, each starting at one of several offsets
  from a 16-byte boundary, so that neither a branch predictor nor one alignment
  favours a side. Mixed text is words of several scripts (Latin with accents, Greek,
  Cyrillic, Japanese, symbols and characters of four bytes in UTF-8); ANSI text
  is in code page 1252. Sizes are of the input in bytes (1 KiB of UTF-16 is 512
  units).
- A figure that names what bounds it also times that work alone in the same
  rounds; the notes below the table give it where a figure misses its goal.

### Figures

DOC
    cat "$table"
} | zel_write_performance_section zelbench
echo "zel: wrote the zelbench section of docs/performance.md" >&2
