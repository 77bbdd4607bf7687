#!/usr/bin/env bash
# Installs every Debian package Tramlo Feed needs to build, test, benchmark and run.
# Safe to run again: packages already present are skipped.
set -euo pipefail

packages=(
    # build
    g++ cmake ninja-build ccache pkg-config clang-format
    # fuzzing (clang with the libFuzzer runtime)
    clang libclang-rt-14-dev
    # libraries
    qt6-base-dev qt6-svg-dev libqt6svg6 qcoro-qt6-dev libgl-dev
    libxml2-dev libicu-dev libsqlite3-dev libbenchmark-dev
    # tests: the store inspected with sqlite3, the app driven in a real X server
    sqlite3 xvfb xdotool x11-utils imagemagick python3
    # benchmarks: sfeed, the C feed parser tramlo-parse is timed against
    sfeed
    # packaging checks
    desktop-file-utils appstream
    # the app icon's PNG sizes, rendered from its SVG
    librsvg2-bin
    # fonts and icons so the window renders on a bare machine
    fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
