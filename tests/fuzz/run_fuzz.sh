#!/usr/bin/env bash
# Runs one libFuzzer target (clang, AddressSanitizer, UndefinedBehaviorSanitizer):
#
#   tests/fuzz/run_fuzz.sh <target> [seconds] [max input bytes]
#
# <target> is the name without "fuzz_" (json_store, rtf_reader, skill_front_matter). Builds into
# build-fuzz/ (its own clang build of the core, apart from build/), grows the
# corpus in build-fuzz/fuzz-corpus/<target> from the seeds in
# tests/fuzz/corpus/<target>, uses tests/fuzz/<target>.dict, and leaves a
# crashing input in build-fuzz/fuzz-artifacts/. Replay one:
# build-fuzz/tests/fuzz/fuzz_<target> <file>
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${NORVELLE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
target="$1"
seconds="${2:-60}"
max_len="${3:-65536}"

if [ ! -f "$build/build.ninja" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVELLE_FUZZ=ON \
    "${launcher[@]}"
fi
cmake --build "$build" --target "fuzz_$target"

corpus="$build/fuzz-corpus/$target"
artifacts="$build/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"
exec "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" \
  -dict="$root/tests/fuzz/$target.dict" -artifact_prefix="$artifacts/" \
  "$corpus" "$root/tests/fuzz/corpus/$target"
