#!/usr/bin/env bash
# Installs everything, builds, and starts Corvina.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display found: starting Corvina in a virtual display (Xvfb)." >&2
  exec xvfb-run -a -s "-screen 0 1400x1000x24" "$BUILD_DIR/corvina" "$@"
fi
exec "$BUILD_DIR/corvina" "$@"
