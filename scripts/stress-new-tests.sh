#!/usr/bin/env bash
# Runs the test files changed since a commit several times at once on two
# cores, the way a busy CI machine would run them, and reports every copy that
# failed. A test that fails here now and then is a fault of the test or of the
# product, to be found before it lands.
#
#   scripts/stress-new-tests.sh [-n COPIES] [-c CPUS] [--no-build] [BASE]
#
# BASE (default HEAD): the commit to compare with; files changed since it,
# committed or not, and new files are taken. COPIES (default 3) runs of each
# file start at once, all pinned to CPUS (default 0,1). Test files are:
#   app/src/**/*.test.ts(x)         Vitest
#   app/src/**/*.integration.ts     Vitest against the real OpenCode
#   app/e2e/**/*.e2e.ts             Vitest in Chromium
#   tests/{unit,companions,integration,desktop}/*_test.cpp   their CTest cases
#   tests/desktop-chat/*.test.mjs, tests/fake-model/*.test.mjs   node --test
# A changed helper of the tests (app/src/test/, a support file or fixture
# under tests/) runs every test that uses it. Logs stay in the folder printed
# at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

copies=3 cpus=0,1 build=1 base=HEAD
while (($#)); do
  case $1 in
    -n) copies=$2; shift 2 ;;
    -c) cpus=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    -h | --help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) base=$1; shift ;;
  esac
done
git rev-parse --verify --quiet "$base^{commit}" >/dev/null || { echo "not a commit: $base" >&2; exit 2; }
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR

mapfile -t changed < <({ git diff --name-only "$base" --; git ls-files --others --exclude-standard; } | sort -u)
vitest=() integration=() e2e=() node_tests=() desktop_chat=() suites=() labels=()
for file in "${changed[@]}"; do
  [[ -f $file ]] || continue
  case $file in
    app/src/test/*) vitest+=(src) ;;
    tests/desktop-chat/support/*) mapfile -t -O "${#desktop_chat[@]}" desktop_chat < <(ls tests/desktop-chat/*.test.mjs) ;;
    tests/fake-model/*.mjs) [[ $file == *.test.mjs ]] || mapfile -t -O "${#node_tests[@]}" node_tests < <(ls tests/fake-model/*.test.mjs) ;;&
    tests/support/*) labels+=(unit integration desktop) ;;
    tests/unit/* | tests/companions/* | tests/integration/* | tests/desktop/*)
      [[ $file == *_test.cpp ]] || { dir=${file#tests/}; labels+=("${dir%%/*}"); } ;;&
    app/src/*.test.ts | app/src/*.test.tsx) vitest+=("${file#app/}") ;;
    app/src/*.integration.ts) integration+=("${file#app/}") ;;
    app/e2e/*.e2e.ts) e2e+=("${file#app/}") ;;
    tests/desktop-chat/*.test.mjs) desktop_chat+=("$file") ;;
    tests/fake-model/*.test.mjs) node_tests+=("$file") ;;
    tests/unit/*_test.cpp | tests/companions/*_test.cpp | tests/integration/*_test.cpp | tests/desktop/*_test.cpp)
      mapfile -t -O "${#suites[@]}" suites < <(sed -nE 's/^\s*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(\s*([A-Za-z0-9_]+)\s*,.*/\2/p' "$file" | sort -u) ;;
  esac
done

groups=0
mapfile -t desktop_chat < <(printf '%s\n' "${desktop_chat[@]}" | sort -u | sed '/^$/d')
mapfile -t node_tests < <(printf '%s\n' "${node_tests[@]}" | sort -u | sed '/^$/d')
mapfile -t labels < <(printf '%s\n' "${labels[@]}" | sort -u | sed '/^$/d')
for list in vitest integration e2e node_tests desktop_chat suites labels; do
  declare -n entries=$list
  ((${#entries[@]})) && groups=$((groups + 1))
done
if ((groups == 0)); then
  echo "No test files changed since $base."
  exit 0
fi

if ((build)); then ./scripts/setup.sh >/dev/null; fi

logs=$(mktemp -d "${TMPDIR:-/tmp}/corvina-stress-XXXXXX")
account_pid=""
cleanup() { [[ -n $account_pid ]] && kill "$account_pid" 2>/dev/null || true; }
trap cleanup EXIT

# The desktop windows sign in against the account stand-in on the port their
# interface was built with: one stand-in serves every copy, so that none of
# them stops it under the others.
if ((${#desktop_chat[@]})); then
  port=$(sed -nE 's|^VITE_TARNWELL_AUTH_SERVICE_URL=http://127\.0\.0\.1:([0-9]+)$|\1|p' app/.env.local)
  if ! curl -fsS "http://127.0.0.1:$port/health" >/dev/null 2>&1; then
    node companions/account-service/server.mjs --port "$port" --admin-port $((port + 1)) --state "$logs/account-state.json" \
      >"$logs/account-service.log" 2>&1 &
    account_pid=$!
    for _ in $(seq 100); do curl -fsS "http://127.0.0.1:$port/health" >/dev/null 2>&1 && break; sleep 0.1; done
  fi
fi

pids=() names=()
start() { # name, then the command
  local name=$1; shift
  for copy in $(seq "$copies"); do
    taskset -c "$cpus" "$@" >"$logs/$name.$copy.log" 2>&1 &
    pids+=($!) names+=("$name.$copy")
  done
}
if ((${#vitest[@]})); then start vitest bash -c 'cd app && exec npx vitest run "$@"' - "${vitest[@]}"; fi
if ((${#integration[@]})); then
  start integration bash -c 'cd app && exec npx vitest run --config vitest.integration.config.ts "$@"' - "${integration[@]}"
fi
if ((${#e2e[@]})); then start e2e bash -c 'cd app && exec npx vitest run --config vitest.e2e.config.ts "$@"' - "${e2e[@]}"; fi
for file in "${node_tests[@]}" "${desktop_chat[@]}"; do start "$(basename "$file" .test.mjs)" node --test "$file"; done
if ((${#suites[@]})); then
  regex="(^|/)($(IFS='|'; echo "${suites[*]}"))\\."
  start ctest ctest --test-dir "$BUILD_DIR" --output-on-failure -R "$regex"
fi
if ((${#labels[@]})); then
  start ctest-labels ctest --test-dir "$BUILD_DIR" --output-on-failure -L "^($(IFS='|'; echo "${labels[*]}"))\$"
fi

echo "Running ${#pids[@]} copies on CPUs $cpus (logs in $logs)..."
failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "  pass  ${names[$i]}"
  else
    echo "  FAIL  ${names[$i]}  ($logs/${names[$i]}.log)"
    failed=$((failed + 1))
  fi
done
if ((failed)); then
  echo "$failed of ${#pids[@]} copies failed."
  exit 1
fi
echo "All ${#pids[@]} copies passed."
