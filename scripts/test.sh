#!/usr/bin/env bash
# Installs everything, builds, and runs every test: the native tests (unit,
# integration and desktop end to end under Xvfb) through CTest, the chat road
# in the desktop window, then the web interface's tests. Each stage's time and
# result is printed at the end; the exit code is 1 when any stage failed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR
JOBS=$(nproc)

status=0
times=()
# stage NAME COMMAND...: runs it, keeps its time and result, never stops the run.
stage() {
  local name=$1 start=$SECONDS result=passed
  shift
  echo "=== $name"
  "$@" || { result=FAILED; status=1; }
  times+=("$(printf '%-28s %5d s  %s' "$name" $((SECONDS - start)) "$result")")
}
summary() {
  echo "=== stage times (total $SECONDS s, $JOBS CPUs, load $(cut -d' ' -f1-3 /proc/loadavg))"
  printf '%s\n' "${times[@]}"
}
trap summary EXIT

stage "set-up and build" ./scripts/setup.sh
((status == 0)) || exit 1
stage "CTest" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS"
# The chat road in the real window (real OpenCode, fake model, stand-ins), one
# application at a time, after the desktop tests so the windows never overlap.
stage "desktop chat" node --test --test-concurrency=1 tests/desktop-chat/
stage "Vitest" bash -c 'cd app && npx vitest run'
# The service clients against the real OpenCode and the fake model server.
stage "Vitest against OpenCode" bash -c 'cd app && npx vitest run --config vitest.integration.config.ts'
# The fake model, and the real OpenCode answering through it.
stage "fake model" node --test tests/fake-model/
# The interface in a real browser (Debian's chromium) against the account stand-in.
stage "browser" bash -c 'cd app && npm run --silent e2e'
exit $status
