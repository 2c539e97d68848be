#!/usr/bin/env bash
# The installed binaries as they ship: read from their PE headers and
# sections, each must import known DLLs only, keep ASLR (high-entropy,
# relocatable) and DEP, use the stack guard, carry no debug information, and
# name its installed debug file by a debug link whose CRC matches that file.
#   binaries.sh BUILD_DIR
set -euo pipefail
build=$1
tools=x86_64-w64-mingw32
work=$build/package-binaries
rm -rf "$work"
cmake --install "$build" --prefix "$work/install" >/dev/null

fail() { echo "$binary: $*"; exit 1; }

# CRC-32 of a file as the debug link keeps it: gzip's trailer holds the same
# CRC (IEEE 802.3, little-endian) of the uncompressed data.
crc32() { gzip -c "$1" | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' \n'; }

# Known DLLs only, which the loader never looks for beside the program; the
# tool adds the library, and Winsock for sending logs to a collector.
declare -A allowed=([bin/zel.dll]="ADVAPI32.dll KERNEL32.dll msvcrt.dll"
                    [bin/zeltool.exe]="ADVAPI32.dll KERNEL32.dll msvcrt.dll WS2_32.dll zel.dll")

for binary in bin/zel.dll bin/zeltool.exe; do
    file=$work/install/$binary
    [ -f "$file" ] || fail "not installed"
    headers=$($tools-objdump -p "$file")
    for imported in $(sed -n 's/^\tDLL Name: //p' <<<"$headers"); do
        grep -qw "$imported" <<<"${allowed[$binary]}" || fail "imports $imported"
    done
    for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
        grep -qw "$flag" <<<"$headers" || fail "DllCharacteristics lack $flag"
    done

    sections=$($tools-objdump -h "$file")
    if grep -q ' \.debug_' <<<"$sections"; then fail "carries debug sections"; fi
    [ "$($tools-nm "$file" 2>&1)" = "$tools-nm: $file: no symbols" ] || fail "carries a symbol table"

    # The link: the debug file's name, zero padding to four bytes, its CRC.
    debug=$work/install/lib/debug/bin/$(basename "$binary").debug
    [ -f "$debug" ] || fail "no installed debug file"
    $tools-objcopy --dump-section .gnu_debuglink="$work/link" "$file" "$work/scratch" || fail "no debug link"
    name=$(tr -d '\0' < <(head -c -4 "$work/link"))
    [ "$name" = "$(basename "$debug")" ] || fail "links to '$name'"
    stored=$(tail -c 4 "$work/link" | od -An -tx4 | tr -d ' \n')
    [ "$stored" = "$(crc32 "$debug")" ] || fail "the debug link's CRC $stored does not match $(basename "$debug")"
    grep -q ' \.debug_info' <<<"$($tools-objdump -h "$debug")" || fail "the debug file holds no debug information"

    # The guard in use: the code calls the canary check the debug file's
    # symbols place, and the canary itself is there.
    symbols=$($tools-nm "$debug")
    grep -q ' __stack_chk_guard$' <<<"$symbols" || fail "no stack canary"
    check=$(awk '$3 == "__stack_chk_fail" { sub(/^0+/, "", $1); print $1 }' <<<"$symbols")
    [ -n "$check" ] || fail "no canary check"
    calls=$($tools-objdump -d "$file" | grep -c "call   0x$check\$" || true)
    [ "$calls" -ge 10 ] || fail "only $calls functions check their canary"
    # A broken canary ends the process through the platform's fail-fast,
    # `int 0x29` with the stack-cookie code (2) in ecx, not the runtime's line
    # and trap.
    failure=$($tools-objdump -d --start-address=0x$check --stop-address=$((0x$check + 16)) "$file")
    grep -q 'mov    $0x2,%ecx' <<<"$failure" && grep -q 'int    $0x29' <<<"$failure" ||
        fail "the canary check does not end in the platform's fail-fast"
    echo "$binary: ASLR, DEP, $calls canary checks ending in the fail-fast, stripped, debug link to $(basename "$debug") (CRC $stored)"
done
