#!/usr/bin/env bash
# Sets Kikrik up on Debian 12 and then either starts it or runs every test.
#   ./setup.sh run    install what is missing, build, start the program
#   ./setup.sh test   install what is missing, build, run all test suites, then the core and
#                     window suites under the sanitizers, a short run of each fuzz target, and
#                     the Windows build's suites under Wine
#   ./setup.sh windows  build Kikrik.exe for Windows (build-windows/)
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"

# What building and running need.
RUN_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-qpa-plugins qt6-wayland libxcb1-dev libxcb-xfixes0-dev
    libxcb-damage0-dev
    libpulse-dev libsndfile1-dev libasound2-dev
    fonts-liberation fonts-dejavu-core
    libsm-dev
    qt6-translations-l10n
)
# What the test suites need besides: validators, a real X desktop with a window manager,
# a tray host, sound servers (PulseAudio, and PipeWire with WirePlumber and pipewire-pulse),
# the accessibility bus, headless Wayland compositors, the real panels (GNOME Shell with its
# AppIndicator extension among them), and tools to drive and measure them;
# a StatusNotifierItem host and an X session manager of the suite's own need python3-dbus and
# libSM/libICE; pytest runs the end-to-end suite, one worker per desktop.
TEST_PACKAGES=(
    desktop-file-utils appstream clang-format
    python3 python3-gi gir1.2-glib-2.0 libglib2.0-bin python3-xlib python3-prctl
    python3-pytest python3-pytest-xdist python3-pytest-timeout
    xvfb xauth x11-utils openbox trayer xdotool imagemagick
    pulseaudio pulseaudio-utils sox libsox-fmt-base stress-ng
    pipewire wireplumber pipewire-pulse
    dbus dbus-x11 at-spi2-core python3-pyatspi gir1.2-atspi-2.0
    python3-dbus libsm-dev libice-dev
    sway xwayland wtype foot mutter
    xfce4-panel xfconf lxqt-panel haskell-gtk-sni-tray-utils tint2 waybar grim
    gnome-shell gnome-shell-extension-appindicator zenity
    plasma-workspace kwin-x11 plasma-desktop qml-module-org-kde-kitemmodels qml-module-qt-labs-platform
    kde-cli-tools kwin-wayland qtwayland5
    systemd acl attr
    clang libclang-rt-14-dev llvm
    flake8 debhelper dpkg-dev lintian file
    hunspell-sk hunspell-cs hunspell-pl hunspell-hu
    qt6-gtk-platformtheme qt6-xdgdesktopportal-platformtheme
)

# What the Windows build (Kikrik.exe, cross-built with mingw-w64 against a Qt built here from
# Debian's own source) and its suites under Wine need.
WINDOWS_PACKAGES=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    dpkg-dev qt6-base-dev-tools wine wine64 locales zip python3 nsis
)

install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        "${missing[@]}"
}

# Every tracked C++ file must be as the committed .clang-format writes it.
check_format() {
    local files=()
    if command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h' '*.h.in')
    else
        mapfile -d '' files < <(find alarm app bench platform res tests ui \
            \( -name '*.cpp' -o -name '*.h' -o -name '*.h.in' \) -print0)
    fi
    clang-format --dry-run -Werror "${files[@]}"
}

# The suite's, the benchmarks' and the icon script's Python, as .flake8 says.
check_python() {
    flake8
}

# build/ as the CMake preset "default" makes it (CMakePresets.json), with these options on top.
build() {
    cmake --preset default "$@"
    cmake --build --preset default --parallel "$(nproc)"
}

# Debian's qtbase source for the Windows build: a deb-src twin of the archive's own entries.
add_deb_src() {
    local src=/etc/apt/sources.list.d/debian.sources dst=/etc/apt/sources.list.d/kikrik-deb-src.sources
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    [ -f "$dst" ] && return 0
    if [ ! -f "$src" ]; then
        echo "No $src: add a deb-src entry for Debian's archive by hand." >&2
        return 1
    fi
    sed -e 's/^Types: deb$/Types: deb-src/' "$src" | "${sudo[@]}" tee "$dst" >/dev/null
    "${sudo[@]}" apt-get update -q
}

# Wine takes its ANSI code page from the locale: sk_SK.UTF-8 gives Windows-1250.
ensure_slovak_locale() {
    locale -a 2>/dev/null | grep -qi '^sk_SK\.utf-\?8$' && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" sed -i 's/^# *sk_SK.UTF-8 UTF-8/sk_SK.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^sk_SK.UTF-8 UTF-8' /etc/locale.gen ||
        echo 'sk_SK.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo[@]}" locale-gen
}

# Qt for Windows (cached per machine, see windows/build-qt.sh) and build-windows/, with the
# package Kikrik-<version>-win64.zip.
build_windows() {
    install_missing "${WINDOWS_PACKAGES[@]}"
    add_deb_src
    KIKRIK_QT_WINDOWS="$(windows/build-qt.sh)"
    export KIKRIK_QT_WINDOWS
    cmake --preset windows "$@"
    cmake --build build-windows --parallel "$(nproc)"
}

case "${1:-}" in
run)
    install_missing "${RUN_PACKAGES[@]}"
    build -DKIKRIK_BUILD_TESTS=OFF -DKIKRIK_BUILD_BENCH=OFF -DKIKRIK_WERROR=OFF
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "Built build/app/kikrik, but there is no display here to show its window on."
        echo "Start it from a desktop session (X11 or Wayland)."
        exit 0
    fi
    exec build/app/kikrik
    ;;
test)
    install_missing "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    check_format
    check_python
    build
    ctest --preset default
    # The Debian package from debian/, built from a copy of the tree in build/package/ and held
    # to lintian (a few minutes: the program is compiled once more with Debian's flags).
    tests/install/check-package.sh . build
    # The core and window suites once more under AddressSanitizer, LeakSanitizer and
    # UndefinedBehaviorSanitizer, in a build of their own.
    cmake --preset sanitize
    cmake --build --preset sanitize --parallel "$(nproc)"
    ctest --preset sanitize
    # A fixed number of runs of each fuzz target (clang, build-fuzz/); see fuzz/run-fuzzers.sh
    # for longer runs.
    fuzz/run-fuzzers.sh
    # Kikrik.exe and the core and window suites for Windows, run under Wine (build-windows/).
    ensure_slovak_locale
    build_windows -DKIKRIK_BUILD_TESTS=ON
    ctest --test-dir build-windows -L windows --output-on-failure --timeout 900
    ;;
windows)
    build_windows -DKIKRIK_BUILD_TESTS=OFF
    ls build-windows/Kikrik-*-win64.zip build-windows/Kikrik-*-win64-setup.exe
    ;;
*)
    echo "usage: $0 run|test|windows" >&2
    exit 2
    ;;
esac
