#!/usr/bin/env bash
# Installs everything, builds, and runs every test: the native tests (unit,
# integration and desktop end to end under Xvfb) through CTest, the chat road
# in the desktop window, then the web interface's tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
JOBS=$(nproc)

status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" || status=1
# The chat road in the real window (real OpenCode, fake model, stand-ins), one
# application at a time, after the desktop tests so the windows never overlap.
BUILD_DIR="$BUILD_DIR" node --test --test-concurrency=1 tests/desktop-chat/ || status=1
(cd app && npx vitest run) || status=1
# The service clients against the real OpenCode and the fake model server.
(cd app && npx vitest run --config vitest.integration.config.ts) || status=1
node --test tests/fake-model/ || status=1  # the fake model, and the real OpenCode answering through it
# The interface in a real browser (Debian's chromium) against the account stand-in.
(cd app && npm run --silent e2e) || status=1
exit $status
