#!/usr/bin/env bash
# Configures the build folder $QZ_BUILD_DIR (default build/) when it needs it: when it has not been
# configured yet or $QZ_CMAKE_ARGS changed since the last time. Later changes to the CMake files need no
# call here: Ninja re-runs CMake by itself before it builds.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
build="${QZ_BUILD_DIR:-build}"
stamp="$build/.qz-cmake-args"
args="${QZ_CMAKE_ARGS:-}"

if [ -f "$build/build.ninja" ] && [ -f "$build/CMakeCache.txt" ] && [ -f "$stamp" ] \
   && [ "$(cat "$stamp")" = "$args" ]; then
  exit 0
fi
# A configure that fails half-way leaves no stamp, so the next start configures again.
rm -f "$stamp"
# QZ_CMAKE_ARGS holds several arguments, split at blanks.
# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja $args
printf '%s' "$args" > "$stamp"
