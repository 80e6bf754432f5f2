#!/usr/bin/env bash
# Runs a Windows program of the build under Wine (on an Xvfb of its own when
# KIKRIK_WINE_NEEDS_DISPLAY is set and there is no display), in a prefix of the build's own
# ($KIKRIK_WINEPREFIX, else build-windows/wineprefix), with the Qt and mingw runtime DLLs found
# where they were built. Wine drops every QT_* variable: they are passed on as WINEQT_*.
set -euo pipefail
: "${KIKRIK_QT_WINDOWS:?the Qt for Windows of windows/build-qt.sh}"
export WINEPREFIX="${KIKRIK_WINEPREFIX:-${WINEPREFIX:-$PWD/wineprefix}}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Wine's drive Z: is the Unix root.
windows_path() {
    local path
    path="$(readlink -f "$1")"
    echo "Z:${path//\//\\}"
}
runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
WINEPATH="$(windows_path "$KIKRIK_QT_WINDOWS/bin");$(windows_path "$runtime")"
export WINEPATH="$WINEPATH;$(windows_path /usr/x86_64-w64-mingw32/lib)"
WINEQT_PLUGIN_PATH="$(windows_path "$KIKRIK_QT_WINDOWS/plugins")"
export WINEQT_PLUGIN_PATH
while IFS='=' read -r name value; do
    case "$name" in
    QT_*) export "WINE$name=$value" ;;
    esac
done < <(env)
export WINEQT_FORCE_STDERR_LOGGING=1
# Windows programs take the time zone from Windows (Wine's follows the machine's), but the C
# library of Windows reads a TZ found in the environment in its own older form, which a name
# such as Europe/Bratislava is not: Qt's local times would then disagree with Windows' own.
unset TZ
# Real windows need Wine's X11 driver, hence an X server: one of the run's own where none is.
# Wine's desktop keeps the display of the program that started it, so such a run gets a prefix
# of its own too.
if [ -n "${KIKRIK_WINE_NEEDS_DISPLAY:-}" ] && [ -z "${DISPLAY:-}" ]; then
    export WINEPREFIX="$WINEPREFIX-x11"
    exec xvfb-run -a -s "-screen 0 1024x768x24" wine "$@"
fi
exec wine "$@"
