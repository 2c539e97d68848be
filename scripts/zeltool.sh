#!/usr/bin/env bash
# Runs "zeltool ARGS" under Wine in the demo's prefix (build/demo-prefix, which
# scripts/demo.sh prepares), building what is missing first.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

zel_install_tools
zel_build --target zeltool >/dev/null
export ZEL_WINEPREFIX="$ZEL_BUILD/demo-prefix"
zel_wine_up
"$ZEL_BUILD/bin/wine-run" "$ZEL_BUILD/bin/zeltool.exe" "$@"
