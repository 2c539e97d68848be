#!/usr/bin/env bash
# Runs the native fuzz targets of the text kernels (tests/fuzz, libFuzzer
# alone, linked statically) on a processor with AVX-512 BW, VL and VBMI2
# that this machine may lack: inside the Bochs emulator's model of such a
# processor, booting Debian's kernel with the targets in its initramfs.
# Each target checks every tier the processor has against the scalar code,
# the AVX-512 one among them there, on its corpus and then on new inputs.
# Debian's packages only: bochs, isolinux, genisoimage, and the kernel and
# busybox-static packages, fetched by apt-get download.  Slow (the emulator
# runs some tens of millions of instructions a second) and not part of CI.
#   scripts/avx512_in_bochs.sh [RUNS]   (new inputs per target, default 2000)
# The targets' output is build/avx512-bochs/serial.txt; the exit code is 0
# when every target passed.  ZEL_BOCHS_SECONDS bounds the emulator's run
# (an hour unless told).
set -euo pipefail
source "$(dirname "$0")/setup.sh"

runs=${1:-2000}
work="$ZEL_BUILD/avx512-bochs"
mkdir -p "$work"
ZEL_PACKAGES+=(bochs bochs-term bochsbios vgabios isolinux syslinux-common genisoimage clang cpio)
zel_install_tools

# The kernel and a static busybox, unpacked beside the build (nothing installed).
if [ ! -d "$work/debs" ]; then
    mkdir -p "$work/debs"
    kernel_package=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)/\1/p' | head -n 1)
    (cd "$work/debs" && apt-get download "$kernel_package" busybox-static >/dev/null)
    for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$work/debs/root"; done
fi
kernel=$(ls "$work"/debs/root/boot/vmlinuz-* | head -n 1)

# The fuzz targets of the kernels, each tier's file with its own flags (and
# once more without the fuzzer's coverage, for the program that names the
# tiers).
objects=() plain=()
for source in $(sed -n 's|^text/\([a-z0-9_]*\)\.cpp$|\1|p' "$ZEL_ROOT/src/platform_free.txt"); do
    flags=$(sed -n "s/^set(ZEL_TIER_FLAGS_$source \(.*\))$/\1/p" "$ZEL_ROOT/cmake/layers.cmake")
    # shellcheck disable=SC2086
    clang++ -std=c++20 -O1 -g0 -fsanitize=fuzzer-no-link $flags -I"$ZEL_ROOT/src" -c "$ZEL_ROOT/src/text/$source.cpp" \
        -o "$work/$source.o"
    # shellcheck disable=SC2086
    clang++ -std=c++20 -O1 -g0 $flags -I"$ZEL_ROOT/src" -c "$ZEL_ROOT/src/text/$source.cpp" -o "$work/$source.plain.o"
    objects+=("$work/$source.o")
    plain+=("$work/$source.plain.o")
done
root="$work/initramfs"
rm -rf "$root"
mkdir -p "$root/bin" "$root/corpus" "$root/proc" "$root/sys" "$root/dev" "$root/tmp"
targets=(utf8_fuzz utf16_fuzz code_page_fuzz)
for target in "${targets[@]}"; do
    clang++ -std=c++20 -O1 -static -fsanitize=fuzzer -I"$ZEL_ROOT/src" -I"$ZEL_ROOT/tests/fuzz" \
        "$ZEL_ROOT/tests/fuzz/$target.cpp" "${objects[@]}" -o "$root/bin/$target"
    cp -r "$ZEL_ROOT/tests/fuzz/corpus/${target%_fuzz}" "$root/corpus/$target"
done
# What the targets will check: the tiers the processor and the system allow.
cat >"$work/tiers.cpp" <<'CPP'
#include <stdio.h>
#include "text/kernels.h"
int main()
{
    printf("tiers checked:");
    for (zel::text::Tier tier : zel::text::kTiers)
        if (const zel::text::Kernels *kernels = zel::text::kernels_of(tier))
            printf(" %s", kernels->name);
    printf("\n");
}
CPP
clang++ -std=c++20 -O1 -static -I"$ZEL_ROOT/src" "$work/tiers.cpp" "${plain[@]}" -o "$root/bin/tiers"
cp "$work/debs/root/bin/busybox" "$root/bin/busybox"
cat >"$root/init" <<INIT
#!/bin/busybox sh
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t sysfs sys /sys
/bin/busybox mount -t devtmpfs dev /dev
/bin/busybox grep -o -w -E 'avx512(bw|vl|_vbmi2)' /proc/cpuinfo | /bin/busybox sort -u | /bin/busybox tr '\n' ' '
echo
/bin/tiers
status=0
for target in ${targets[*]}; do
    echo "== \$target"
    /bin/\$target -runs=$runs -seed=1 -max_len=4096 -rss_limit_mb=0 /corpus/\$target >/tmp/out 2>&1 || status=1
    /bin/busybox tail -n 4 /tmp/out
done
echo "== every target passed: \$([ \$status -eq 0 ] && echo yes || echo no)"
/bin/busybox poweroff -f
INIT
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initrd.gz"

iso="$work/iso"
rm -rf "$iso"
mkdir -p "$iso/isolinux"
cp /usr/lib/ISOLINUX/isolinux.bin /usr/lib/syslinux/modules/bios/ldlinux.c32 "$iso/isolinux/"
cp "$kernel" "$iso/isolinux/vmlinuz"
cp "$work/initrd.gz" "$iso/isolinux/initrd.gz"
# The emulator gives the protection-key state an offset that the kernel
# finds out of order, and the compacted form of the saved state the size of
# the standard one; either makes the kernel turn off every extended state,
# AVX-512's too.  So the keys (feature bit 515) and the compacted form
# (XSAVEC and XSAVES, 321 and 323) are left out.  The security modules,
# which the boot stalled in, are left out too.
cat >"$iso/isolinux/isolinux.cfg" <<CFG
default zel
prompt 0
label zel
  kernel vmlinuz
  append initrd=initrd.gz console=ttyS0 rdinit=/init mitigations=off lsm= init_on_alloc=0 clearcpuid=515,321,323
CFG
genisoimage -quiet -o "$work/boot.iso" -b isolinux/isolinux.bin -c isolinux/boot.cat -no-emul-boot \
    -boot-load-size 4 -boot-info-table -J -R "$iso"

rm -f "$work/serial.txt"
cat >"$work/bochsrc" <<BX
megs: 256
cpu: model=corei7_icelake_u, ips=200000000
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
ata0-master: type=cdrom, path=$work/boot.iso, status=inserted
boot: cdrom
com1: enabled=1, mode=file, dev=$work/serial.txt
display_library: term
log: $work/bochs.log
panic: action=fatal
BX
# Debian's bochs starts in its debugger, told to go on (-rc); its terminal
# display wants a terminal, given by script.  The guest powers off at the end.
echo c >"$work/commands"
TERM=xterm timeout "${ZEL_BOCHS_SECONDS:-3600}" script -qfc "bochs -q -f '$work/bochsrc' -rc '$work/commands'" /dev/null \
    </dev/null >"$work/bochs.out" 2>&1 || true
cat "$work/serial.txt"
grep -q '^== every target passed: yes' "$work/serial.txt"
