#!/usr/bin/env bash
# Sets up this machine, builds what a user runs (the qz_suite target: programs, libraries and their
# sibling files; no tests) and starts the phone manager. On a machine without a display (no $DISPLAY, no
# $WAYLAND_DISPLAY) it runs under a virtual X display (Xvfb) that this script starts and stops.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/build.sh qz_suite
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
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

# No display: a private Xvfb on the first free display number (it tells us which through -displayfd),
# reachable only with the cookie in our own authority file, as xvfb-run does it. It runs in a session of
# its own so that Ctrl+C reaches only this script, which stops the program first and then the Xvfb.
work="$(mktemp -d "${TMPDIR:-/tmp}/qz-run.XXXXXX")"
xvfb_pid=""
program_pid=""
cleanup() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill -TERM "$program_pid" 2>/dev/null || true
    # A program that does not end on SIGTERM within ten seconds is killed.
    for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

export XAUTHORITY="$work/Xauthority"
: >"$XAUTHORITY"
cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
# The server takes every cookie of its authority file, whatever display the entry names.
xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
mkfifo "$work/display"
setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -auth "$XAUTHORITY" 3>"$work/display" \
  >"$work/Xvfb.log" 2>&1 &
xvfb_pid=$!
number=""
read -r -t 30 number <"$work/display" || true
if [ -z "$number" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/Xvfb.log" >&2
  exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"
export DISPLAY=":$number"
cat >&2 <<EOF
No display: the phone manager runs under Xvfb on display :$number.
  A screenshot (ImageMagick):  XAUTHORITY=$XAUTHORITY import -display :$number -window root shot.png
  Ctrl+C here stops the phone manager and that Xvfb.
EOF
"$program" "$@" &
program_pid=$!
status=0
wait "$program_pid" || status=$?
program_pid=""
exit "$status"
