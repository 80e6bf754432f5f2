#!/usr/bin/env bash
# Builds Qt for 64-bit Windows from Debian's own qtbase source with mingw-w64 and Debian's host
# tools, into a per-machine cache keyed by the source version and the configure line, and
# prints the install prefix. A second run with the same key costs nothing.
#   windows/build-qt.sh [--print-prefix]
set -euo pipefail
here="$(dirname "$(readlink -f "$0")")"
toolchain="$here/mingw-w64.cmake"

# The host tools (moc, rcc, uic) come from the installed Qt; the source must be the same version.
version="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)"
configure_args=(
    -xplatform win32-g++ -qt-host-path /usr -release -shared
    -nomake tests -nomake examples
    -no-opengl -no-dbus -no-icu -no-pkg-config
    -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion
)
# Debian's source drops src/3rdparty/wintab, hence no tabletevent; direct2d goes only together
# with directwrite3, or qwindows does not link in 6.4.
for f in sql network printsupport concurrent xml tabletevent direct2d directwrite3 vulkan zstd \
    androiddeployqt; do
    configure_args+=("-no-feature-$f")
done
key="$( (echo "$version"; printf '%s\n' "${configure_args[@]}"; cat "$toolchain") |
    sha256sum | cut -c1-12)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/kikrik"
prefix="$cache/qt-${version%%+*}-mingw64-$key"

if [ "${1:-}" = --print-prefix ]; then
    echo "$prefix"
    exit 0
fi
# Qt's own words (qt6-translations-l10n, the same for every system) where this Qt looks for
# them, for the suites that run with it.
add_translations() {
    if [ ! -d "$prefix/translations" ]; then
        mkdir -p "$prefix/translations"
        cp /usr/share/qt6/translations/qtbase_*.qm "$prefix/translations/"
    fi
}
if [ -f "$prefix/.complete" ]; then
    add_translations
    echo "$prefix"
    exit 0
fi

work="$cache/qt-build-$key"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
# apt-get source verifies the signed .dsc against the archive's key.
apt-get source --download-only "qt6-base=$version" >&2
dpkg-source -x qt6-base_*.dsc src >&2
mkdir -p build
cd build
# The toolchain is copied beside the install, where Qt's own toolchain file chain-loads it.
mkdir -p "$prefix"
cp "$toolchain" "$prefix/mingw-w64.cmake"
../src/configure -prefix "$prefix" "${configure_args[@]}" -- -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >&2
cmake --build . --parallel "$(nproc)" >&2
cmake --install . >&2
cd /
rm -rf "$work"
add_translations
touch "$prefix/.complete"
echo "$prefix"
