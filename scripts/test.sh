#!/usr/bin/env bash
# Sets up this machine, builds the suite and runs every test. Extra arguments go to ctest.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/build.sh
build="${QZ_BUILD_DIR:-build}"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@"
