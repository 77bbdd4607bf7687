#!/usr/bin/env bash
# Checks the desktop files with the freedesktop validators and that an install lays them out where
# a desktop looks for them. Usage: check-packaging.sh <build-dir> <packaging-dir> <app-id>
set -euo pipefail
build=$1 packaging=$2 id=$3

missing=()
for tool in desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIP: ${missing[*]} not installed (tools/install-deps.sh --test installs them)"
    exit 77
fi

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

status=0
fail() {
    echo "FAIL: $*"
    status=1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(
    bin/tramlo-feed
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$id.svg"
)
for size in 16 24 32 48 64 128 256 512; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for file in "${expected[@]}"; do
    [ -s "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/tramlo-feed" ] || fail "bin/tramlo-feed is not executable"

desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejected the desktop entry"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejected the metainfo"

# The entry must start the installed program and name its icon; the window manager matches the
# window by its WM_CLASS, which Qt takes from the application name.
# %U: browsers and file managers hand over feed: links and saved feed or OPML files.
grep -qx 'Exec=tramlo-feed %U' "$desktop" || fail "Exec is not tramlo-feed %U"
grep -qx 'MimeType=x-scheme-handler/feed;application/rss+xml;application/atom+xml;text/x-opml;' \
    "$desktop" || fail "MimeType does not name the feed scheme, feed files and OPML"
grep -qx "Icon=$id" "$desktop" || fail "Icon is not $id"
grep -qx 'StartupWMClass=tramlo-feed' "$desktop" || fail "StartupWMClass is not tramlo-feed"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch $id.desktop"
grep -q '<release version="0.1.0" date="2026-12-22"' "$metainfo" || fail "release 0.1.0 missing"

# Screenshots are referenced by their address in the repository; each must exist in this tree.
while read -r image; do
    [ -s "$packaging/../${image#*/main/}" ] || fail "screenshot not in the tree: ${image#*/main/}"
done < <(sed -n 's|.*<image>\(.*\)</image>.*|\1|p' "$metainfo")

[ $status -eq 0 ] && echo "packaging: ${#expected[@]} files installed and valid"
exit $status
