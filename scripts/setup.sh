#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian machine (as root or
# with sudo) and builds it into build/. Safe to run again: steps that are
# already done are skipped.
#   scripts/setup.sh [target...]   builds only these CMake targets (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

DEB_PACKAGES=(
  cmake ninja-build g++ pkg-config git nodejs npm
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  nlohmann-json3-dev libcpp-httplib-dev zlib1g-dev libbz2-dev libzstd-dev libssl-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus-x11 dbus-daemon webkit2gtk-driver chromium
  curl unzip zip bzip2 zstd procps
  ripgrep # OpenCode searches files with rg and cannot fetch its own copy offline
  fonts-noto-cjk # the interface's texts are Chinese
  xdotool # the desktop tests type and click through X as a person does
)

missing=()
for pkg in "${DEB_PACKAGES[@]}"; do
  # node and npm may come from elsewhere on this kind of machine
  if [[ $pkg == nodejs || $pkg == npm ]] && command -v "${pkg/nodejs/node}" >/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Web interface dependencies, exactly as locked.
if [[ ! -d app/node_modules ]] || [[ app/package-lock.json -nt app/node_modules/.package-lock.json ]]; then
  (cd app && npm ci --no-audit --no-fund)
fi

# The pinned OpenCode engine (copied into the build's sidecars/ by CMake).
# Its install script only links the binary that the platform package already
# holds, so none is run.
if [[ ! -d tools/opencode/node_modules ]] || [[ tools/opencode/package-lock.json -nt tools/opencode/node_modules/.package-lock.json ]]; then
  (cd tools/opencode && npm ci --no-audit --no-fund --ignore-scripts)
fi

BUILD_DIR=${BUILD_DIR:-build}

# The hosted services the interface calls are the loopback stand-ins: the
# account service on CORVINA_ACCOUNT_PORT (default 8788), the admin console
# beside it and the bundle share service after that. Their addresses are fixed
# when the interface is built, so run.sh and the desktop tests both sign in
# against the stand-in on that port.
ACCOUNT_PORT=${CORVINA_ACCOUNT_PORT:-8788}
env_file=app/.env.local
env_text="VITE_TARNWELL_AUTH_SERVICE_URL=http://127.0.0.1:$ACCOUNT_PORT
VITE_TARNWELL_ADMIN_URL=http://127.0.0.1:$((ACCOUNT_PORT + 1))
VITE_TARNWELL_SHARE_URL=http://127.0.0.1:$((ACCOUNT_PORT + 2))"
if [[ ! -f $env_file || $(cat "$env_file") != "$env_text" ]]; then
  printf '%s\n' "$env_text" >"$env_file"
  rm -f "$BUILD_DIR/web/dist/index.html" # rebuild the interface with the new addresses
fi

if [[ ! -f $BUILD_DIR/build.ninja ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$BUILD_DIR" "${targets[@]}"
