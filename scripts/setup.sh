# Shared set-up of the README's commands: the Debian packages, the build, and
# the build tree's own Wine prefix.  Sourced, not run.
ZEL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZEL_BUILD=${ZEL_BUILD:-$ZEL_ROOT/build}
ZEL_PACKAGES=(g++-mingw-w64-x86-64 wine64 wine cmake ninja-build googletest pkg-config openssl osslsigncode clang lld
    libclang-rt-14-dev)

zel_install_tools() {
    local missing=() package
    for package in "${ZEL_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "zel: installing ${missing[*]}" >&2
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
}

zel_build() {
    cmake -S "$ZEL_ROOT" -B "$ZEL_BUILD" -G Ninja >/dev/null
    cmake --build "$ZEL_BUILD" "$@"
}

# Starts the prefix's wineserver and one warm-up program with its output sent
# away: the background services of a cold prefix inherit the first program's
# pipes and would hold a caller's (ctest's) pipes for seconds per program.
# The server is stopped when the calling script exits, however it exits.
zel_wine_up() {
    trap zel_wine_down EXIT
    "$ZEL_BUILD/bin/wine-run" --server -p || true # already running: fine
    "$ZEL_BUILD/bin/wine-run" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

zel_wine_down() {
    "$ZEL_BUILD/bin/wine-run" --server -k 2>/dev/null || true
    "$ZEL_BUILD/bin/wine-run" --server -w 2>/dev/null || true
}

# The demo's own prefix, with zeltool built and the prefix's server started.
zel_demo_up() {
    zel_install_tools
    zel_build --target zeltool >/dev/null
    export ZEL_WINEPREFIX="$ZEL_BUILD/demo-prefix"
    zel_wine_up
}

zel_zeltool() { "$ZEL_BUILD/bin/wine-run" "$ZEL_BUILD/bin/zeltool.exe" "$@"; }

# Google Benchmark's source, for zelbench: Debian ships the library only as
# Linux binaries, so its source package is unpacked into the build tree
# (ZEL_BENCHMARK_SOURCE) and cross-built with the rest.  When the machine has
# no source entries, they are derived from its package entries.
ZEL_BENCHMARK_SOURCE=${ZEL_BENCHMARK_SOURCE:-$ZEL_BUILD/benchmark-source}

zel_source_entries() {
    local sudo=() file entries=/etc/apt/sources.list.d/zel-deb-src
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    if grep -qs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources ||
        grep -qs '^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list; then
        return 0
    fi
    echo "zel: adding source entries beside the machine's package entries" >&2
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -e "$file" ] || continue
        # Every stanza of binary packages again, for source packages.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*deb/ { sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$file"
    done | "${sudo[@]}" tee "$entries.sources" >/dev/null
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | sed -n 's/^deb /deb-src /p' |
        "${sudo[@]}" tee "$entries.list" >/dev/null
    [ -s "$entries.list" ] || "${sudo[@]}" rm -f "$entries.list"
    "${sudo[@]}" apt-get update -q
}

zel_benchmark_source() {
    [ -f "$ZEL_BENCHMARK_SOURCE/CMakeLists.txt" ] && return 0
    zel_source_entries
    local download
    download=$(mktemp -d)
    echo "zel: fetching the source of Google Benchmark" >&2
    (cd "$download" && apt-get source -q benchmark) >&2
    local unpacked=("$download"/benchmark-*/)
    [ -f "${unpacked[0]}CMakeLists.txt" ] || { echo "zel: no benchmark source unpacked" >&2; return 1; }
    rm -rf "$ZEL_BENCHMARK_SOURCE"
    mkdir -p "$(dirname "$ZEL_BENCHMARK_SOURCE")"
    mv "${unpacked[0]}" "$ZEL_BENCHMARK_SOURCE"
    rm -rf "$download"
}
