#!/usr/bin/env bash
# Sets up this machine, builds the suite and starts the phone manager.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-deps.sh
build="${QZ_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja ${QZ_CMAKE_ARGS:-}
cmake --build "$build" --parallel
program="$build/bin/QzPhoneManager"
if [ ! -x "$program" ]; then
  echo "The phone manager (QzPhoneManager) is not built yet: so far the suite has only its libraries." >&2
  exit 1
fi
exec "$program" "$@"
