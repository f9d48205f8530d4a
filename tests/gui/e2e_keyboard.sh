#!/bin/bash
# The keyboard alone, with no window manager or under openbox:
# every window the program opens takes the keyboard focus by itself; Return
# or Space held on "Do it !" with a missing input leaves the File Error box
# up until a later key dismisses it; Tab reaches the sliders after the
# buttons and the keys move only the focused one, the wheel the one under
# the pointer, and the run's output equals tavrelle-cli's for those levels;
# every modal window offers moving and closing only in its Motif hints.
# Usage: e2e_keyboard.sh TAVRELLE TAVRELLE_CLI none|openbox
#        (on a display of its own)
set -u
tavrelle=$1
cli=$2
manager=$3
. "$(dirname "$0")/x11-helpers.sh"

wm=
use_work_folder '[ -n "$wm" ] && kill "$wm" 2>/dev/null'
cd "$work" || exit 1
case $manager in
  none) ;;
  openbox) start_openbox ;;
  *) fail "unknown window manager '$manager'" ;;
esac
sox -n -r 22050 -b 16 -c 2 in.wav synth 0.7 pinknoise gain -6 || fail "sox"

start_program "$work/tavrelle.log" "$tavrelle"
main=$(wait_window Tavrelle) || exit 1
wait_painted "$main"

# The window has the X focus, given by nobody but the program.
expect_focus() {  # window what
  for _ in $(seq 100); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0
    sleep 0.05
  done
  fail "$2 does not have the keyboard focus: $(xdotool getwindowfocus 2>/dev/null) has, not $1"
}

# Motif functions: "moving and closing", with no "all" bit that would turn
# the list into the ones taken away.
expect_no_minimize() {  # window what
  local hints flags functions
  hints=$(xprop -id "$1" _MOTIF_WM_HINTS | sed -n 's/.* = //p')
  IFS=', ' read -r flags functions _ <<<"$hints"
  [ -n "$functions" ] && (( (flags & 1) && (functions & 0x8) == 0 && (functions & 0x1) == 0 && (functions & 0x20) )) ||
    fail "$2 offers more than moving and closing: _MOTIF_WM_HINTS = $hints"
}

open_by_key() {  # key caption
  xdotool key "$1"
  local dialog
  dialog=$(wait_window "$2") || exit 1
  wait_painted "$dialog"
  expect_focus "$dialog" "$2"
  expect_no_minimize "$dialog" "$2"
  echo "$dialog"
}

name_by_dialog() {  # key caption name
  open_by_key "$1" "$2" >/dev/null || exit 1
  xdotool type --delay 5 "$3"
  xdotool key Return
  wait_gone "$2"
}

expect_focus "$main" "the main window at the start"

# A held key repeats; neither its repeats nor its release answer the box.
for held in Return space; do
  name_by_dialog alt+i "File Open" missing.wav
  open_by_key alt+a Status >/dev/null || exit 1
  xdotool keydown "$held"
  sleep 1.2
  xdotool keyup "$held"
  box=$(wait_window "File Error") || exit 1
  wait_painted "$box"
  expect_no_minimize "$box" "the File Error box"
  sleep 0.5
  [ -n "$(xdotool search --onlyvisible --name '^File Error$')" ] || fail "$held held on \"Do it !\": the File Error box closed by itself"
  expect_focus "$box" "the File Error box"
  xdotool key Return
  wait_gone "File Error"
  wait_gone Status
  expect_focus "$main" "the main window after the File Error box"
done

name_by_dialog alt+i "File Open" in.wav
name_by_dialog alt+o "File Save As" out.wav
adjust=$(open_by_key alt+e "Set Frequency Adjustment") || exit 1
# Cancel, OK, Flat, then the 31 Hz slider; Right goes to the next band.
xdotool key --delay 20 Tab Tab Tab Home Right End Right Prior Right Up Up Right Down Right Next Next Right Right
# The focus is on 4000 Hz; the wheel turns three notches down over 8000 Hz
# (at 254,10 in dialog units, 10 x 85), and then Up is the focused one's.
xdotool mousemove --window "$adjust" 518 105 click 5 click 5 click 5
xdotool key --delay 20 Up Tab Tab Tab Return
wait_gone "Set Frequency Adjustment"
expect_focus "$main" "the main window after Set Frequency Adjustment"
open_by_key alt+a Status >/dev/null || exit 1
xdotool key Return
wait_gone Status

exit_by_menu
# 31 Hz Home, 62 Hz End, 125 Hz a page up, 250 Hz two lines up, 500 Hz one
# down, 1000 Hz two pages down, 2000 Hz untouched, 4000 Hz one up, 8000 Hz
# three notches down; Tab then goes 8000 Hz, Cancel, OK.
"$cli" --strict --quiet --levels 0,100,40,48,51,70,50,49,53 in.wav expected.wav >/dev/null || fail "tavrelle-cli"
[ -f out.wav ] || fail "no output file"
cmp out.wav expected.wav || fail "the output differs from tavrelle-cli's for the levels the keys set"
echo "PASS"
