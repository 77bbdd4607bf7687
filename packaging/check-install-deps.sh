#!/usr/bin/env bash
# Runs tools/install-deps.sh against stand-ins for id, dpkg-query, sudo and apt-get, so the
# choices it makes (what it installs, how it asks for root) are checked without touching the
# machine. Usage: check-install-deps.sh <install-deps.sh>
set -euo pipefail
script=$1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

# stand-ins: $scratch/bin holds them; each records how it was called in $scratch/calls
mkdir -p "$scratch/bin"
stub() {
    printf '#!/bin/bash\n%s\n' "$2" >"$scratch/bin/$1"
    chmod +x "$scratch/bin/$1"
}
stub id 'echo "${FAKE_UID:-1000}"'
stub dpkg-query 'p=${@: -1}; grep -qx "$p" "$FAKE_INSTALLED" && echo "install ok installed"; exit 0'
stub apt-get 'echo "apt-get $*" >>"$FAKE_CALLS"'
with_sudo="$scratch/bin-sudo"
mkdir -p "$with_sudo"
printf '#!/bin/bash\necho "sudo $*" >>"$FAKE_CALLS"\n' >"$with_sudo/sudo"
chmod +x "$with_sudo/sudo"

# run <uid> <extra PATH dir or ""> <installed list> [args...]: sets out, code, calls
run() {
    local uid=$1 extra=$2 installed=$3
    shift 3
    printf '%s\n' $installed >"$scratch/installed"
    : >"$scratch/calls"
    # only the tools the script uses, so a real sudo in /usr/bin stays out of sight
    mkdir -p "$scratch/tools"
    for tool in bash grep cat env; do
        ln -sf "$(command -v "$tool")" "$scratch/tools/$tool"
    done
    path="${extra:+$extra:}$scratch/bin:$scratch/tools"
    code=0
    out=$(env -i PATH="$path" FAKE_UID="$uid" FAKE_INSTALLED="$scratch/installed" \
        FAKE_CALLS="$scratch/calls" bash "$script" "$@" 2>&1) || code=$?
    calls=$(cat "$scratch/calls")
}

# Without root and without sudo: one apt-get line to copy, exit 1, nothing run.
run 1000 "" ""
[ "$code" -eq 1 ] || fail "no root, no sudo: exit $code, expected 1"
echo "$out" | grep -q '^apt-get install .*qt6-base-dev' || fail "no root, no sudo: no apt-get line in: $out"
[ "$(echo "$out" | grep -c 'apt-get install')" -eq 1 ] || fail "no root, no sudo: not one apt-get line"
echo "$out" | grep -q 'command not found' && fail "no root, no sudo: $out"
[ -z "$calls" ] || fail "no root, no sudo: ran $calls"

# The default set is what building and running need; --test adds the test tools.
echo "$out" | grep -q 'xvfb\|libbenchmark-dev\|clang-format' && fail "default set has test tools: $out"
run 1000 "" "" --test
echo "$out" | grep -q 'apt-get install .*xvfb' || fail "--test leaves out xvfb: $out"
echo "$out" | grep -q 'libbenchmark-dev' || fail "--test leaves out libbenchmark-dev: $out"
echo "$out" | grep -q 'qt6-base-dev' || fail "--test leaves out the build set: $out"

# Everything present: nothing to do, exit 0 whoever runs it.
all=$(echo "$out" | grep '^apt-get install' | tr ' ' '\n' | grep -v '^-\|^apt-get$\|^install$')
run 1000 "" "$all" --test
[ "$code" -eq 0 ] || fail "all installed: exit $code ($out)"
[ -z "$calls" ] || fail "all installed: ran $calls"

# With sudo: it asks sudo; as root: apt-get directly, only what is missing.
run 1000 "$with_sudo" "$all"
[ "$code" -eq 0 ] || fail "sudo: exit $code"
run 1000 "$with_sudo" ""
echo "$calls" | grep -q '^sudo apt-get install' || fail "with sudo: calls were: $calls"
without_python=$(echo "$all" | grep -vx python3)
run 0 "" "$without_python"
[ "$code" -eq 0 ] || fail "root: exit $code ($out)"
echo "$calls" | grep -qx 'apt-get install -y -q --no-install-recommends python3' ||
    fail "root: calls were: $calls"

# Unknown options are refused.
run 0 "" "$all" --tests
[ "$code" -eq 2 ] || fail "unknown option: exit $code"

[ "$status" -eq 0 ] && echo "install-deps.sh: all cases pass"
exit "$status"
