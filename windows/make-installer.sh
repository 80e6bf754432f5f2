#!/usr/bin/env bash
# Makes Kikrik-<version>-win64-setup.exe with NSIS from the folder that make-zip.sh packed:
# it installs into Program Files with a Start menu entry and an uninstaller.
#   windows/make-installer.sh BUILD-DIR VERSION
set -euo pipefail
build="$(readlink -f "$1")"
version="$2"
here="$(dirname "$(readlink -f "$0")")"
name="Kikrik-$version-win64"
[ -d "$build/$name" ] || { echo "no $build/$name: make-zip.sh first" >&2; exit 1; }
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$build/$name" \
    -DICON="$build/res/Kikrik.ico" -DOUTFILE="$build/$name-setup.exe" "$here/Kikrik.nsi"
echo "$build/$name-setup.exe"
