#!/usr/bin/env bash
# Runs one libFuzzer target (clang, AddressSanitizer, UndefinedBehaviorSanitizer):
#
#   tests/fuzz/run_fuzz.sh <target> [seconds] [max input bytes] [libFuzzer options...]
#
# <target> is the name without "fuzz_" (fuzz_memory_delta.cpp: memory_delta).
# Builds into build-fuzz/ (its own clang build of the core, apart from
# build/; NORVELLE_JOBS caps the build's jobs), grows the corpus in
# build-fuzz/fuzz-corpus/<target> from the seeds in tests/fuzz/corpus/<target>,
# uses tests/fuzz/<target>.dict when there is one, and leaves a crashing input
# in build-fuzz/fuzz-artifacts/. Replay one:
# build-fuzz/tests/fuzz/fuzz_<target> <file>
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/lib/fuzz_build.sh"
build="$norvelle_fuzz_build"
target="$1"
seconds="${2:-60}"
max_len="${3:-65536}"
shift $(($# < 3 ? $# : 3))

norvelle_fuzz_configure
cmake --build "$build" --target "fuzz_$target" ${NORVELLE_JOBS:+--parallel "$NORVELLE_JOBS"}

# The targets write their inputs to files under the temporary folder, and the
# store writer syncs each write: a memory file system keeps them fast.
[ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && export TMPDIR=/dev/shm
# An undefined-behaviour report ends the run like a crash, so its input is kept.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$root/scripts/ubsan.supp}"
corpus="$build/fuzz-corpus/$target"
artifacts="$build/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"
dict=()
[ -f "$root/tests/fuzz/$target.dict" ] && dict=("-dict=$root/tests/fuzz/$target.dict")
exec "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" \
  "${dict[@]}" -artifact_prefix="$artifacts/$target-" "$@" \
  "$corpus" "$root/tests/fuzz/corpus/$target"
