#!/usr/bin/env bash
# Packs Kikrik.exe of a Windows build with what it needs into Kikrik-<version>-win64.zip:
# the Qt DLLs and plugins, Qt's own words in every language Debian translates them into, and
# the mingw runtime, stripped. Unzipped anywhere it runs and keeps Data.ini beside itself.
#   windows/make-zip.sh BUILD-DIR VERSION   (KIKRIK_QT_WINDOWS: the Qt of windows/build-qt.sh)
set -euo pipefail
build="$(readlink -f "$1")"
version="$2"
qt="${KIKRIK_QT_WINDOWS:?the Qt for Windows of windows/build-qt.sh}"
triplet=x86_64-w64-mingw32
runtime="$(dirname "$("$triplet-g++-posix" -print-libgcc-file-name)")"

name="Kikrik-$version-win64"
stage="$build/$name"
rm -rf "$stage" "$build/$name.zip"
mkdir -p "$stage/plugins/platforms" "$stage/plugins/styles" "$stage/translations"
cp "$build/app/Kikrik.exe" "$stage/"
cp "$qt/bin/Qt6Core.dll" "$qt/bin/Qt6Gui.dll" "$qt/bin/Qt6Widgets.dll" "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/plugins/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/plugins/styles/"
cp "$runtime/libstdc++-6.dll" "$runtime/libgcc_s_seh-1.dll" \
    "/usr/$triplet/lib/libwinpthread-1.dll" "$stage/"
# The box buttons and the file dialog in the user's language (qt6-translations-l10n).
cp /usr/share/qt6/translations/qtbase_*.qm "$stage/translations/"
# Qt finds its plugins and translations in the program's own folder.
printf '[Paths]\r\nPrefix = .\r\n' >"$stage/qt.conf"
find "$stage" -name '*.exe' -o -name '*.dll' | xargs "$triplet-strip" --strip-unneeded
(cd "$build" && zip -q -r -X "$name.zip" "$name")
echo "$build/$name.zip"
