#!/bin/bash
# Screenshots of the status dialog taken while a long run blocks the
# program: the data-format line shows, and the blue bar lies exactly inside
# its frame (rows 121..138, from column 37, never past column 505).
# Usage: e2e_midrun.sh TAVRELLE   (on a display of its own)
set -u
tavrelle=$1
. "$(dirname "$0")/x11-helpers.sh"

work=$(mktemp -d)
trap 'kill "$app" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
# Long enough to be caught mid-run, and not a whole number of blocks.
sox -n -r 44100 -b 16 -c 2 long.wav synth 150.003 pinknoise gain -6 || fail "sox"

"$tavrelle" 2>"$work/tavrelle.log" &
app=$!
watch_process "$app" "$work/tavrelle.log"
main=$(wait_window Tavrelle) || exit 1
wait_painted "$main"
for pick in "alt+i:File Open:long.wav" "alt+o:File Save As:out.wav"; do
  IFS=: read -r key caption name <<<"$pick"
  focus "$main"; xdotool key "$key"
  dialog=$(wait_window "$caption") || exit 1
  wait_painted "$dialog"
  focus "$dialog"; xdotool type --delay 5 "$name"; xdotool key Return
  wait_gone "$caption"
done
focus "$main"; xdotool key alt+a
status=$(wait_window Status) || exit 1
wait_painted "$status"
geometry "$status"
click_at "$status" 320 235  # "Do it !"

shots=0
midRun=0
while xwininfo -id "$status" 2>/dev/null | grep -q IsViewable; do
  shot="$work/shot$shots.png"
  import -window root -crop "${WW}x${WH}+${WX}+${WY}" +repage "$shot" 2>/dev/null || break
  shots=$((shots + 1))
  box=$(convert "$shot" -fill black +opaque '#0000FF' -format '%@' info: 2>/dev/null)
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || continue
  w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
  [ "$w" -gt 0 ] || continue
  [ "$x" -eq 37 ] && [ "$y" -eq 121 ] && [ "$h" -eq 18 ] && [ $((x + w - 1)) -le 505 ] ||
    fail "blue outside the bar's place: ${w}x${h}+${x}+${y} in $shot"
  for frame in "36,120" "505,120" "36,139" "505,139" "200,120" "200,139"; do
    colour=$(convert "$shot" -format "%[pixel:p{$frame}]" info:)
    [[ "$colour" == "black" || "$colour" == "srgb(0,0,0)" || "$colour" == "gray(0)" ]] ||
      fail "frame pixel $frame is $colour in $shot"
  done
  # The format line (control 117 at 70,86, 180 x 10) holds text.
  ink=$(convert "$shot" -crop 360x20+140+172 +repage -colorspace gray -threshold 50% -format '%[fx:minima]' info:)
  [ "$ink" = 0 ] || fail "no data-format line mid-run in $shot"
  [ $((x + w - 1)) -lt 505 ] && midRun=$((midRun + 1))
  [ "$shots" -ge 400 ] && break
done
[ "$midRun" -gt 0 ] || fail "no screenshot caught the run under way ($shots taken)"
focus "$main"; xdotool key alt+x
wait "$app"; code=$?; app=
[ "$code" -eq 0 ] || fail "exit status $code"
echo "PASS ($midRun of $shots screenshots mid-run)"
