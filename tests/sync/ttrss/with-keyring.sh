#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus with its own unlocked GNOME keyring as the
# Secret Service, so that tests store passwords without touching the person's own keyring.
# Exit 77 (a skip) when dbus-run-session or gnome-keyring-daemon is missing.
#
#   with-keyring.sh PROGRAM [ARGS…]
set -euo pipefail

for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is missing (install the test packages with tools/install-deps.sh --test)"
        exit 77
    fi
done
home=$(mktemp -d "${TMPDIR:-/tmp}/tramlo-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
# The keyring's files live in the throwaway home; an empty line is its (empty) password, which
# creates and unlocks the login keyring without a prompt.
HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home dbus-run-session -- bash -c '
    echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    HOME=$1 XDG_RUNTIME_DIR= "${@:2}"
' bash "$HOME" "$@"
