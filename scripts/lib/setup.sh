# Shared set-up of scripts/run and scripts/test: install what is missing,
# configure and build. Sourced, not run.

set -euo pipefail

NORVELLE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
NORVELLE_BUILD="${NORVELLE_BUILD_DIR:-$NORVELLE_ROOT/build}"

# Debian 12 packages the build, the app and the tests need.
NORVELLE_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config lld python3
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-qpa-plugins qt6-svg-dev
  qt6-webengine-dev qt6-webchannel-dev qt6-pdf-dev qt6-translations-l10n
  fonts-noto-cjk
  libicu-dev shared-mime-info libssl-dev
  qtkeychain-qt6-dev libsecret-1-dev gnome-keyring libsecret-tools dbus dbus-x11
  tzdata xdg-utils
  nodejs npm poppler-utils
  libarchive-dev zip unzip
  tesseract-ocr tesseract-ocr-chi-sim tesseract-ocr-chi-tra tesseract-ocr-eng pandoc
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui qt6-image-formats-plugins
  apache2-bin openssl
)

# Packages that count as present when their command is: a Node.js from
# another source (one that brings its own npm) is used as it is.
declare -gA NORVELLE_PACKAGE_COMMANDS=([nodejs]=node [npm]=npm)

norvelle_log() { printf '\033[1m[norvelle]\033[0m %s\n' "$*" >&2; }

norvelle_missing_packages() {
  local missing=() pkg
  for pkg in "${NORVELLE_PACKAGES[@]}"; do
    if [ -n "${NORVELLE_PACKAGE_COMMANDS[$pkg]:-}" ] && command -v "${NORVELLE_PACKAGE_COMMANDS[$pkg]}" >/dev/null; then
      continue
    fi
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  printf '%s\n' "${missing[@]}"
}

norvelle_install_packages() {
  local missing
  mapfile -t missing < <(norvelle_missing_packages | sed '/^$/d')
  [ "${#missing[@]}" -gt 0 ] || return 0
  norvelle_log "installing Debian packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { norvelle_log "need root or sudo to install: ${missing[*]}"; exit 1; }
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
}

# The npm packages of the program's resources (the Typst compiler, the book
# font, and the editor's CodeMirror packages with esbuild to bundle them) install into the project's node_modules from the committed lock file,
# only when that lock file changed since the last install: a second run
# installs nothing. Install scripts of the packages are not run.
norvelle_install_node_modules() {
  local lock="$NORVELLE_ROOT/package-lock.json" stamp="$NORVELLE_ROOT/node_modules/.norvelle-lock.sha256"
  local wanted
  wanted="$(sha256sum "$lock" | cut -d' ' -f1)"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    return 0
  fi
  norvelle_log "installing npm packages (npm ci)"
  (cd "$NORVELLE_ROOT" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  printf '%s\n' "$wanted" >"$stamp"
}

# The writing editor's script, bundled by esbuild from web/editor and the
# CodeMirror packages; rebuilt only when a source or the lock file is newer.
norvelle_build_editor_bundle() {
  local bundle="$NORVELLE_ROOT/resources/MarkdownEditor/editor.bundle.js"
  local newer
  if [ -f "$bundle" ]; then
    newer="$(find "$NORVELLE_ROOT/web/editor" "$NORVELLE_ROOT/package-lock.json" -newer "$bundle" -print -quit)"
    [ -n "$newer" ] || return 0
  fi
  norvelle_log "bundling the writing editor (esbuild)"
  mkdir -p "$(dirname "$bundle")"
  "$NORVELLE_ROOT/node_modules/.bin/esbuild" "$NORVELLE_ROOT/web/editor/editor.js" --bundle --format=iife \
    --minify --target=chrome100 --legal-comments=none --log-level=warning --outfile="$bundle"
}

# The cache hashes paths under its base folder relative to the build folder,
# so a second checkout beside this one, or a clean clone in the same place,
# compiles little (the build writes no absolute path into an object: see
# cmake/NorvelleBuild.cmake). The checkout's parent folder is the base, unless
# one set in the environment or the cache's configuration already holds the
# checkout.
norvelle_ccache_base_dir() {
  local base="${CCACHE_BASEDIR:-$(ccache -k base_dir 2>/dev/null || true)}"
  if [ -n "$base" ] && [[ "$NORVELLE_ROOT/" == "${base%/}/"* ]]; then
    return 0
  fi
  base="$(dirname "$NORVELLE_ROOT")"
  [ "$base" != / ] || base="$NORVELLE_ROOT"
  export CCACHE_BASEDIR="$base"
}

norvelle_build() {
  local launcher=()
  if command -v ccache >/dev/null; then
    # A fixed cache folder under the real home, so test runs with a fresh HOME keep it.
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
    norvelle_ccache_base_dir
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  if [ ! -f "$NORVELLE_BUILD/build.ninja" ]; then
    norvelle_log "configuring $NORVELLE_BUILD"
    cmake -S "$NORVELLE_ROOT" -B "$NORVELLE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
  fi
  norvelle_log "building"
  # NORVELLE_JOBS caps the build's parallel jobs (the build tool's default
  # otherwise); NORVELLE_BUILD_TARGETS, when set, names the only targets to
  # build (space-separated).
  local targets=()
  [ -z "${NORVELLE_BUILD_TARGETS:-}" ] || read -r -a targets <<<"$NORVELLE_BUILD_TARGETS"
  cmake --build "$NORVELLE_BUILD" --parallel ${NORVELLE_JOBS:-} ${targets[@]:+--target "${targets[@]}"}
}

norvelle_setup() {
  norvelle_install_packages
  norvelle_install_node_modules
  norvelle_build_editor_bundle
  norvelle_build
}
