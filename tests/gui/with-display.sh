#!/bin/bash
# Runs a command on a virtual X display of its own, so that windowed tests
# can run side by side: Xvfb picks a free display number and reports it.
set -u
state=$(mktemp -d)
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$state/display" 2>"$state/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do
  [ -s "$state/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$state/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$state/xvfb.log" >&2
  kill "$xvfb" 2>/dev/null
  rm -rf "$state"
  exit 1
fi
export DISPLAY=":$(head -n1 "$state/display")"
"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$state"
exit "$status"
