#!/usr/bin/env bash
# Installs the build into a scratch prefix, checks its layout, builds a
# caller's project against it with find_package(zel), runs that under Wine,
# and packs the tree with cpack.
#   check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$build/package-check
rm -rf "$work"
cmake --install "$build" --prefix "$work/install" >/dev/null

for file in bin/zel.dll bin/zeltool.exe include/zel.h lib/libzel.dll.a lib/zel.lib \
            lib/cmake/zel/zelConfig.cmake lib/cmake/zel/zelConfigVersion.cmake lib/cmake/zel/zelTargets.cmake \
            lib/cmake/zel/mingw-w64-x86_64.cmake lib/pkgconfig/zel.pc include/zel.hpp; do
    [ -f "$work/install/$file" ] || { echo "missing from the package: $file"; exit 1; }
done

# The MSVC import library names every export, second names included.
symbols=$(x86_64-w64-mingw32-nm "$work/install/lib/zel.lib")
for name in ZELGetVersion ZELIamEx utf8_next_const ZELLOGWriteStrEx; do
    grep -q "__imp_$name\$" <<<"$symbols" || { echo "zel.lib lacks $name"; exit 1; }
done

# pkg-config leads to the installed header and library wherever the tree lies.
export PKG_CONFIG_PATH="$work/install/lib/pkgconfig"
read -r include < <(pkg-config --cflags-only-I zel)
read -r libdir libs < <(pkg-config --libs zel)
[ -f "${include#-I}/zel.h" ] && [ -f "${libdir#-L}/libzel.dll.a" ] && [ "$libs" = -lzel ] ||
    { echo "pkg-config gives: $include $libdir $libs"; exit 1; }

# The caller's build as the README gives it: the installed toolchain file and
# the prefix, nothing from this source tree.
cmake -S "$source/tests/package" -B "$work/consumer" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$work/install/lib/cmake/zel/mingw-w64-x86_64.cmake" \
      -DCMAKE_PREFIX_PATH="$work/install" >/dev/null
cmake --build "$work/consumer" >/dev/null
# Its programs need no runtime DLL of the compiler.
for program in consumer consumer_cpp; do
    imports=$(x86_64-w64-mingw32-objdump -p "$work/consumer/$program.exe" | sed -n 's/^\tDLL Name: //p')
    if grep -qiv -e '^zel.dll$' -e '^kernel32.dll$' -e '^msvcrt.dll$' -e '^api-ms-win-' <<<"$imports"; then
        echo "$program imports: $(tr '\n' ' ' <<<"$imports")"; exit 1
    fi
done
"$build/bin/wine-run" "$work/consumer/consumer.exe"
"$build/bin/wine-run" "$work/consumer/consumer_cpp.exe"

# zel.lib serves MSVC-convention callers: a C program compiled by clang in
# MSVC mode and linked by lld-link, with no C runtime (kernel32 is all it
# needs, through an import library made here), runs and prints what it should.
msvc=$work/msvc
mkdir -p "$msvc"
printf 'LIBRARY kernel32.dll\nEXPORTS\nGetStdHandle\nWriteFile\nExitProcess\n' >"$msvc/kernel32.def"
x86_64-w64-mingw32-dlltool --machine i386:x86-64 --input-def "$msvc/kernel32.def" --dllname kernel32.dll \
    --output-lib "$msvc/kernel32.lib"
clang --target=x86_64-pc-windows-msvc -O1 -ffreestanding -Wall -Wextra -Werror \
    -c "$source/tests/package/msvc_consumer.c" -o "$msvc/msvc_consumer.obj"
lld-link /nologo /entry:start /subsystem:console /nodefaultlib "$msvc/msvc_consumer.obj" \
    "$work/install/lib/zel.lib" "$msvc/kernel32.lib" /out:"$msvc/msvc_consumer.exe"
cp "$work/install/bin/zel.dll" "$msvc/"
imports=$(x86_64-w64-mingw32-objdump -p "$msvc/msvc_consumer.exe" | sed -n 's/^\tDLL Name: //p' | tr '\n' ' ')
[ "$imports" = "zel.dll kernel32.dll " ] || { echo "the MSVC-style consumer imports: $imports"; exit 1; }
printed=$("$build/bin/wine-run" "$msvc/msvc_consumer.exe")
expected="msvc consumer: interface version 13, R 10.20.30.40, 3 characters"
[ "$printed" = "$expected" ] || { echo "the MSVC-style consumer printed: $printed"; exit 1; }
echo "$printed"

(cd "$build" && cpack -G ZIP -B "$work/zip" >/dev/null)
zip=$(ls "$work"/zip/*.zip)
# The listing is read whole first: grep -q stops at its match, and under
# pipefail the listing cut off by that (SIGPIPE) would fail the check.
listing=$(cmake -E tar tf "$zip")
grep -q "/bin/zel.dll$" <<<"$listing" || { echo "the zip lacks bin/zel.dll"; exit 1; }
echo "package: $(basename "$zip")"
