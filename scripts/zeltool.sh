#!/usr/bin/env bash
# Runs "zeltool ARGS" under Wine in the demo's prefix (build/demo-prefix, which
# scripts/demo.sh prepares), building what is missing first.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

zel_demo_up
zel_zeltool "$@"
