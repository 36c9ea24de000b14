#!/usr/bin/env bash
# Installs everything, builds, and starts Corvina.
set -euo pipefail
cd "$(dirname "$0")/.."
# The account service stand-in the interface signs in against, with the admin
# console beside it, and the bundle share service, all on loopback; setup.sh
# builds the interface with these addresses.
ACCOUNT_PORT=${CORVINA_ACCOUNT_PORT:-8788}
export CORVINA_ACCOUNT_PORT=$ACCOUNT_PORT
ADMIN_PORT=$((ACCOUNT_PORT + 1))
SHARE_PORT=$((ACCOUNT_PORT + 2))
./scripts/setup.sh corvina_app # the application and its sidecars, not the tests
BUILD_DIR=${BUILD_DIR:-build}
account_pid=""
if ! curl -fsS "http://127.0.0.1:$ACCOUNT_PORT/health" >/dev/null 2>&1; then
  state_dir="${XDG_STATE_HOME:-$HOME/.local/state}/corvina-account-service"
  mkdir -p "$state_dir" && chmod 700 "$state_dir"
  node companions/account-service/server.mjs --port "$ACCOUNT_PORT" --admin-port "$ADMIN_PORT" --state "$state_dir/state.json" &
  account_pid=$!
fi
share_pid=""
if ! curl -fsS "http://127.0.0.1:$SHARE_PORT/health" >/dev/null 2>&1; then
  share_dir="${XDG_STATE_HOME:-$HOME/.local/state}/corvina-share-service"
  mkdir -p "$share_dir" && chmod 700 "$share_dir"
  # A publish token for this run, handed to the Tarnwell server (through the
  # application's environment) so that bundles it publishes get share links.
  share_token=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  CORVINA_SHARE_PUBLISH_TOKEN=$share_token node companions/share-service/server.mjs --port "$SHARE_PORT" --dir "$share_dir/bundles" &
  share_pid=$!
  export TARNWELL_SHARE_SERVICE_URL="http://127.0.0.1:$SHARE_PORT" TARNWELL_SHARE_PUBLISH_TOKEN=$share_token
fi
trap '[[ -n $account_pid ]] && kill "$account_pid" 2>/dev/null; [[ -n $share_pid ]] && kill "$share_pid" 2>/dev/null' EXIT

# Register the corvina:// scheme for this user: the desktop entry, pointing
# at this build, in the user's applications folder.
exe="$(cd "$BUILD_DIR" && pwd)/corvina"
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
sed -e "s|^Exec=.*|Exec=\"$exe\" %u|" -e "s|^TryExec=.*|TryExec=$exe|" packaging/corvina.desktop >"$apps/corvina.desktop"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$apps" || true
gio mime x-scheme-handler/corvina corvina.desktop >/dev/null 2>&1 ||
  xdg-mime default corvina.desktop x-scheme-handler/corvina 2>/dev/null || true

# Without a session bus, the window's services (accessibility, settings) get
# a private one that ends with the application, instead of one that GLib
# would launch and leave running.
with_session_bus() {
  if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
    dbus-run-session -- "$@"
  else
    "$@"
  fi
}

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display found: starting Corvina in a virtual display (Xvfb)." >&2
  with_session_bus xvfb-run -a -s "-screen 0 1400x1000x24" "$BUILD_DIR/corvina" "$@"
  exit
fi
with_session_bus "$BUILD_DIR/corvina" "$@"
