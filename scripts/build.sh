#!/usr/bin/env bash
# Sets up this machine (the Debian packages the suite needs), configures $QZ_BUILD_DIR (default build/)
# when needed and builds the targets given (default: everything, tests and benchmarks included).
# Extra CMake arguments come from $QZ_CMAKE_ARGS; the number of jobs from $CMAKE_BUILD_PARALLEL_LEVEL
# (default: the number of processors).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-deps.sh
bash scripts/configure.sh
build="${QZ_BUILD_DIR:-build}"
# A bare --parallel would ignore CMAKE_BUILD_PARALLEL_LEVEL: pass the number.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" --parallel "$jobs" "${targets[@]}"
