#!/bin/bash
# The whole path with real input events: input and output chosen through
# the file dialogs, the 1000 Hz band to the top and the 31 Hz band to the
# bottom, OK, "Apply-to-WAV...", "Do it !". The output must equal, byte for
# byte, what tavrelle-cli writes for the same nine slider positions.
# Usage: e2e_run.sh TAVRELLE TAVRELLE_CLI   (on a display of its own)
set -u
tavrelle=$1
cli=$2
. "$(dirname "$0")/x11-helpers.sh"

use_work_folder
cd "$work" || exit 1
# 1.3 s of stereo noise at 22050 Hz: not a whole number of blocks.
sox -n -r 22050 -b 16 -c 2 "in put.wav" synth 1.3 pinknoise gain -6 || fail "sox"

start_program "$work/tavrelle.log" "$tavrelle"
main=$(wait_window Tavrelle) || exit 1
wait_painted "$main"

choose_file() {  # key, dialog caption, name to type
  focus "$main"
  xdotool key "$1"
  local dialog
  dialog=$(wait_window "$2") || exit 1
  wait_painted "$dialog"
  focus "$dialog"
  xdotool type --delay 5 "$3"
  xdotool key Return
  wait_gone "$2"
}
choose_file alt+i "File Open" "in put.wav"
choose_file alt+o "File Save As" "Out.WAV"

focus "$main"
xdotool key alt+e
adjust=$(wait_window "Set Frequency Adjustment") || exit 1
wait_painted "$adjust"
# Slider 106 (1000 Hz) at 179,10 and slider 101 (31 Hz) at 54,10, each
# 10 x 85 dialog units: shaft clicks just inside the arrows, ten steps each.
for _ in 1 2 3 4 5 6; do click_at "$adjust" 368 42; done
for _ in 1 2 3 4 5 6; do click_at "$adjust" 118 168; done
click_at "$adjust" 380 265  # OK at 175,125, 30 x 15
wait_gone "Set Frequency Adjustment"

focus "$main"
xdotool key alt+a
status=$(wait_window Status) || exit 1
wait_painted "$status"
click_at "$status" 320 235  # "Do it !" at 145,110, 30 x 15
wait_gone Status

exit_by_menu

"$cli" --strict --quiet --levels 100,50,50,50,50,0,50,50,50 "in put.wav" expected.wav >/dev/null || fail "tavrelle-cli"
[ -f Out.WAV ] || fail "no output file Out.WAV (letter case kept)"
cmp Out.WAV expected.wav || fail "output differs from tavrelle-cli"
# The sliders did move: the result is not what flat bands give.
"$cli" --quiet "in put.wav" flat.wav >/dev/null
cmp -s Out.WAV flat.wav && fail "output equals the flat run"
echo "PASS"
