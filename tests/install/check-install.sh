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
# The program is one file: its sound is inside it, with the system's sound libraries as its
# dependencies, and nothing of its own lies beside it to be lost by a copy.
if [ -e "$prefix/lib/kikrik" ] || ls -d "$prefix"/lib/*/kikrik >/dev/null 2>&1; then
    echo "a library folder of the program's own is installed"; fail=1
fi
needed=$(readelf -d "$prefix/bin/kikrik" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in libpulse.so libsndfile.so libasound.so; do
    case $needed in *"$lib"*) echo "ok: bin/kikrik links $lib" ;;
    *) echo "bin/kikrik does not link $lib"; fail=1 ;; esac
done
for size in 32 48 64 128 256; do check "share/icons/hicolor/${size}x${size}/apps/kikrik.png"; done

out=$(desktop-file-validate "$prefix/share/applications/sk.kikrik.Kikrik.desktop" 2>&1) || fail=1
[ -z "$out" ] || { echo "desktop-file-validate: $out"; fail=1; }
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/sk.kikrik.Kikrik.metainfo.xml" || fail=1

printed=$("$prefix/bin/kikrik" --version)
[ "$printed" = "Kikrik $version" ] || { echo "version: $printed"; fail=1; }
exit $fail
