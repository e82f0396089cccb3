#!/usr/bin/env bash
# Sets up this machine, builds the suite and runs every test. Extra arguments go to ctest.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-deps.sh
build="${QZ_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja ${QZ_CMAKE_ARGS:-}
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@"
