#!/usr/bin/env bash
# zel_write_source_entries and zel_source_lists_read of scripts/setup.sh on
# scratch trees laid out as Debian 12 machines: deb822 .sources files only, a
# classic sources.list only, and a deb822 machine where an earlier run wrote
# the entries and stopped before the package lists were updated.
#   source_entries_test.sh SOURCE_DIR
set -euo pipefail
source "$1/scripts/setup.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
expect_file() { # path expected-content
    [ -f "$1" ] || { fail "$1 missing"; return; }
    [ "$(cat "$1")" = "$2" ] || fail "$1 holds:"$'\n'"$(cat "$1")"$'\n'"expected:"$'\n'"$2"
}

machine() { # name: a fresh tree with an empty package-list directory
    local root=$scratch/$1
    mkdir -p "$root/etc/apt/sources.list.d" "$root/var/lib/apt/lists"
    echo "$root"
}

# A fresh Debian 12 machine: one .sources file and no sources.list.
root=$(machine deb822)
cat >"$root/etc/apt/sources.list.d/debian.sources" <<'SOURCES'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
zel_write_source_entries "$root" 2>/dev/null || fail "deb822: nothing written"
expect_file "$root/etc/apt/sources.list.d/zel-deb-src.sources" "$(sed 's/^Types: deb$/Types: deb-src/' \
    "$root/etc/apt/sources.list.d/debian.sources")"
[ ! -e "$root/etc/apt/sources.list.d/zel-deb-src.list" ] || fail "deb822: a .list file was written"
! zel_source_lists_read "$root" || fail "deb822: lists counted as read before an update"

# The state an earlier run left: the entries, and no update.  Nothing is
# written again, and the lists still want the update.
before=$(cat "$root/etc/apt/sources.list.d/zel-deb-src.sources")
! zel_write_source_entries "$root" 2>/dev/null || fail "half-done: written again"
expect_file "$root/etc/apt/sources.list.d/zel-deb-src.sources" "$before"
! zel_source_lists_read "$root" || fail "half-done: lists counted as read"
touch "$root/var/lib/apt/lists/deb.debian.org_debian_dists_bookworm_main_source_Sources.lz4"
zel_source_lists_read "$root" || fail "half-done: the updated lists not seen"

# A classic machine: sources.list only, with a comment and an option.
root=$(machine classic)
cat >"$root/etc/apt/sources.list" <<'LIST'
# the main archive
deb http://deb.debian.org/debian bookworm main
deb [arch=amd64] http://deb.debian.org/debian-security bookworm-security main
LIST
zel_write_source_entries "$root" 2>/dev/null || fail "classic: nothing written"
expect_file "$root/etc/apt/sources.list.d/zel-deb-src.list" "deb-src http://deb.debian.org/debian bookworm main
deb-src [arch=amd64] http://deb.debian.org/debian-security bookworm-security main"
[ ! -e "$root/etc/apt/sources.list.d/zel-deb-src.sources" ] || fail "classic: a .sources file was written"

# A machine with source entries of its own gets none of ours.
root=$(machine own)
printf 'deb http://deb.debian.org/debian bookworm main\ndeb-src http://deb.debian.org/debian bookworm main\n' \
    >"$root/etc/apt/sources.list"
! zel_write_source_entries "$root" 2>/dev/null || fail "own entries: ours written too"
[ -z "$(ls "$root/etc/apt/sources.list.d")" ] || fail "own entries: files written"

[ "$failures" -eq 0 ] && echo "source entries: every layout passed"
exit $((failures != 0))
