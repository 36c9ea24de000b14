#!/usr/bin/env bash
# Prints the stripped size of the executable, the embedded web build as stored
# (zstd frames) and as built, and what the executable would weigh with the
# build stored as is (the baseline).
#   bench/executable_size.sh [build-dir]
set -euo pipefail
build=${1:-build}
exe=$build/corvina
blob=$build/generated/assets/assets.bin
dist=$build/web/dist
[[ -x $exe && -f $blob && -d $dist ]] || { echo "build the project first (scripts/setup.sh)" >&2; exit 1; }
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
strip -o "$tmp" "$exe"
mb() { awk -v b="$1" 'BEGIN { printf "%.2f MB", b / 1000000 }'; }
stripped=$(stat -c %s "$tmp")
stored=$(stat -c %s "$blob")
built=$(find "$dist" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
echo "stripped executable:                 $(mb "$stripped") (goal <= 8 MB)"
echo "  embedded web build, stored (zstd): $(mb "$stored")"
echo "  embedded web build, as built:      $(mb "$built")"
echo "  baseline, the build stored as is:  $(mb $((stripped - stored + built)))"
