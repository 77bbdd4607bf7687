#!/usr/bin/env bash
# Layers depend one way: app -> ui -> sync -> {parsing, model}. Fails on an include that points up
# or sideways, on a widget header below ui, and on ui building the engine (the app owns it).
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A allowed=(
    [model]="model"
    [parsing]="parsing"
    [sync]="sync model parsing"
    [ui]="ui sync model parsing"
    [app]="app ui sync model parsing"
)
status=0
for layer in "${!allowed[@]}"; do
    [ -d "src/$layer" ] || continue
    while IFS=: read -r file line text; do
        target=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$text")
        if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
            echo "$file:$line: $layer may not include $target: $text"
            status=1
        fi
    done < <(grep -HnE '^#include "(model|parsing|sync|ui|app)/' -r "src/$layer" || true)
    if [[ "$layer" != ui && "$layer" != app ]]; then
        if grep -HnE '^#include <(QtWidgets/|QWidget|QMainWindow|QDialog|QLabel|QApplication)' -r "src/$layer"; then
            echo "src/$layer: widget headers are for ui and app only"
            status=1
        fi
    fi
done
# The window is handed the manager; the downloader, the queue and the manager are built in app.
if grep -HnE '(#include "sync/(Downloader|RefreshQueue)\.h"|(new|make_unique<|make_shared<) *(sync::)?(Downloader|RefreshQueue|RSSManager|FeedIcons|HTTPFeedSource)\b|QNetworkAccessManager)' -r src/ui; then
    echo "src/ui: the network objects are built by the app and handed to the window"
    status=1
fi
exit $status
