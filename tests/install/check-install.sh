#!/bin/sh
# Installs the build into a scratch prefix and checks that every file lands in its standard
# place and passes the desktop's own validators.
set -eu
build=$1
version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
check() { if [ -e "$prefix/$1" ]; then echo "ok: $1"; else echo "missing: $1"; fail=1; fi; }
check bin/kikrik
check share/applications/sk.kikrik.Kikrik.desktop
check share/metainfo/sk.kikrik.Kikrik.metainfo.xml
check share/man/man1/kikrik.1
# The sound module in a folder of the program's own under the library folder, where the
# program looks for it relative to itself.
module=$(cd "$prefix" && find . -path '*/kikrik/libkikrik-sound.so' | head -n 1)
case $module in
./lib*/kikrik/libkikrik-sound.so) echo "ok: $module" ;;
*) echo "missing: the sound module under lib*/kikrik/ ($module)"; fail=1 ;;
esac
for size in 32 48 64 128 256; do check "share/icons/hicolor/${size}x${size}/apps/kikrik.png"; done

out=$(desktop-file-validate "$prefix/share/applications/sk.kikrik.Kikrik.desktop" 2>&1) || fail=1
[ -z "$out" ] || { echo "desktop-file-validate: $out"; fail=1; }
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/sk.kikrik.Kikrik.metainfo.xml" || fail=1

printed=$("$prefix/bin/kikrik" --version)
[ "$printed" = "Kikrik $version" ] || { echo "version: $printed"; fail=1; }
exit $fail
