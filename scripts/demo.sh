#!/usr/bin/env bash
# The library's main job, as an administrator meets it: installs what is
# missing, builds zel.dll and zeltool, prepares a sample installation of the
# suite in a Wine prefix of its own (build/demo-prefix), and shows what the
# library makes of it with zeltool.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

zel_demo_up
show() {
    printf '\n$ zeltool %s\n' "$*"
    zel_zeltool "$@"
}

# A sample installation below C:\Orvelle, its roots in the user's
# Common\Environment key, set through zeltool itself.
root='C:\Orvelle'
mkdir -p "$ZEL_WINEPREFIX"/drive_c/Orvelle/{bin,cnf,data,log,temp,cert,web}
# The sub-folders that the path identifiers lead to, as an installer lays
# them out, so that doctor finds only what the demo leaves wrong on purpose.
mkdir -p "$ZEL_WINEPREFIX"/drive_c/Orvelle/{SETUP,DOCUMENTATION,MES/{BIN,DATA,CONF}} \
    "$ZEL_WINEPREFIX"/drive_c/Orvelle/cnf/{ELG/{ARCHIVE,DAY_CATALOG},DBSNAPSHOT/ELG/{ARCHIVE,DAY_CATALOG}}
while read -r name folder; do
    zel_zeltool reg set Common --subkey Environment "$name" "$root$folder"
done <<'VALUES'
IVORNPATH
IVORNPATH32
IVORNCNF \cnf
VORNHMI \bin
IVORNDATA \data
IVORNLOG \log
SLPCERT \cert
IVORNTEMP \temp
KVSWEBPATH \web
VALUES

show info
show env
show paths --file app --ext .cfg
show log write demo.log "The sample installation is ready." --logdir --severity INFO --identity
show log write demo.log "Grüße aus der Demo, 你好" --logdir
show log write demo.log "The disk of the demo is almost full." --logdir --severity WARN --identity
show log show demo.log --logdir
show log show demo.log --logdir --tail 2
show log show demo.log --logdir --severity WARN
show log list
show doctor
