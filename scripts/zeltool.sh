#!/usr/bin/env bash
# Installs what is missing, builds zel.dll and zeltool, and runs
# "zeltool ARGS" under Wine.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

zel_install_tools
zel_build --target zeltool >/dev/null
zel_wine_up
"$ZEL_BUILD/bin/wine-run" "$ZEL_BUILD/bin/zeltool.exe" "$@"
