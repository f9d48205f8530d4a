#!/bin/bash
# Runs a command on a virtual X display of its own, so that windowed tests
# can run side by side. Xvfb's own choice of a free number (-displayfd)
# races when many servers start at once, so each test tries the numbers in
# turn. A number is claimed where every X server claims it, by the server's
# own lock file (/tmp/.X<n>-lock, which Xvfb takes atomically and writes its
# PID into); whatever TMPDIR a test has, two servers never hold the same
# number. Xvfb that finds the number taken ends, and the display is used
# only once its lock names our own server and that server answers, so a
# test never talks to another test's server.
set -u
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  xvfb=
}
trap cleanup EXIT

# A number no server holds: no lock and no socket.
free() {
  [ ! -e "/tmp/.X$1-lock" ] && [ ! -e "/tmp/.X11-unix/X$1" ]
}

# The lock of display n names our server.
ours() {
  local holder
  read -r holder 2>/dev/null <"/tmp/.X$1-lock" || return 1
  [ "$holder" = "$xvfb" ]
}

start_on() {
  local n=$1 log=$2
  # -noreset: a server that resets as its last client leaves refuses the next one for a moment.
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$log" 2>&1 &
  xvfb=$!
  for _ in $(seq 200); do
    kill -0 "$xvfb" 2>/dev/null || return 1
    if ours "$n" && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
      # Still ours after it answered: the answer came from our server.
      kill -0 "$xvfb" 2>/dev/null && ours "$n" && return 0
      return 1
    fi
    sleep 0.05
  done
  return 1
}

log=$(mktemp)
for n in $(seq 20 400); do
  free "$n" || continue
  if start_on "$n" "$log"; then
    export DISPLAY=":$n"
    break
  fi
  cleanup
done
if [ -z "$xvfb" ]; then
  echo "Xvfb did not start:" >&2
  cat "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
# The cookie of an outer display (xvfb-run) is not for this one.
unset XAUTHORITY
# The tests' pixels are those of 1x: a scale factor set for the desktop
# does not reach them (a test of the factor sets its own).
unset FLTK_SCALING_FACTOR
"$@"
status=$?
cleanup
exit "$status"
