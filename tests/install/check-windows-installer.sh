#!/usr/bin/env bash
# The installer for Windows under Wine, in a fresh prefix of its own: a silent install puts
# the program into Program Files with its Start menu entries and uninstall key, and the
# installed program runs; a silent uninstall takes all of it away again, with a logon start
# entry that names the installed program, and leaves another program's Run value alone.
#   tests/install/check-windows-installer.sh SETUP.EXE VERSION
set -euo pipefail
setup="$(readlink -f "$1")"
version="$2"
export WINEPREFIX="$(mktemp -d /tmp/kikrik-installer-XXXXXX)"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=sk_SK.UTF-8 LC_ALL=sk_SK.UTF-8
unset TZ
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kikrik'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
folder="$WINEPREFIX/drive_c/Program Files/Kikrik"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kikrik"

wineboot -i
wine "$setup" /S
wineserver -w
for f in Kikrik.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll qt.conf \
    plugins/platforms/qwindows.dll translations/qtbase_sk.qm Uninstall.exe; do
    [ -f "$folder/$f" ] || fail "not installed: $f"
done
[ -f "$menu/Kikrik.lnk" ] || fail "no Start menu entry"
[ -f "$menu/Odinštalovať Kikrik.lnk" ] || fail "no Start menu entry for the uninstaller"
wine reg query "$uninstall_key" /v DisplayVersion | grep -q "$version" ||
    fail "no uninstall key with the version"
out="$(wine "C:\\Program Files\\Kikrik\\Kikrik.exe" --version | tr -d '\r')"
[ "$out" = "Kikrik $version" ] || fail "the installed program says '$out'"

# Armed when it was uninstalled: the logon start entry names the installed program.
wine reg add "$run_key" /v Kikrik /d "C:\\Program Files\\Kikrik\\Kikrik.exe" /f
wine reg add "$run_key" /v Other /d "C:\\Other\\Other.exe" /f
wine "C:\\Program Files\\Kikrik\\Uninstall.exe" /S
# The uninstaller runs on from a copy of itself in the temporary folder.
wineserver -w
[ ! -e "$folder/Kikrik.exe" ] || fail "Kikrik.exe left behind"
[ ! -e "$folder" ] || fail "the program's folder left behind: $(ls "$folder")"
[ ! -e "$menu" ] || fail "the Start menu entries left behind"
! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstall key left behind"
! wine reg query "$run_key" /v Kikrik >/dev/null 2>&1 || fail "the logon start entry left behind"
wine reg query "$run_key" /v Other >/dev/null 2>&1 || fail "another program's Run value went"
echo "installed, ran and uninstalled: $setup"
