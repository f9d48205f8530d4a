#!/bin/bash
# Under a real window manager (openbox): the main window is the active one
# again after every dialog and box closes, also after a File Error box that
# closes with the status dialog; dialogs sit at their template place in the
# main window's client area, below the menu bar, the About box without a
# caption bar too; Help opens one viewer, of
# the program's class and icon, which the next Help brings to the front.
# Usage: e2e_window_manager.sh TAVRELLE   (on a display of its own)
set -u
tavrelle=$1
. "$(dirname "$0")/x11-helpers.sh"
command -v openbox >/dev/null || { echo "FAIL: openbox is not installed (scripts/install-deps.sh)" >&2; exit 1; }

wm=
use_work_folder '[ -n "$wm" ] && kill "$wm" 2>/dev/null'
cd "$work" || exit 1
start_openbox

start_program "$work/tavrelle.log" "$tavrelle"
main=$(wait_window Tavrelle) || exit 1
wait_painted "$main"
geometry "$main"
mainX=$WX mainY=$WY
menuBar=26

# The window manager reports the active window a moment after a close.
expect_main_active() {  # what closed
  local active
  for _ in $(seq 100); do
    active=$(xdotool getactivewindow 2>/dev/null)
    [ "$active" = "$main" ] && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$main" ] && return 0
    sleep 0.05
  done
  fail "after $1 the active window is '$active', not the main window $main"
}

# Opens a dialog by its key; checks where it sits; closes it with a key.
open_and_close() {  # key caption templateX templateY closing-key
  xdotool key "$1"
  local dialog
  dialog=$(wait_window "$2") || exit 1
  wait_painted "$dialog"
  geometry "$dialog"
  [ "$WX" -eq $((mainX + 2 * $3)) ] && [ "$WY" -eq $((mainY + menuBar + 2 * $4)) ] ||
    fail "$2 at $WX,$WY, not at $3,$4 dialog units in the client area at $mainX,$((mainY + menuBar))"
  xdotool key "$5"
  wait_gone "$2"
  expect_main_active "$2"
}

expect_main_active "the start"
open_and_close alt+e "Set Frequency Adjustment" 14 25 Escape
open_and_close alt+o "File Save As" 20 20 Escape
open_and_close alt+a Status 12 55 Escape

# The About box (161 x 142 at 53,41) has no caption bar and so no frame
# offset of its own: its client area and the main window's are compared.
client_origin "$main"
mainClientX=$CX mainClientY=$((CY + menuBar))
xdotool key alt+h Down Down Return
about=$(wait_client_sized Tavrol 322 284) || exit 1
wait_painted "$about"
client_origin "$about"
[ "$CX" -eq $((mainClientX + 2 * 53)) ] && [ "$CY" -eq $((mainClientY + 2 * 41)) ] ||
  fail "the About box's client area at $CX,$CY, not at 53,41 dialog units in the client area at $mainClientX,$mainClientY"
xdotool key Escape
wait_unmapped "$about"
expect_main_active "the About box"

# A missing input: "Do it !" shows a File Error box; it and the status
# dialog close together.
xdotool key alt+i
open=$(wait_window "File Open") || exit 1
wait_painted "$open"
xdotool type --delay 5 "missing.wav"
xdotool key Return
wait_gone "File Open"
expect_main_active "File Open"
xdotool key alt+a
status=$(wait_window Status) || exit 1
wait_painted "$status"
click_at "$status" 320 235  # "Do it !" at 145,110, 30 x 15
box=$(wait_window "File Error") || exit 1
wait_painted "$box"
[ "$(xdotool getactivewindow)" = "$box" ] || fail "the File Error box is not the active window"
xdotool key Return
wait_gone "File Error"
wait_gone Status
expect_main_active "the File Error box and the status dialog"

# Help: one viewer of the program's class, with an icon; the second Help
# brings it back to the front instead of starting another.
xdotool key alt+h h
help=$(wait_window "Tavrelle Help") || exit 1
wait_painted "$help"
xprop -id "$help" WM_CLASS | grep -q '"Tavrol"' || fail "help viewer class: $(xprop -id "$help" WM_CLASS)"
xprop -id "$help" _NET_WM_ICON | grep -q "Icon (64 x 64)" || fail "the help viewer has no 64 x 64 icon"
helpPid=$(xdotool getwindowpid "$help")
first_at_exit="kill $helpPid 2>/dev/null; $first_at_exit"
xdotool windowactivate --sync "$main"
xdotool key alt+h h
for _ in $(seq 100); do [ "$(xdotool getactivewindow)" = "$help" ] && break; sleep 0.05; done
[ "$(xdotool getactivewindow)" = "$help" ] || fail "the second Help did not bring the viewer to the front"
sleep 0.5
viewers=$(xdotool search --onlyvisible --name "^Tavrelle Help\$" | wc -l)
[ "$viewers" -eq 1 ] || fail "$viewers help viewers after two Help commands"
is_running "$helpPid" || fail "the first help viewer ended"

xdotool windowactivate --sync "$main"
exit_by_menu
echo "PASS"
