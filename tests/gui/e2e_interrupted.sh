#!/bin/bash
# A run stopped half way, by a signal or by the loss of the display (its X
# server killed): no hidden temporary is left beside the output, and the
# file the output was to replace is untouched.
# Usage: e2e_interrupted.sh TAVRELLE   (on a display of its own)
set -u
# Job control: a background job then keeps SIGINT, as one started from a
# terminal does.
set -m
tavrelle=$1
. "$(dirname "$0")/x11-helpers.sh"

use_work_folder 'exec 3>&- 2>/dev/null; [ -n "$server" ] && kill "$server" 2>/dev/null'
server=
cd "$work" || exit 1
sox -n -r 44100 -b 16 -c 2 source.wav synth 5 pinknoise gain -6 || fail "sox"
firstPart=$(($(stat -c %s source.wav) / 2))

# Starts a run whose input waits half way; returns once the run is writing.
start_run() {
  rm -f in.wav
  mkfifo in.wav
  printf 'old output' >out.wav
  exec 3<>in.wav
  start_program "$work/tavrelle.log" "$tavrelle" 3>&-
  main=$(wait_window Tavrelle) || exit 1
  wait_painted "$main"
  name_files_and_open_status in.wav out.wav
  click_at "$status" 320 235  # "Do it !"
  head -c "$firstPart" source.wav >&3
  for _ in $(seq 200); do
    [ -n "$(temporaries)" ] && return 0
    sleep 0.05
  done
  fail "the run never started writing"
}

temporaries() { find "$work" -maxdepth 1 -name '.tavrelle-*'; }

# The program ended by that cause, leaving out.wav as it was and nothing beside it.
check_left_alone() {  # WHAT
  [ -z "$(temporaries)" ] || fail "$1: temporary left: $(temporaries)"
  [ "$(cat out.wav)" = 'old output' ] || fail "$1: out.wav was changed"
}

for signal in TERM INT HUP; do
  start_run
  kill -s "$signal" "$app"
  wait "$app"; code=$?; app=
  exec 3>&-
  [ "$code" -eq $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal: exit status $code"
  check_left_alone "SIG$signal"
done

# On a server of this test's own, killed mid-run. Servers starting at once
# may pick one number: the one that loses ends, and this tries again.
for _ in $(seq 5); do
  rm -f "$work/display"
  Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp -noreset 4>"$work/display" 2>/dev/null &
  server=$!
  for _ in $(seq 200); do
    [ -s "$work/display" ] || ! is_running "$server" && break
    sleep 0.05
  done
  if [ -s "$work/display" ] && is_running "$server" && DISPLAY=":$(cat "$work/display")" xdpyinfo >/dev/null 2>&1; then
    break
  fi
  kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; server=
done
[ -n "$server" ] || fail "no X server of our own"
export DISPLAY=":$(cat "$work/display")"
start_run
kill "$server"; wait "$server" 2>/dev/null; server=
# The run notices once it draws its progress again: on several threads
# that may be only once the input has ended, so the feeder alone holds the
# FIFO open.
tail -c +$((firstPart + 1)) source.wav >&3 &
feeder=$!
exec 3>&-
for _ in $(seq 600); do is_running "$app" || break; sleep 0.05; done
is_running "$app" && fail "the program outlived its display"
wait "$app"; code=$?; app=
kill "$feeder" 2>/dev/null; wait "$feeder" 2>/dev/null
[ "$code" -ne 0 ] || fail "display lost: exit status 0"
check_left_alone "display lost"
echo "PASS"
