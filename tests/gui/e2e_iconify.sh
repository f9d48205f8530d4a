#!/bin/bash
# Minimize (the ICCCM request that `xdotool windowminimize` sends) on each
# modal window, or on the main window under it, while it shows: under
# openbox, which iconifies the window and its owner regardless of the
# window's hints, both are viewable again within a second, the modal one
# with the keyboard focus, and it still answers keys where they left off;
# with no window manager nothing iconifies and nothing breaks. Set
# Frequency Adjustment, a file dialog, the About box, a File Error box
# over the status dialog, and the status dialog while its run waits for a
# FIFO; the run's output then equals tavrelle-cli's for the levels set.
# Usage: e2e_iconify.sh TAVRELLE TAVRELLE_CLI none|openbox
#        (on a display of its own)
set -u
tavrelle=$1
cli=$2
manager=$3
. "$(dirname "$0")/x11-helpers.sh"

wm=
use_work_folder '[ -n "$wm" ] && kill "$wm" 2>/dev/null; exec 3>&- 2>/dev/null'
cd "$work" || exit 1
case $manager in
  none) ;;
  openbox) start_openbox ;;
  *) fail "unknown window manager '$manager'" ;;
esac
sox -n -r 44100 -b 16 -c 2 source.wav synth 2 pinknoise gain -6 || fail "sox"
open_fifo_input source.wav

start_program "$work/tavrelle.log" "$tavrelle" 3>&-
main=$(wait_window Tavrelle) || exit 1
wait_painted "$main"

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }

# The window manager's stacking, bottom to top, has the first window above
# the second; with no window manager there is none to ask.
above() {  # window window
  [ "$manager" = openbox ] || return 0
  local stacking
  stacking=$(xprop -root _NET_CLIENT_LIST_STACKING | sed -n 's/.*# //p' | tr -d ,)
  local position=0 first= second=
  for id in $stacking; do
    position=$((position + 1))
    [ $((id)) -eq $(($1)) ] && first=$position
    [ $((id)) -eq $(($2)) ] && second=$position
  done
  [ -n "$first" ] && [ -n "$second" ] && [ "$first" -gt "$second" ]
}

# Minimizes WHICH (the dialog or the main window); within a second both
# are viewable and the dialog has the X focus.
minimize_and_expect_back() {  # dialog which what
  local target=$1
  [ "$2" = main ] && target=$main
  xdotool windowminimize "$target" || fail "xdotool windowminimize on $3"
  # Openbox takes the request a moment later: let it act before looking.
  sleep 0.2
  for _ in $(seq 20); do
    viewable "$1" && viewable "$main" && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && above "$1" "$main" &&
      return 0
    sleep 0.05
  done
  viewable "$1" || fail "$3 minimized (on the $2 window): it is not viewable again within a second"
  viewable "$main" || fail "$3 minimized (on the $2 window): the main window is not viewable again within a second"
  above "$1" "$main" || fail "$3 minimized (on the $2 window): it is not above the main window again"
  fail "$3 minimized (on the $2 window): the focus is on $(xdotool getwindowfocus 2>/dev/null), not on it"
}

open_by_key() {  # key caption
  focus "$main"
  xdotool key "$1"
  local dialog
  dialog=$(wait_window "$2") || exit 1
  wait_painted "$dialog"
  echo "$dialog"
}

# A file dialog, half the name typed before and half after each minimize.
name_by_dialog() {  # key caption first-half second-half which
  local dialog
  dialog=$(open_by_key "$1" "$2") || exit 1
  xdotool type --delay 5 "$3"
  minimize_and_expect_back "$dialog" "$5" "$2"
  xdotool type --delay 5 "$4"
  xdotool key Return
  wait_gone "$2"
}

name_by_dialog alt+i "File Open" miss ing.wav dialog
name_by_dialog alt+o "File Save As" out .wav main

# A File Error box over the status dialog: both rows, then Return is the
# box's and closes it and the status dialog.
status=$(open_by_key alt+a Status) || exit 1
xdotool key Return
box=$(wait_window "File Error") || exit 1
wait_painted "$box"
minimize_and_expect_back "$box" dialog "the File Error box"
minimize_and_expect_back "$box" main "the File Error box"
viewable "$status" || fail "the status dialog under the File Error box is not viewable again"
xdotool key Return
wait_gone "File Error"
wait_gone Status

# The About box has no name: found by its class and client size.
focus "$main"
xdotool key alt+h Down Down Return
about=$(wait_client_sized Tavrol 322 284) || exit 1
wait_painted "$about"
minimize_and_expect_back "$about" dialog "the About box"
xdotool key Escape
wait_unmapped "$about"

# The focus on the 31 Hz slider (after Cancel, OK and Flat) stays there:
# Home then sets it, and Tab goes on through the bands to Cancel and OK.
adjust=$(open_by_key alt+e "Set Frequency Adjustment") || exit 1
xdotool key --delay 20 Tab Tab Tab
minimize_and_expect_back "$adjust" dialog "Set Frequency Adjustment"
minimize_and_expect_back "$adjust" main "Set Frequency Adjustment"
xdotool key --delay 20 Home Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Return
wait_gone "Set Frequency Adjustment"

name_by_dialog alt+i "File Open" in .wav dialog

# The run waits for its FIFO half way: the program takes no events then.
status=$(open_by_key alt+a Status) || exit 1
xdotool key Return
head -c "$firstPart" source.wav >&3
sleep 0.3
viewable "$status" || fail "the status dialog closed before its run was fed"
minimize_and_expect_back "$status" dialog "the status dialog during a run"
minimize_and_expect_back "$status" main "the status dialog during a run"
tail -c +$((firstPart + 1)) source.wav >&3
exec 3>&-
wait_unmapped "$status"
viewable "$main" || fail "the main window is not viewable after the run"

# With no modal window the main window minimizes as any window does.
xdotool windowminimize "$main" || fail "xdotool windowminimize on the main window"
sleep 1.2
if [ "$manager" = none ]; then
  viewable "$main" || fail "with no window manager the main window unmapped on a minimize request"
else
  ! viewable "$main" || fail "with no modal window open the main window did not stay minimized"
  xdotool windowactivate --sync "$main" 2>/dev/null || fail "the minimized main window did not come back on activation"
fi

exit_by_menu
"$cli" --strict --quiet --levels 0,50,50,50,50,50,50,50,50 source.wav expected.wav >/dev/null || fail "tavrelle-cli"
[ -f out.wav ] || fail "no output file"
cmp out.wav expected.wav || fail "the output differs from tavrelle-cli's"
[ -s "$work/tavrelle.log" ] && fail "the program wrote to its error output"
echo "PASS"
