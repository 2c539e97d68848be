# Shared set-up of the README's commands: the Debian packages, the build, and
# the build tree's own Wine prefix.  Sourced, not run.
ZEL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZEL_BUILD=${ZEL_BUILD:-$ZEL_ROOT/build}
# rsyslog and rsyslog-relp: the real collector that log forward's tests send to.
ZEL_PACKAGES=(g++-mingw-w64-x86-64 wine64 wine cmake ninja-build googletest pkg-config openssl osslsigncode clang lld
    libclang-rt-14-dev rsyslog rsyslog-relp)

zel_install_tools() {
    local missing=() package
    for package in "${ZEL_PACKAGES[@]}"; do
        [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) == *'install ok installed'* ]] || missing+=("$package")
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
# The server is stopped when the calling script exits, however it exits,
# after what the caller's own exit trap does.
zel_wine_up() {
    local previous
    previous=$(trap -p EXIT)
    if [[ $previous != *zel_wine_down* ]]; then
        eval "previous=(${previous:-x x ''})"
        trap "${previous[2]}${previous[2]:+$'\n'}zel_wine_down" EXIT
    fi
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
# no source entries, they are derived from its package entries; nothing but
# scripts/bench.sh asks for them.
ZEL_BENCHMARK_SOURCE=${ZEL_BENCHMARK_SOURCE:-$ZEL_BUILD/benchmark-source}

# Writes source entries beside the package entries of ROOT/etc/apt (ROOT: ""
# for this machine, a scratch tree in the tests) when there are none, and
# says so first: deb822 stanzas again as deb-src in zel-deb-src.sources, and
# classic deb lines as deb-src lines in zel-deb-src.list.  False when it
# wrote nothing (source entries were there, ours from an earlier run too, or
# there were no package entries to derive them from).
zel_write_source_entries() {
    local root=${1:-} sudo=() file stanzas lines
    local apt=$root/etc/apt
    local entries=$apt/sources.list.d/zel-deb-src
    [ -n "$root" ] || [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    if grep -qs '^Types:.*deb-src' "$apt"/sources.list.d/*.sources ||
        grep -qs '^deb-src ' "$apt"/sources.list "$apt"/sources.list.d/*.list; then
        return 1
    fi
    echo "zel: the benchmark builds on the source of Google Benchmark: adding source entries to the machine's" \
        "package configuration, beside its package entries ($entries.*)" >&2
    # Each file is read only when it exists: a deb822 machine has no
    # sources.list, a classic one no .sources files.
    stanzas=$(for file in "$apt"/sources.list.d/*.sources; do
        [ -e "$file" ] || continue
        # Every stanza of binary packages again, for source packages.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*deb/ { sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$file"
    done)
    lines=$(for file in "$apt"/sources.list "$apt"/sources.list.d/*.list; do
        [ -e "$file" ] || continue
        sed -n 's/^deb /deb-src /p' "$file"
    done)
    [ -z "$stanzas" ] || printf '%s\n' "$stanzas" | "${sudo[@]}" tee "$entries.sources" >/dev/null
    [ -z "$lines" ] || printf '%s\n' "$lines" | "${sudo[@]}" tee "$entries.list" >/dev/null
    [ -n "$stanzas$lines" ]
}

# True once apt has read source indexes below ROOT (after an update that
# followed the entries).
zel_source_lists_read() { compgen -G "${1:-}/var/lib/apt/lists/*_Sources*" >/dev/null; }

# For the benchmark command only: source entries, and the package lists
# updated for them, also when an earlier run wrote the entries and stopped
# before the update.
zel_source_entries() {
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    zel_write_source_entries || true
    if ! zel_source_lists_read; then
        echo "zel: updating the package lists for the source entries" >&2
        "${sudo[@]}" apt-get update -q
    fi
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

# docs/performance.md is shared by several sources of figures (zelbench, the
# tool's timings, the native kernel benchmark), each owning one section
# between the marks "<!-- begin NAME -->" and "<!-- end NAME -->".  Replaces
# the section NAME of FILE (default: docs/performance.md) with standard input,
# or appends it when FILE has none yet; every other section stays as it was.
zel_write_performance_section() {
    local name=$1 file=${2:-$ZEL_ROOT/docs/performance.md} body kept
    body=$(mktemp)
    cat >"$body"
    [ -f "$file" ] || printf '# Performance\n' >"$file"
    kept=$(mktemp)
    awk -v begin="<!-- begin $name -->" -v end="<!-- end $name -->" -v body="$body" '
        function emit(  line) { print begin; while ((getline line < body) > 0) print line; print end; done = 1 }
        $0 == begin { skip = 1; emit(); next }
        $0 == end && skip { skip = 0; next }
        !skip { print }
        END { if (!done) { print ""; emit() } }' "$file" >"$kept"
    mv "$kept" "$file"
    rm -f "$body"
}
