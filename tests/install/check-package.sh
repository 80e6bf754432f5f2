#!/bin/sh
# Builds the Debian package the Debian way (dpkg-buildpackage over debian/) from a copy of the
# source tree, so that neither the tree nor its build folders are touched, then holds it to
# lintian and starts the packaged program.
#   check-package.sh SOURCE_DIR BUILD_DIR
# BUILD_DIR is a configured CMake build of the tree, which tells the project's version; the
# copy, the .deb, .changes and .buildinfo go to BUILD_DIR/package. The copy sits at the same
# path on every run, so that ccache (when CCACHE_DIR is set) finds the previous build's objects.
set -eu
src=$(cd "$1" && pwd)
work="$(cd "$2" && pwd)/package"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$2/CMakeCache.txt")
[ -n "$version" ] || { echo "no CMake build in $2"; exit 1; }

tree="$work/kikrik-$version"
rm -rf "$work"
mkdir -p "$tree"
# The tree as it stands, without version control and build output.
tar -C "$src" --exclude-vcs --exclude=./build --exclude='./build-*' --exclude='./obj-*' -cf - . |
    tar -C "$tree" -xf -

fail=0
changelog=$(dpkg-parsechangelog -l "$tree/debian/changelog" -SVersion)
[ "$changelog" = "$version" ] ||
    { echo "debian/changelog is at $changelog, the project at $version"; fail=1; }

if [ -n "${CCACHE_DIR:-}" ] && command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$work"
fi
(cd "$tree" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -b -us -uc) \
    >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; echo "dpkg-buildpackage failed"; exit 1; }

deb="$work/kikrik_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb"
[ -f "$deb" ] || { echo "no package at $deb"; exit 1; }
dpkg-deb --field "$deb" Package Version Depends Recommends Installed-Size

# Every tag is printed (information included); an error or warning fails the test unless
# debian/kikrik.lintian-overrides gives the reason it does not apply.
lintian --fail-on error,warning --display-info --pedantic "$work"/kikrik_*.changes || fail=1

# The packaged program answers on its own, without a display, and is stripped.
root="$work/root"
dpkg-deb -x "$deb" "$root"
printed=$("$root/usr/bin/kikrik" --version)
[ "$printed" = "Kikrik $version" ] || { echo "version: $printed"; fail=1; }
"$root/usr/bin/kikrik" --help | grep -q '^Usage: kikrik' || { echo "--help prints no usage"; fail=1; }
file -L "$root/usr/bin/kikrik" | grep -q ', stripped' || { echo "usr/bin/kikrik is not stripped"; fail=1; }
[ ! -e "$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/kikrik" ] ||
    { echo "the package installs a library folder of the program's own"; fail=1; }
for f in usr/share/man/man1/kikrik.1.gz usr/share/doc/kikrik/copyright \
    usr/share/doc/kikrik/changelog.gz usr/share/applications/sk.kikrik.Kikrik.desktop; do
    [ -e "$root/$f" ] || { echo "missing in the package: $f"; fail=1; }
done
exit $fail
