#!/bin/bash
# Runs a command on a virtual X display of its own, so that windowed tests
# can run side by side. Xvfb's own choice of a free number (-displayfd)
# races when many servers start at once, so each test first claims a number
# with a lock directory of ours (atomic mkdir), then starts Xvfb on it, and
# uses it only once that server answers.
set -u
lock_root=${TMPDIR:-/tmp}
xvfb=
claimed=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  [ -n "$claimed" ] && rm -rf "$claimed"
  xvfb=
  claimed=
}
trap cleanup EXIT

# A number nobody uses: no server's lock or socket, and no live claim.
claim() {
  local n=$1 dir="$lock_root/tavrelle-display-$1"
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && return 1
  if ! mkdir "$dir" 2>/dev/null; then
    local owner
    owner=$(cat "$dir/pid" 2>/dev/null)
    # A claim left by a test that was killed is taken over.
    [ -n "$owner" ] && ! kill -0 "$owner" 2>/dev/null && rm -rf "$dir" && mkdir "$dir" 2>/dev/null || return 1
  fi
  echo $$ >"$dir/pid"
  claimed=$dir
}

start_on() {
  local n=$1 log=$2
  # -noreset: a server that resets as its last client leaves refuses the next one for a moment.
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$log" 2>&1 &
  xvfb=$!
  for _ in $(seq 200); do
    kill -0 "$xvfb" 2>/dev/null || return 1
    if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
      kill -0 "$xvfb" 2>/dev/null || return 1
      return 0
    fi
    sleep 0.05
  done
  return 1
}

log=$(mktemp)
for n in $(seq 20 400); do
  claim "$n" || continue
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
"$@"
status=$?
cleanup
exit "$status"
