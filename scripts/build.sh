#!/usr/bin/env bash
# Sets up this machine (the Debian packages the suite needs) and builds the suite into $QZ_BUILD_DIR
# (default build/); extra CMake arguments come from $QZ_CMAKE_ARGS.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-deps.sh
build="${QZ_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja ${QZ_CMAKE_ARGS:-}
cmake --build "$build" --parallel
