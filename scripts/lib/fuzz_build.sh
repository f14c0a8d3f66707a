# The clang build of the fuzz targets (build-fuzz, or NORVELLE_FUZZ_BUILD_DIR):
# every source instrumented with AddressSanitizer, UndefinedBehaviorSanitizer
# and libFuzzer's coverage. Sourced by tests/fuzz/run_fuzz.sh and scripts/fuzz;
# norvelle_fuzz_configure sets it up the first time.
norvelle_fuzz_build="${NORVELLE_FUZZ_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build-fuzz}"

norvelle_fuzz_configure() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  [ -f "$norvelle_fuzz_build/build.ninja" ] && return 0
  local launcher=()
  if command -v ccache >/dev/null; then
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  CXX=clang++ cmake -S "$root" -B "$norvelle_fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVELLE_FUZZ=ON \
    "${launcher[@]}"
}
