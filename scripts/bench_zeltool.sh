#!/usr/bin/env bash
# Times zeltool's log reading on generated logs and writes the zeltool section
# of docs/performance.md: a large log of ordinary records read whole, as JSON
# and by --tail, and the pathological logs (a long run of NULs, a file without
# a line end, a record of a million lines), each with its peak memory.  Given
# the path of another zeltool.exe (an older build, say), times it the same way
# in the same run on the large log, for comparison.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

other=${1:-}
ZEL_PACKAGES+=(time)
zel_install_tools
zel_build --target zeltool
zel_wine_up

logs="$ZEL_BUILD/bench-logs"
mkdir -p "$logs"
utf16_log() { printf '\xFF\xFE'; iconv -f UTF-8 -t UTF-16LE; }

# 1.2 million records of the suite's shape, one in eight with two more lines.
if [ ! -s "$logs/big.log" ]; then
    awk 'BEGIN {
        split("INFO WARN ERROR DEBUG", severity, " "); split("svc web db auth", module, " ")
        for (i = 0; i < 1200000; ++i) {
            s = i % 86400
            printf "%02d/%02d/26 %02d:%02d:%02d %s [%s] Pid: %d - Thid: %d request %d handled in %d ms by worker %d for client 10.0.%d.%d\r\n",
                1 + int(i / 100000) % 12, 1 + int(i / 4000) % 28, int(s / 3600), int(s / 60) % 60, s % 60,
                severity[1 + i % 4], module[1 + i % 3], 1000 + i % 7, 2000 + i % 11, i, i % 997, i % 13, i % 256, i % 199
            if (i % 8 == 0)
                printf "  at step %d of the request, in its queue\r\n  the caller was told and went on\r\n", i % 5
        }
    }' | utf16_log >"$logs/big.log"
fi
# The pathological ones: the last 4 GiB of a log NULs (a sparse file), 64 MiB
# without a line end, and a record of a million lines.
if [ ! -s "$logs/zeros.log" ]; then
    printf '01/01/26 10:00:00 before the NULs\r\n' | utf16_log >"$logs/zeros.log"
    truncate -s +4G "$logs/zeros.log"
fi
if [ ! -s "$logs/no-line-end.log" ]; then
    head -c $((32 << 20)) /dev/zero | tr '\0' x | utf16_log >"$logs/no-line-end.log"
fi
if [ ! -s "$logs/million-lines.log" ]; then
    awk 'BEGIN { printf "01/01/26 10:00:00 a record of a million lines\r\n"
                 for (i = 0; i < 1000000; ++i) printf "  line %d of the same record\r\n", i }' |
        utf16_log >"$logs/million-lines.log"
fi

wine_run="$ZEL_BUILD/bin/wine-run"
windows_path() { echo "Z:${1//\//\\}"; }
# Each log under the name the library gives it in this session (app_1.log).
for file in big.log zeros.log no-line-end.log million-lines.log; do
    current=$("$wine_run" "$ZEL_BUILD/bin/zeltool.exe" log path "$(windows_path "$logs/$file")" | awk '$1 == "current" { print $2 }')
    current=${current##*\\}
    current=${current%$'\r'}
    [[ $current == "$file" || -e $logs/$current ]] || ln -f "$logs/$file" "$logs/$current"
done
tool="$ZEL_BUILD/bin/zeltool.exe"
# One run: seconds and peak resident memory in KiB; the output goes to a file.
run_once() { /usr/bin/time -f '%e %M' -o "$logs/time.txt" "$wine_run" "$@" >"$logs/out.txt" 2>/dev/null || true
             cat "$logs/time.txt"; }
# The median of the times and the highest peak of `repeat` runs.
measure() {
    local repeat=$1 i
    shift
    for ((i = 0; i < repeat; ++i)); do run_once "$@"; done |
        sort -n | awk '{ t[NR] = $1; if ($2 > m) m = $2 } END { printf "%s %.1f\n", t[int((NR + 1) / 2)], m / 1024 }'
}

declare -A median peak
cases=(
    "show|big.log|log show LOG"
    "json|big.log|log show LOG --json"
    "tail|big.log|log show LOG --tail 3"
    "version||--version"
    "zeros-tail|zeros.log|log show LOG --tail 1"
    "zeros-show|zeros.log|log show LOG"
    "no-line-end-tail|no-line-end.log|log show LOG --tail 1"
    "no-line-end-show|no-line-end.log|log show LOG"
    "million-tail|million-lines.log|log show LOG --tail 1"
    "million-show|million-lines.log|log show LOG"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r key file words <<<"$entry"
    repeat=5
    [[ $file == big.log || -z $file ]] || repeat=3
    read -ra argv <<<"$words"
    for i in "${!argv[@]}"; do
        [[ ${argv[i]} != LOG ]] || argv[i]=$(windows_path "$logs/$file")
    done
    read -r "median[$key]" "peak[$key]" < <(measure $repeat "$tool" "${argv[@]}")
    if [[ -n $other && ( $file == big.log || -z $file ) ]]; then
        read -r "median[other-$key]" "peak[other-$key]" < <(measure $repeat "$other" "${argv[@]}")
    fi
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (b > 0 ? "%.2f" : "-"), a / b }'; }
size_mb() { awk -v s="$(stat -c %s "$logs/$1")" 'BEGIN { printf "%.0f MB", s / 1e6 }'; }
records=1,200,000
revision=$(git -C "$ZEL_ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
git -C "$ZEL_ROOT" diff --quiet HEAD -- 2>/dev/null || revision="$revision with uncommitted changes"
{
    cat <<DOC
## zeltool's log reading

Written by \`scripts/bench_zeltool.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC') from one run, zeltool built from
revision $revision, on $(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n 1) ($(nproc) logical
processors, shared with other work while it ran) under $("$wine_run" --version).

### How to reproduce

\`\`\`sh
scripts/bench_zeltool.sh [OTHER_ZELTOOL_EXE]
\`\`\`

The script builds \`zeltool\`, generates the logs below in \`build/bench-logs/\`
(once), runs each command under Wine with its output to a file, and rewrites
this section. Each figure is the median wall time of 5 runs (3 for the
pathological logs) and the highest peak resident memory of the Wine process
(\`/usr/bin/time\`), which includes Wine's own; \`zeltool --version\` shows
that floor. Given another \`zeltool.exe\`, the script times it on the large log
in the same run, and the last columns compare.

### Figures

The large log: $(size_mb big.log), $records records of the suite's shape (one in
eight with two more lines).${other:+ The other build is \`${other#"$ZEL_ROOT"/}\`.}

DOC
    if [[ -n $other ]]; then
        echo "| Command | Time | Peak memory | Other build's time | Its peak | Time against it |"
        echo "|---|---|---|---|---|---|"
    else
        echo "| Command | Time | Peak memory |"
        echo "|---|---|---|"
    fi
    for key in show json tail version; do
        case $key in
        show) label='`log show`' ;; json) label='`log show --json`' ;; tail) label='`log show --tail 3`' ;;
        version) label='`--version` (the floor)' ;;
        esac
        line="| $label | ${median[$key]} s | ${peak[$key]} MiB |"
        if [[ -n $other ]]; then
            line+=" ${median[other-$key]} s | ${peak[other-$key]} MiB | $(ratio "${median[$key]}" "${median[other-$key]}") |"
        fi
        echo "$line"
    done
    cat <<DOC

\`--json\` takes $(ratio "${median[json]}" "${median[show]}") times as long as plain \`log show\` (goal: at most 1.5).

The pathological logs:

| Log | \`--tail 1\` | Its peak | Whole \`log show\` | Its peak |
|---|---|---|---|---|
| $(size_mb zeros.log), its last 4 GiB NULs | ${median[zeros-tail]} s | ${peak[zeros-tail]} MiB | ${median[zeros-show]} s | ${peak[zeros-show]} MiB |
| $(size_mb no-line-end.log) without a line end | ${median[no-line-end-tail]} s | ${peak[no-line-end-tail]} MiB | ${median[no-line-end-show]} s | ${peak[no-line-end-show]} MiB |
| $(size_mb million-lines.log), one record of a million lines | ${median[million-tail]} s | ${peak[million-tail]} MiB | ${median[million-show]} s | ${peak[million-show]} MiB |

Goal: peak memory under 32 MiB on every log.
DOC
} | zel_write_performance_section zeltool
echo "zel: wrote the zeltool section of docs/performance.md" >&2
