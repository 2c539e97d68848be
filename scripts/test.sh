#!/usr/bin/env bash
# Installs what is missing, builds zel and runs every test under Wine.
# Arguments go to ctest (e.g. -R Environment to run some tests only).
set -euo pipefail
source "$(dirname "$0")/setup.sh"

zel_install_tools
zel_build
zel_wine_up
ctest --test-dir "$ZEL_BUILD" -j"$(nproc)" --output-on-failure "$@"
