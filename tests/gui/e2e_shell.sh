#!/bin/bash
# Every menu command of the main window with real input events, checked on
# the screen: the window and its menu bar, "In-File" with a typed name,
# "Out-File" cancelled, the status dialog showing what they left, About
# (closed by OK and by Escape), Help (which stays open after the program
# ends) and Exit with status 0, leaving no settings file behind.
# Usage: e2e_shell.sh TAVRELLE SCREENSHOT_DIR   (on a display of its own)
set -u
tavrelle=$1
shots=$2
. "$(dirname "$0")/x11-helpers.sh"

use_work_folder
cd "$work" || exit 1
mkdir -p "$shots"

# Columns of a screen strip that hold dark (text) pixels, as 0/1 per column.
dark_columns() {  # x y w h
  convert x:root -crop "$3x$4+$1+$2" +repage -colorspace gray -threshold 50% -negate \
    -scale "$3x1!" -threshold 0 -depth 8 txt:- | awk -F'[ ,:]' 'NR>1 {print ($0 ~ /#FFFFFF|white/) ? 1 : 0}'
}
# The last column with dark pixels (0-based), or -1.
last_dark() { dark_columns "$@" | awk '$1==1 {last=NR-1} END {print (last=="" ? -1 : last)}'; }

# The program keeps no settings file: nothing appears in its home.
mkdir "$work/home"
start_program "$work/tavrelle.log" env HOME="$work/home" "$tavrelle"
main=$(wait_window Tavrelle) || exit 1
wait_painted "$main"
geometry "$main"
mainX=$WX mainY=$WY mainW=$WW
import -window root -crop "${WW}x${WH}+${WX}+${WY}" +repage "$shots/main-window.png"
xprop -id "$main" WM_CLASS | grep -q '"Tavrol"' || fail "window class is not Tavrol"
xprop -id "$main" _NET_WM_ICON | grep -q "Icon (64 x 64)" || fail "no 64 x 64 window icon"

# Menu bar: five commands from the left, then a gap, then "Help" at the
# right end.
bar=$(dark_columns "$mainX" "$((mainY + 6))" "$mainW" 14 | tr -d '\n')
first=$(expr index "$bar" 1)
[ "$first" -gt 0 ] && [ "$first" -lt 20 ] || fail "menu bar does not start at the left ($first)"
tail=${bar: -80}
[[ "$tail" == *1* ]] || fail "nothing at the right end of the menu bar"
[[ "${bar:420:100}" != *1* ]] || fail "no gap before the right-aligned Help"

# In-File: the typed name is taken as a full path, letter case kept.
focus "$main"; xdotool key alt+i
open=$(wait_window "File Open") || exit 1
geometry "$open"
[ "$WW" -eq 600 ] && [ "$WH" -eq 300 ] || fail "File Open is ${WW}x${WH}"
wait_painted "$open"
focus "$open"
xdotool type --delay 5 "Song Of A Much Longer Name For The Input Than Fits.WAV"
xdotool key Return
wait_gone "File Open"

# Out-File, cancelled with Escape: the name is "*.wav" again.
focus "$main"; xdotool key alt+o
save=$(wait_window "File Save As") || exit 1
wait_painted "$save"
focus "$save"
xdotool key Escape
wait_gone "File Save As"

# The status dialog shows both: a long full path and the short "*.wav".
focus "$main"; xdotool key alt+a
status=$(wait_window Status) || exit 1
geometry "$status"
[ "$WW" -eq 546 ] && [ "$WH" -eq 262 ] || fail "Status is ${WW}x${WH}"
wait_painted "$status"
import -window root -crop "${WW}x${WH}+${WX}+${WY}" +repage "$shots/status-names.png"
inputEnd=$(last_dark "$((WX + 136))" "$((WY + 32))" 360 16)
outputEnd=$(last_dark "$((WX + 136))" "$((WY + 50))" 360 16)
[ "$inputEnd" -gt 300 ] || fail "input name not shown as a long full path (ends at $inputEnd)"
[ "$outputEnd" -gt 10 ] && [ "$outputEnd" -lt 60 ] || fail "output name not shown as *.wav (ends at $outputEnd)"
focus "$status"; xdotool key Escape
wait_gone Status

# About: its size, its icon, closed by OK and then by Escape.
for closer in ok escape; do
  focus "$main"; xdotool key alt+h
  xdotool key Down Down Return
  # It has no caption: found as the window of its size at 53,41 in the
  # main window's client area, below the 26-pixel menu bar.
  about=$(wait_sized_window 322 284 $((mainX + 106)) $((mainY + 26 + 82))) || exit 1
  geometry "$about"
  wait_painted "$about"
  [ "$closer" = ok ] && import -window root -crop "${WW}x${WH}+${WX}+${WY}" +repage "$shots/about.png"
  # The icon (10,5, 16 x 16) has the navy panel at its centre area.
  navy=$(convert x:root -crop "32x32+$((WX + 20))+$((WY + 10))" +repage -fill white +opaque '#000080' \
    -format '%k' info:)
  [ "$navy" -ge 2 ] || fail "no icon in the About box"
  if [ "$closer" = ok ]; then click_at "$about" 165 255; else focus "$about"; xdotool key Escape; fi
  wait_unmapped "$about"
done

# Help opens its own window at the index.
focus "$main"; xdotool key alt+h
xdotool key h
help=$(wait_window "Tavrelle Help") || exit 1
wait_painted "$help"

exit_by_menu
# The help system is a program of its own: its window stays open.
helpPid=$(xdotool getwindowpid "$help" 2>/dev/null)
[ -n "$helpPid" ] && is_running "$helpPid" || fail "help did not stay open after exit"
kill "$helpPid"
left=$(cd "$work/home" && find . -mindepth 1)
[ -z "$left" ] || fail "files written in the home folder: $left"
echo "PASS"
