#!/usr/bin/env bash
# Builds the program and runs the bundled demo game (examples/demo) in a
# window. Installs what is missing first. Without a DISPLAY it starts a
# private X server, runs the demo there for a few seconds, headless, and
# saves a screenshot of it in the build folder (the path is printed).
#
# BUILD_DIR (default build) chooses the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${BUILD_DIR:-build}

bash scripts/setup.sh
cmake -S "$ROOT" -B "$BUILD_DIR"
cmake --build "$BUILD_DIR" -j"$(nproc)" --target murvane
BIN=$ROOT/$BUILD_DIR/murvane
cd "$ROOT/examples/demo"

if [ -n "${DISPLAY:-}" ]; then
  echo "Running the demo in a window (START, the Enter key, quits)."
  exec "$BIN"
fi

# No display: a private Xvfb on a free display number, ended by its id.
n=60
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  xdpyinfo -display ":$n" >/dev/null 2>&1 && break
  sleep 0.1
done
echo "No DISPLAY set: running the demo headless on Xvfb :$n for 5 seconds."
SHOT=$ROOT/$BUILD_DIR/demo-headless.png
rm -f "$SHOT"
DISPLAY=":$n" ALSA_CONFIG_PATH="$ROOT/tests/asound.conf" \
  timeout 5 "$BIN" </dev/null &
demo_pid=$!
# A picture of the window after 3 seconds of play.
sleep 3
wid=$(DISPLAY=":$n" xdotool search --onlyvisible --class allegro 2>/dev/null | head -n 1 || true)
if [ -n "$wid" ]; then
  DISPLAY=":$n" xwd -silent -nobdrs -id "$wid" 2>/dev/null | convert xwd:- "png:$SHOT" 2>/dev/null || rm -f "$SHOT"
fi
status=0
wait "$demo_pid" || status=$?
if [ "$status" -eq 124 ]; then
  echo "The demo ran for 5 seconds and was ended (set DISPLAY to play it)."
  status=0
fi
if [ -s "$SHOT" ]; then
  echo "Screenshot of the headless run: $SHOT"
else
  echo "No screenshot was taken (the demo's window did not appear)."
fi
exit "$status"
