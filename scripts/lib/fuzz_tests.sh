# The suite's tests in the clang build of the fuzz targets (ASan + UBSan),
# built and run a chunk at a time: the whole suite built at once takes about
# 68 GB of disk there, a chunk a few. Sourced by scripts/fuzz --tests.
#
# Each chunk builds its tests' executables, runs them as scripts/sanitize
# does (its sanitizer options, the headless session of scripts/test), then
# removes the executables and every object of test code, so only the
# libraries, the program, the test support and the helper programs stay
# between chunks.
#
#   NORVELLE_FUZZ_CHUNK   tests per chunk (default 30)
#   NORVELLE_JOBS         the build's parallel jobs
#
# Test code is compiled without storing into the compiler cache: its objects
# are thrown away after their chunk and would only crowd the cache. The
# libraries, built first, go through the cache as usual.
norvelle_fuzz_tests_in_chunks() {
  local root build chunk
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  build="$norvelle_fuzz_build"
  chunk="${NORVELLE_FUZZ_CHUNK:-30}"
  local jobs=(${NORVELLE_JOBS:+--parallel "$NORVELLE_JOBS"})

  # What the arguments select, in CTest's order (the tests of one folder,
  # compiled in shared batches, stay together): every test, each built by its
  # name (a test that runs other programs, as bench_missing_vault does, has a
  # target of its name that builds them).
  local tests=()
  mapfile -t tests < <(cd "$build" && ctest -N "$@" | sed -n 's/^ *Test *#[0-9]*: *\([A-Za-z0-9_]*\)$/\1/p')
  if [ "${#tests[@]}" -eq 0 ]; then
    printf '\033[1m[fuzz]\033[0m no test matches: %s\n' "$*" >&2
    return 1
  fi

  printf '\033[1m[fuzz]\033[0m %s tests in chunks of %s; building the libraries\n' "${#tests[@]}" "$chunk" >&2
  # The program and its web module too: tests start the real executable.
  cmake --build "$build" "${jobs[@]}" --target norvelle norvelle_web norvelle_testsupport \
    norvelle_widget_test_headers norvelle_test_helpers

  local logs="$build/fuzz-tests"
  rm -rf "$logs"
  mkdir -p "$logs"
  local status=0 start=0 n=0
  while [ "$start" -lt "${#tests[@]}" ]; do
    local part=("${tests[@]:start:chunk}")
    start=$((start + chunk))
    n=$((n + 1))
    local regex
    regex="^($(IFS='|'; echo "${part[*]}"))\$"
    printf '\033[1m[fuzz]\033[0m chunk %s: %s … %s (%s tests)\n' "$n" "${part[0]}" "${part[-1]}" "${#part[@]}" >&2
    # The run's own arguments first: the chunk's -R, the last one, is the one CTest takes.
    if ! CCACHE_READONLY=1 NORVELLE_BUILD_DIR="$build" NORVELLE_BUILD_TARGETS="${part[*]}" CXX=clang++ \
        "$root/scripts/sanitize" "$@" -R "$regex" 2>&1 | tee "$logs/chunk-$n.log"; then
      status=1
    fi
    # A chunk whose build failed ran nothing: its tests count as failed.
    if grep -q '^FAILED: \|ninja: build stopped' "$logs/chunk-$n.log"; then
      printf '%s\n' "${part[@]}" | sed 's/$/ (not built)/' >>"$logs/failed.txt"
      status=1
    fi
    sed -n 's/^[[:space:]]*[0-9]* - \([A-Za-z0-9_]*\) (\(.*\))$/\1 (\2)/p' "$logs/chunk-$n.log" >>"$logs/failed.txt"
    local t
    for t in "${part[@]}"; do rm -f "$build/tests/$t"; done
    find "$build/tests/CMakeFiles" -path '*/tst_*' -name '*.o' -delete
    printf '\033[1m[fuzz]\033[0m chunk %s done; the build holds %s\n' "$n" "$(du -sh "$build" | cut -f1)" >&2
  done

  if [ -s "$logs/failed.txt" ]; then
    printf '\033[1m[fuzz]\033[0m failed (logs in %s):\n' "$logs" >&2
    cat "$logs/failed.txt" >&2
    return 1
  fi
  printf '\033[1m[fuzz]\033[0m all %s tests passed\n' "${#tests[@]}" >&2
  return "$status"
}
