#!/usr/bin/env bash
# Renders the app icon's PNG sizes from its SVG (rsvg-convert, from librsvg2-bin). The PNGs are
# committed; run this again after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/icons/hicolor"
id=io.github.tramlo.TramloFeed
for size in 16 24 32 48 64 128 256 512; do
    mkdir -p "${size}x${size}/apps"
    rsvg-convert -w "$size" -h "$size" -o "${size}x${size}/apps/$id.png" "scalable/apps/$id.svg"
done
