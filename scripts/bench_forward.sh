#!/usr/bin/env bash
# Times `zeltool log forward` over loopback and writes the forwarding section
# of docs/performance.md.  In one run: the rate at which 8 writer processes
# write one log, and the forwarder's rate (with its peak memory) over TCP and
# RELP into a real rsyslogd, on that log and on an existing 100,000-record log.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

ZEL_PACKAGES+=(time)
zel_install_tools
zel_build --target zeltool log_child
zel_wine_up

work="$ZEL_BUILD/bench-forward"
rm -rf "$work"
mkdir -p "$work"
wine_run="$ZEL_BUILD/bin/wine-run"
tool="$ZEL_BUILD/bin/zeltool.exe"
windows_path() { echo "Z:${1//\//\\}"; }
writers=8 per_writer=4000 existing=100000

# A port of 127.0.0.1 that nothing listens on.
free_port() {
    local port
    while port=$((20000 + RANDOM % 20000)); ss -Htan "sport = :$port" | grep -q .; do :; done
    echo "$port"
}
tcp_port=$(free_port)
relp_port=$(free_port)
cat >"$work/rsyslog.conf" <<CONF
global(workDirectory="$work" maxMessageSize="256k")
module(load="imtcp")
module(load="imrelp")
input(type="imtcp" address="127.0.0.1" port="$tcp_port")
input(type="imrelp" address="127.0.0.1" port="$relp_port")
template(name="count" type="string" string="%msg%\n")
action(type="omfile" file="$work/received.txt" template="count")
CONF
rsyslogd -n -f "$work/rsyslog.conf" -i "$work/rsyslog.pid" </dev/null >"$work/rsyslog.log" 2>&1 &
daemon=$!
trap 'kill $daemon 2>/dev/null || true; wait $daemon 2>/dev/null || true' EXIT
for _ in $(seq 100); do ss -Htln "sport = :$tcp_port" | grep -q . && break; sleep 0.1; done

# Seconds between two points, from date +%s.%N.
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }'; }

# The 8 writers at once, each a process of its own calling zel.dll.
log_name=$(windows_path "$work/eight.log")
start=$(date +%s.%N)
children=()
for ((w = 0; w < writers; ++w)); do
    "$wine_run" "$ZEL_BUILD/bin/log_child.exe" write "$log_name" "w$w" $per_writer 4000000000 &
    children+=($!)
done
wait "${children[@]}"
write_seconds=$(elapsed "$start" "$(date +%s.%N)")
write_rate=$(rate $((writers * per_writer)) "$write_seconds")

# The existing log: records of the suite's shape, one in eight of three lines.
current=$("$wine_run" "$tool" log path "$(windows_path "$work/existing.log")" | awk '$1 == "current" { print $2 }')
current=${current##*\\}
current=${current%$'\r'}
awk -v n=$existing 'BEGIN {
    split("INFO WARN ERROR DEBUG", severity, " ")
    for (i = 0; i < n; ++i) {
        s = i % 86400
        printf "01/02/26 %02d:%02d:%02d %s [svc] Pid: %d - Thid: %d request %d handled in %d ms for client 10.0.%d.%d\r\n",
            int(s / 3600), int(s / 60) % 60, s % 60, severity[1 + i % 4], 1000 + i % 7, 2000 + i % 11, i, i % 997, i % 256, i % 199
        if (i % 8 == 0)
            printf "  at step %d of the request\r\n  the caller was told\r\n", i % 5
    }
}' | { printf '\xFF\xFE'; iconv -f UTF-8 -t UTF-16LE; } >"$work/$current"

# The messages the collector has written down.
received() { if [ -f "$work/received.txt" ]; then wc -l <"$work/received.txt"; else echo 0; fi; }

# One forwarding of a whole log with --from-start --once: seconds, peak MiB,
# records received, or "-" when the protocol is not in this build.
forward_once() {
    local log=$1 url=$2 count=$3 before after
    before=$(received)
    start=$(date +%s.%N)
    if ! /usr/bin/time -f '%M' -o "$work/time.txt" "$wine_run" "$tool" log forward "$log" --to "$url" --from-start \
        --once >"$work/out.txt" 2>"$work/err.txt"; then
        echo "- - -"
        return
    fi
    # Until the collector has written them all down.
    for _ in $(seq 600); do
        after=$(received)
        ((after - before >= count)) && break
        sleep 0.05
    done
    echo "$(elapsed "$start" "$(date +%s.%N)") $(awk '{ printf "%.1f", $1 / 1024 }' "$work/time.txt") $((after - before))"
}

declare -A seconds peak got
for protocol in tcp relp; do
    port=$tcp_port
    [[ $protocol == tcp ]] || port=$relp_port
    for source in eight existing; do
        count=$((writers * per_writer))
        [[ $source == eight ]] || count=$existing
        runs=()
        for _ in 1 2 3; do runs+=("$(forward_once "$(windows_path "$work/$source.log")" "$protocol://127.0.0.1:$port" $count)"); done
        read -r "seconds[$protocol-$source]" "peak[$protocol-$source]" "got[$protocol-$source]" < <(
            printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p)
    done
done

revision=$(git -C "$ZEL_ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
git -C "$ZEL_ROOT" diff --quiet HEAD -- 2>/dev/null || revision="$revision with uncommitted changes"
{
    cat <<DOC
## Forwarding logs to a collector

Written by \`scripts/bench_forward.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC') from one run, zeltool built from
revision $revision, on $(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n 1) ($(nproc) logical
processors, shared with other work while it ran) under $("$wine_run" --version), into Debian's
rsyslogd $(rsyslogd -v | sed -n 's/^rsyslogd *\([0-9.]*\).*/\1/p') on 127.0.0.1 writing each message to a file.

### How to reproduce

\`\`\`sh
scripts/bench_forward.sh
\`\`\`

First $writers writer processes (\`log_child\`, each calling zel.dll) write $per_writer records each to one log
at once: that is the rate forwarding must keep up with. Then \`zeltool log forward LOG --to URL
--from-start --once\` sends that log, and an existing log of $existing records of the suite's shape
(one in eight of three lines), each 3 times; a time is the median, from the start of the forwarder
until the collector has written the last message down, Wine's start included. Peak memory is the
forwarder's Wine process's (\`/usr/bin/time\`), Wine's own included.

### Figures

$writers writers: $((writers * per_writer)) records in ${write_seconds} s, **${write_rate} records/s**.

| Protocol | Log | Records | Time | Rate | Against the writers | Peak memory |
|---|---|---|---|---|---|---|
DOC
    for protocol in tcp relp; do
        for source in eight existing; do
            key=$protocol-$source
            label="the $writers writers' log"
            [[ $source == eight ]] || label="an existing log of $existing"
            if [[ ${seconds[$key]} == - ]]; then
                echo "| ${protocol^^} | $label | - | not in this build | - | - | - |"
                continue
            fi
            r=$(rate "${got[$key]}" "${seconds[$key]}")
            echo "| ${protocol^^} | $label | ${got[$key]} | ${seconds[$key]} s | $r records/s | $(awk -v a="$r" -v b="$write_rate" 'BEGIN { printf "%.1fx", a / b }') | ${peak[$key]} MiB |"
        done
    done
    echo
    echo "The goal: each protocol at least 5x the writers' rate."
} | zel_write_performance_section forward
echo "docs/performance.md: forwarding section written" >&2
