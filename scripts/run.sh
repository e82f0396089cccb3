#!/usr/bin/env bash
# Sets up this machine, builds the suite and starts the phone manager. On a machine without a display
# (no $DISPLAY, no $WAYLAND_DISPLAY) it runs under a virtual X display (Xvfb).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/build.sh
build="${QZ_BUILD_DIR:-build}"
program="$build/bin/QzPhoneManager"
if [ ! -x "$program" ]; then
  echo "The phone manager (QzPhoneManager) was not built." >&2
  exit 1
fi
# The web engine's sandbox cannot run as root; Chromium refuses to start there without this.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX="${QTWEBENGINE_DISABLE_SANDBOX:-1}"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting the phone manager under Xvfb." >&2
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$program" "$@"
fi
exec "$program" "$@"
