#!/usr/bin/env bash
# Installs everything, builds, and starts Corvina.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}

# Register the corvina:// scheme for this user: the desktop entry, pointing
# at this build, in the user's applications folder.
exe="$(cd "$BUILD_DIR" && pwd)/corvina"
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
sed -e "s|^Exec=.*|Exec=\"$exe\" %u|" -e "s|^TryExec=.*|TryExec=$exe|" packaging/corvina.desktop >"$apps/corvina.desktop"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$apps" || true
gio mime x-scheme-handler/corvina corvina.desktop >/dev/null 2>&1 ||
  xdg-mime default corvina.desktop x-scheme-handler/corvina 2>/dev/null || true

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display found: starting Corvina in a virtual display (Xvfb)." >&2
  exec xvfb-run -a -s "-screen 0 1400x1000x24" "$BUILD_DIR/corvina" "$@"
fi
exec "$BUILD_DIR/corvina" "$@"
