#!/bin/sh
# The benches that measure a vault stop with a message when its folder does
# not exist, and make nothing there: neither where the path points nor, for a
# relative path, in the folder they were started from.
#
#     missing_vault_check.sh BUILD_DIR SOURCE_DIR
set -u
build=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# refuses NAME COMMAND...: the command, run in $scratch/start, fails with a
# line naming the missing folder and leaves both folders empty.
refuses() {
    name=$1
    shift
    rm -rf "$scratch/start" "$scratch/out"
    mkdir "$scratch/start"
    if (cd "$scratch/start" && "$@") >"$scratch/out" 2>&1; then
        echo "FAIL $name: ran on a missing vault"; failures=$((failures + 1))
    elif ! grep -q "no vault folder" "$scratch/out"; then
        echo "FAIL $name: no message"; cat "$scratch/out"; failures=$((failures + 1))
    elif [ -e "$scratch/missing" ] || [ -n "$(ls -A "$scratch/start")" ]; then
        echo "FAIL $name: made a folder"; failures=$((failures + 1))
    else
        echo "ok $name"
    fi
}

absolute="$scratch/missing/\${VAULT:-book}"
relative="\${VAULT:-/tmp/book}"
refuses "vault load, absolute" "$build/bench/bench_vault_load" load "$absolute" --runs 1
refuses "vault load, relative" "$build/bench/bench_vault_load" load "$relative" --runs 1
refuses "open heartbeat, absolute" "$build/bench/bench_open_heartbeat" "$absolute" --seconds 1
refuses "open heartbeat, relative" "$build/bench/bench_open_heartbeat" "$relative" --seconds 1
refuses "app start, absolute" python3 "$source/bench/app_start.py" "$build" "$absolute" --runs 1
refuses "app start, relative" python3 "$source/bench/app_start.py" "$build" "$relative" --runs 1
exit $((failures > 0))
