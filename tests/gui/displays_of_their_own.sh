#!/bin/bash
# Runs of with-display.sh started at once, each with a TMPDIR of its own,
# get displays of their own, each served by the Xvfb its own run started:
# the display's lock names a child of that run, and a mark set on the root
# window is still the run's own once every run has set its mark (runs
# sharing one server would see the last one's).
set -u
with_display=$1
runs=${2:-6}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

probe() {
  local name=$1 work=$2 runs=$3 n=${DISPLAY#:} holder parent
  read -r holder <"/tmp/.X$n-lock" || { echo "$name: no lock for $DISPLAY"; return 1; }
  parent=$(ps -o ppid= -p "$holder" | tr -d ' ')
  [ "$parent" = "$PPID" ] || { echo "$name: $DISPLAY is served by $holder, not by its own run's server"; return 1; }
  echo "$DISPLAY" >"$work/$name.display"
  xprop -root -f TAVRELLE_RUN 8s -set TAVRELLE_RUN "$name" || return 1
  touch "$work/$name.set"
  for _ in $(seq 400); do
    [ "$(ls "$work"/*.set 2>/dev/null | wc -l)" -ge "$runs" ] && break
    sleep 0.05
  done
  local mark
  mark=$(xprop -root TAVRELLE_RUN)
  [ "$mark" = "TAVRELLE_RUN(STRING) = \"$name\"" ] || { echo "$name: $DISPLAY shows $mark"; return 1; }
}
export -f probe

pids=()
for i in $(seq "$runs"); do
  mkdir "$work/tmp$i"
  TMPDIR="$work/tmp$i" "$with_display" bash -c 'probe "$@"' probe "run$i" "$work" "$runs" >"$work/run$i.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in $(seq "$runs"); do
  wait "${pids[$((i - 1))]}" || { failed=1; echo "run$i failed:"; cat "$work/run$i.log"; }
done
displays=$(cat "$work"/*.display 2>/dev/null | sort)
if [ "$(echo "$displays" | uniq | wc -l)" != "$runs" ]; then
  echo "the runs did not get $runs displays of their own:" $displays
  failed=1
fi
[ "$failed" = 0 ] && echo "PASS: $runs runs, displays" $displays
exit "$failed"
