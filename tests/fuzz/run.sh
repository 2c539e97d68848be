#!/bin/sh
# Runs a fuzz target for a bounded time: the kept inputs first, then new
# ones.  What it finds worth keeping goes to the build tree's corpus; a
# crash or mismatch stops it, fails the test and is written to the build
# tree's artifacts, to be kept in the source corpus as regression-<what>.
#   run.sh PROGRAM KEPT_CORPUS WORK_DIRECTORY SECONDS
set -eu
program=$1 kept=$2 work=$3 seconds=$4
mkdir -p "$work/corpus" "$work/artifacts"
exec "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -len_control=200 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$kept" 2>&1
