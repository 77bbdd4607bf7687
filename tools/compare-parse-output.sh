#!/usr/bin/env bash
# tramlo-parse's output over every fixture and conformance document, saved or compared byte for
# byte: run "save DIR" before changing the parser and "compare DIR" after; any difference is
# listed and the exit status is 1.
#   tools/compare-parse-output.sh save|compare DIR [TOOL]
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
dir=${2:-}
tool=${3:-build/dev/tools/tramlo-parse/tramlo-parse}
if [[ $mode != save && $mode != compare ]] || [[ -z $dir ]]; then
    echo "usage: $0 save|compare DIR [TOOL]" >&2
    exit 2
fi
mkdir -p "$dir"
files=0
differ=0
for document in tests/fixtures/feeds/* tests/fixtures/hostile/* tests/fixtures/conformance/feeds/*; do
    name=$(echo "$document" | tr / _)
    files=$((files + 1))
    # The page fixture is read with the address it was saved from, as its golden output is.
    base=()
    [[ $document == *.html ]] && base=(--base https://blog.example/posts/)
    output=$("$tool" "$document" "${base[@]}" 2>&1; echo "exit $?")
    if [[ $mode == save ]]; then
        printf '%s' "$output" >"$dir/$name"
    elif ! cmp -s <(printf '%s' "$output") "$dir/$name"; then
        echo "differs: $document"
        differ=$((differ + 1))
    fi
done
echo "$files documents, $differ differ"
[[ $differ == 0 ]]
