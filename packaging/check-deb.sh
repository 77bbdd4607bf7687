#!/usr/bin/env bash
# Builds the .deb from a release build and checks it as a person installing it would meet it:
# lintian finds no error, apt-get can satisfy its dependencies, and the binary unpacked from it
# runs, with its desktop entry, icons and metainfo in place.
# Usage: packaging/check-deb.sh [build-dir]   (default build/release, configured and built here)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

for tool in cpack dpkg-deb dpkg-shlibdeps lintian fakeroot apt-get; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool not installed (tools/install-deps.sh --test installs it)"
        exit 77
    fi
done

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset release >/dev/null
fi
cmake --build "$build" --target tramlo-feed

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Only what the package holds is built: the install rules need nothing but the app.
(cd "$build" && fakeroot cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/tramlo-feed_*.deb)
echo "built $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Depends

status=0
fail() {
    echo "FAIL: $*"
    status=1
}

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian found errors"

echo "== apt-get install --simulate"
apt-get install --simulate --no-install-recommends "$deb" >"$out/simulate.txt" 2>&1 ||
    { cat "$out/simulate.txt"; fail "its dependencies cannot be installed"; }

echo "== unpacked"
root="$out/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/tramlo-feed \
    usr/share/applications/io.github.tramlo.TramloFeed.desktop \
    usr/share/metainfo/io.github.tramlo.TramloFeed.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/io.github.tramlo.TramloFeed.svg \
    usr/share/icons/hicolor/48x48/apps/io.github.tramlo.TramloFeed.png \
    usr/share/doc/tramlo-feed/copyright; do
    [ -e "$root/$file" ] || fail "the package lacks /$file"
done
version=$("$root/usr/bin/tramlo-feed" --version) || fail "tramlo-feed --version failed"
expected="tramlo-feed $(dpkg-deb --field "$deb" Version)"
[ "$version" = "$expected" ] || fail "--version said '$version', not '$expected'"
echo "$version"
[ "$status" -eq 0 ] && echo "package OK"
exit "$status"
