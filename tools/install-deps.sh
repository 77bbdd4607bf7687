#!/usr/bin/env bash
# Installs the Debian packages Tramlo Feed needs: by default what building and running the app
# need; with --test also what the tests, benchmarks, fuzzing, packaging checks and the end-to-end
# run need. Safe to run again: packages already present are skipped. Without root and without
# sudo it prints the one apt-get line to run as root and exits 1.
set -euo pipefail

usage="usage: tools/install-deps.sh [--test]"
with_tests=0
for argument in "$@"; do
    case "$argument" in
        --test) with_tests=1 ;;
        -h | --help) echo "$usage"; exit 0 ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done

packages=(
    # build
    g++ cmake ninja-build ccache pkg-config
    # libraries
    qt6-base-dev qt6-svg-dev libqt6svg6 qcoro-qt6-dev libgl-dev
    libxml2-dev libicu-dev libsqlite3-dev libsimdjson-dev
    # tramlo-parse links libxml2's static archive, which needs lzma's
    liblzma-dev
    # the sync password in the desktop's Secret Service
    qtkeychain-qt6-dev
    # configuring the tree also configures its tests: gzip bodies in the test server, the
    # end-to-end driver
    zlib1g-dev python3
    # fonts so the window renders on a bare machine
    fonts-dejavu-core
)
if [ "$with_tests" -eq 1 ]; then
    packages+=(
        # formatting check
        clang-format
        # fuzzing (clang with the libFuzzer runtime)
        clang libclang-rt-14-dev
        # benchmarks; sfeed, the C feed parser tramlo-parse is timed against; GNU time for the
        # peak memory of each
        libbenchmark-dev sfeed time
        # tests: the store inspected with sqlite3, the app driven in a real X server
        sqlite3 xvfb xauth xdotool x11-utils imagemagick
        # the desktop's services in tests: a private session bus (dbus-run-session)
        dbus-daemon
        # packaging checks: the desktop entry, the metainfo, and the .deb built, linted, unpacked
        desktop-file-utils appstream dpkg-dev fakeroot lintian file
        # the app icon's PNG sizes, rendered from its SVG
        librsvg2-bin
        # the sync tests' server: Tiny Tiny RSS on PostgreSQL under PHP's built-in server
        # (php8.2-cgi listed so that apt does not pull Apache's PHP module in; dbconfig-no-thanks
        # so that it asks nothing about databases)
        tt-rss dbconfig-no-thanks php8.2-cgi php8.2-cli php-pgsql postgresql
        # the sync tests' Secret Service on a private session bus
        dbus dbus-x11 gnome-keyring libsecret-tools
    )
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "tools/install-deps.sh: packages are missing and installing them needs root;" \
            "run this line as root (for example after su -):" >&2
        echo "apt-get install -y --no-install-recommends ${missing[*]}"
        exit 1
    fi
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
# tt-rss's install script starts and enables its own feed updater, and PostgreSQL its own
# cluster; the tests run servers of their own, so no service may start while installing (a
# policy-rc.d that refuses, unless the machine has one already) and the updater stays off.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
    "${sudo[@]}" chmod 755 "$policy"
    own_policy=1
fi
status=0
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" || status=$?
[ "$own_policy" -eq 0 ] || "${sudo[@]}" rm -f "$policy"
[ "$status" -eq 0 ] || exit "$status"
if [ -e /lib/systemd/system/tt-rss.service ] && command -v systemctl >/dev/null 2>&1; then
    "${sudo[@]}" systemctl disable --now tt-rss.service >/dev/null 2>&1 || true
fi
