# Shared set-up of the README's commands: the Debian packages, the build, and
# the build tree's own Wine prefix.  Sourced, not run.
ZEL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZEL_BUILD=${ZEL_BUILD:-$ZEL_ROOT/build}
ZEL_PACKAGES=(g++-mingw-w64-x86-64 wine64 wine cmake ninja-build googletest pkg-config openssl osslsigncode)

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
    "$ZEL_BUILD/bin/wine-run" --server -p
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
