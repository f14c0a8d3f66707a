#!/usr/bin/env bash
# Fuzzes the JSON store readers with libFuzzer (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer). One command, from anywhere:
#
#   tests/fuzz/run_json_store_fuzz.sh [seconds]        # default 60
#
# Builds into build-fuzz/ (its own clang build of the core, apart from
# build/), grows the corpus in build-fuzz/fuzz-corpus/json_store from the
# seeds in tests/fuzz/corpus/json_store, and leaves a crashing input in
# build-fuzz/fuzz-artifacts/. Replay one: build-fuzz/tests/fuzz/fuzz_json_store <file>
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${NORVELLE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"

if [ ! -f "$build/build.ninja" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVELLE_FUZZ=ON \
    "${launcher[@]}"
fi
cmake --build "$build" --target fuzz_json_store

corpus="$build/fuzz-corpus/json_store"
artifacts="$build/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"
exec "$build/tests/fuzz/fuzz_json_store" -max_total_time="$seconds" -max_len=65536 \
  -dict="$root/tests/fuzz/json_store.dict" -artifact_prefix="$artifacts/" \
  "$corpus" "$root/tests/fuzz/corpus/json_store"
