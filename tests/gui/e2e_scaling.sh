#!/bin/bash
# The windowed program at a scale factor, with real input events: at 1x,
# under FLTK_SCALING_FACTOR=2, under Xft.dpi 192 and under both Xft.dpi
# 192 and FLTK_SCALING_FACTOR=0.75 (1.5x). Every window is its 1x size
# times the factor (the dialogs' sizes worked out from the script's dialog
# units); clicks at the factor times the 1x places move two sliders and
# press OK and "Do it !"; the output is what tavrelle-cli --strict writes.
# At 2x the bar's empty frame on the screen is the 1x screenshot with each
# pixel made 2 x 2.
# With "openbox" after the arguments, all of it under that window manager.
# Usage: e2e_scaling.sh TAVRELLE TAVRELLE_CLI SCREENSHOT_DIR [openbox]   (on a display of its own)
set -u
tavrelle=$(realpath "$1")
cli=$(realpath "$2")
shots=$(realpath -m "$3")
manager=${4:-}
. "$(dirname "$0")/x11-helpers.sh"

wm=
use_work_folder 'xprop -root -remove RESOURCE_MANAGER 2>/dev/null; [ -n "$wm" ] && kill "$wm" 2>/dev/null'
cd "$work" || exit 1
if [ "$manager" = openbox ]; then
  start_openbox
  shots=$shots/openbox
fi
mkdir -p "$shots"
script=$(dirname "$tavrelle")/tavrelle.rc
[ -f "$script" ] || fail "no $script beside the program"
sox -n -r 22050 -b 16 -c 2 in.wav synth 1.3 pinknoise gain -6 || fail "sox"
"$cli" --strict --quiet --levels 100,50,50,50,50,0,50,50,50 in.wav expected.wav >/dev/null || fail "tavrelle-cli"

# A dialog's width and height in dialog units, from its line in the script.
template_size() {  # NAME
  awk -v name="$1" '$1 == name && $2 == "DIALOG" {gsub(",", ""); print $5, $6; exit}' "$script"
}
# 1x pixels (two per dialog unit) times the factor, given in halves.
scaled() { echo $(($1 * halves / 2)); }

expect_size() {  # WINDOW WIDTH HEIGHT WHAT
  geometry "$1"
  [ "$WW" -eq "$2" ] && [ "$WH" -eq "$3" ] || fail "$4 at $label is ${WW}x${WH}, not $2x$3"
}
expect_template_size() {  # WINDOW TEMPLATE WHAT
  local units
  read -r -a units <<<"$(template_size "$2")"
  [ "${#units[@]}" -eq 2 ] || fail "no template $2 in $script"
  expect_size "$1" "$(scaled $((2 * units[0])))" "$(scaled $((2 * units[1])))" "$3"
}

# A window manager keeps a window within the screen: at 2x the main window
# and its frame are wider than the test screen, and only the width that
# fits is given.
expect_main_size() {  # WINDOW WIDTH HEIGHT
  geometry "$1"
  local screen frame
  screen=$(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1]; exit}')
  frame=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | awk -F'= ' '{split($2, e, ", "); print e[1] + e[2]}')
  if [ -n "$wm" ] && [ "$(($2 + ${frame:-0}))" -gt "$screen" ]; then
    [ "$((WW + frame))" -eq "$screen" ] && [ "$WH" -eq "$3" ] ||
      fail "the main window at $label is ${WW}x${WH} in a frame of $frame, not the screen's width $screen by $3"
  else
    expect_size "$1" "$2" "$3" "the main window"
  fi
}

# One session of the program at a factor of HALVES/2: sizes, a run by
# clicks at the scaled places, screenshots. Sets helpSize to the help
# window's size.
session() {  # HALVES LABEL [ENVIRONMENT...]
  halves=$1 label=$2
  shift 2
  local out="$work/out-$label.wav"
  start_program "$work/tavrelle-$label.log" env "$@" "$tavrelle" "$work/in.wav"
  main=$(wait_window Tavrelle) || exit 1
  wait_painted "$main"
  expect_main_size "$main" "$(scaled 640)" "$(scaled 400)"

  focus "$main"; xdotool key alt+o
  save=$(wait_window "File Save As") || exit 1
  expect_template_size "$save" SD_FILESAVE "File Save As"
  wait_painted "$save"
  geometry "$save"
  import -window root -crop "${WW}x${WH}+${WX}+${WY}" +repage "$shots/save-$label.png"
  focus "$save"; xdotool type --delay 5 "$out"; xdotool key Return
  wait_gone "File Save As"

  focus "$main"; xdotool key alt+e
  adjust=$(wait_window "Set Frequency Adjustment") || exit 1
  expect_template_size "$adjust" DIALOG_FADJ "Set Frequency Adjustment"
  wait_painted "$adjust"
  geometry "$adjust"
  import -window root -crop "${WW}x${WH}+${WX}+${WY}" +repage "$shots/adjust-$label.png"
  # The 1000 Hz slider's shaft below its up arrow and the 31 Hz one's
  # above its down arrow, ten steps a click; OK at 175,125.
  for _ in 1 2 3 4 5 6; do click_at "$adjust" "$(scaled 368)" "$(scaled 42)"; done
  for _ in 1 2 3 4 5 6; do click_at "$adjust" "$(scaled 118)" "$(scaled 168)"; done
  click_at "$adjust" "$(scaled 380)" "$(scaled 265)"
  wait_gone "Set Frequency Adjustment"

  focus "$main"; xdotool key alt+a
  status=$(wait_window Status) || exit 1
  expect_template_size "$status" DIALOG_STATUS "Status"
  wait_painted "$status"
  geometry "$status"
  import -window root -crop "${WW}x${WH}+${WX}+${WY}" +repage "$shots/status-$label.png"
  # The bar's frame at 18,60, 235 x 10 dialog units, and nothing inside.
  client_origin "$status"
  import -window root -crop "$(scaled 470)x$(scaled 20)+$((CX + $(scaled 36)))+$((CY + $(scaled 120)))" +repage \
    "$work/frame-$label.png"
  click_at "$status" "$(scaled 320)" "$(scaled 235)"
  wait_gone Status
  cmp -s "$out" expected.wav || fail "the run at $label differs from tavrelle-cli --strict"

  # About, which has no caption: the window of its size at its place in
  # the client area, below the menu bar.
  # It has no caption bar: found by its class and size, its client area
  # at 53,41 in the main window's, below the 26-pixel menu bar.
  client_origin "$main"
  local mainX=$CX mainY=$CY units
  read -r -a units <<<"$(template_size DIALOG_ABOUT)"
  focus "$main"; xdotool key alt+h
  xdotool key Down Down Return
  about=$(wait_client_sized Tavrol "$(scaled $((2 * units[0])))" "$(scaled $((2 * units[1])))") || exit 1
  client_origin "$about"
  [ "$CX" -eq $((mainX + $(scaled 106))) ] && [ "$CY" -eq $((mainY + $(scaled 26) + $(scaled 82))) ] ||
    fail "the About box at $label is at $CX,$CY in the main window's client area at $mainX,$mainY"
  wait_painted "$about"
  geometry "$about"
  import -window root -crop "${WW}x${WH}+${WX}+${WY}" +repage "$shots/about-$label.png"
  focus "$about"; xdotool key Escape
  wait_unmapped "$about"

  focus "$main"; xdotool key alt+h
  xdotool key h
  help=$(wait_window "Tavrelle Help") || exit 1
  wait_painted "$help"
  geometry "$help"
  helpSize="${WW}x${WH}"
  kill "$(xdotool getwindowpid "$help")" 2>/dev/null
  wait_gone "Tavrelle Help"
  exit_by_menu "$label"
}

session 2 1x
oneXHelp=$helpSize
session 4 2x FLTK_SCALING_FACTOR=2
[ "$helpSize" = "$((2 * ${oneXHelp%x*}))x$((2 * ${oneXHelp#*x}))" ] || fail "help at 2x is $helpSize, at 1x $oneXHelp"
# The bar's frame: at 2x the 1x picture with each pixel doubled, exactly.
convert "$work/frame-1x.png" -sample 200% "$work/frame-1x-doubled.png"
differing=$(compare -metric AE "$work/frame-1x-doubled.png" "$work/frame-2x.png" null: 2>&1)
[ "$differing" = 0 ] || fail "the bar's frame at 2x differs from the doubled 1x frame in $differing pixels"
cp "$work/frame-1x.png" "$work/frame-2x.png" "$shots/"

xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t192\n')" || fail "xprop"
session 4 xft-dpi-192
# Both: the variable multiplies what the dpi gives.
session 3 xft-dpi-192-times-0.75 FLTK_SCALING_FACTOR=0.75
echo "PASS"
