#!/usr/bin/env bash
# tools/run-fuzzers.sh SECONDS: builds the fuzz preset (clang, libFuzzer, ASan+UBSan) and runs
# every fuzz target built there for SECONDS each, seeded from fuzz/corpus/<name> when it exists
# and from the test fixtures (the hostile documents among them). An input that runs past the
# -timeout or swells the process past -rss_limit_mb is a finding, like a crash. Inputs the run
# finds go to a scratch folder, never into the tree.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
build=${TRAMLO_FUZZ_BUILD_DIR:-build/fuzz}

cmake --preset fuzz -B "$build" >/dev/null
jobs=$(nproc)
# Only the fuzz targets (and the layers they link): the rest of the tree is CI's other builds.
targets=$(ninja -C "$build" -t targets all | sed -nE 's/^(fuzz_[a-z_]+): .*/\1/p' |
    grep -v '_autogen' | sort -u)
if [ -z "$targets" ]; then
    echo "no fuzz targets in $build"
    exit 1
fi
# shellcheck disable=SC2086 # one word per target
cmake --build "$build" -j"$((jobs < 8 ? jobs : 8))" --target $targets

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

status=0
for target in $(find "$build/fuzz" -maxdepth 1 -type f -perm -u+x -name 'fuzz_*' | sort); do
    name=$(basename "$target")
    seeds=()
    [ -d "fuzz/corpus/${name#fuzz_}" ] && seeds+=("fuzz/corpus/${name#fuzz_}")
    [ -d tests/fixtures/feeds ] && seeds+=(tests/fixtures/feeds)
    [ -d tests/fixtures/hostile ] && seeds+=(tests/fixtures/hostile)
    mkdir -p "$scratch/$name"
    echo "== $name for ${seconds}s"
    if ! "$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1536 -print_final_stats=1 \
        -artifact_prefix="$build/$name-" "$scratch/$name" "${seeds[@]}" 2>"$scratch/$name.log"; then
        tail -n 40 "$scratch/$name.log"
        echo "$name failed; the input is in $build/$name-*"
        status=1
    else
        grep -E '^stat::number_of_executed_units|^Done' "$scratch/$name.log" || true
    fi
done
exit $status
