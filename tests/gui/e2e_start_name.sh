#!/bin/bash
# A name given on the command line keeps naming the file it named when the
# program started, whatever folder a file dialog moves to. In a folder
# holding in.wav and a subfolder "dir with space" holding another in.wav
# (the decoy): "tavrelle in.wav", Out-File, the subfolder typed and Return
# (the dialog moves there), out.wav and Return, Apply-to-WAV, Return. The
# output, in the subfolder, must be tavrelle-cli --strict's of the first
# in.wav. Then "tavrelle -- -odd.wav" runs the file of that name. Each
# with no window manager and under openbox.
# Usage: e2e_start_name.sh TAVRELLE TAVRELLE_CLI   (on a display of its own)
set -u
tavrelle=$1
cli=$2
. "$(dirname "$0")/x11-helpers.sh"
command -v openbox >/dev/null || { echo "FAIL: openbox is not installed (scripts/install-deps.sh)" >&2; exit 1; }

wm=
use_work_folder '[ -n "$wm" ] && kill "$wm" 2>/dev/null'
cd "$work" || exit 1

# In the folder FOLDER: starts the program with the arguments, types the
# Out-File name through the save dialog as the keys of TYPED (a folder, a
# name; each followed by Return), then Apply-to-WAV and Return ("Do it !")
# and Exit.
run_from_terminal() {  # FOLDER TYPED... -- ARGUMENTS...
  local folder=$1 typed=() save status
  shift
  while [ "$1" != -- ]; do typed+=("$1"); shift; done
  shift
  (cd "$folder" && exec "$tavrelle" "$@") 2>"$work/tavrelle.log" &
  app=$!
  watch_process "$app" "$work/tavrelle.log"
  main=$(wait_window Tavrelle) || exit 1
  wait_painted "$main"
  focus "$main"; xdotool key alt+o
  save=$(wait_window "File Save As") || exit 1
  wait_painted "$save"
  focus "$save"
  for keys in "${typed[@]}"; do xdotool type --delay 5 "$keys"; xdotool key Return; done
  wait_gone "File Save As"
  focus "$main"; xdotool key alt+a
  status=$(wait_window Status) || exit 1
  wait_painted "$status"
  focus "$status"; xdotool key Return
  wait_gone Status
  exit_by_menu "tavrelle $*"
}

# 16-bit stereo at 44.1 kHz beside an 8-bit mono decoy at 8 kHz of the same name.
mkdir "from here" "from here/dir with space" odd
sox -n -r 44100 -b 16 -c 2 "from here/in.wav" synth 0.7 pinknoise gain -6 || fail "sox"
sox -n -r 8000 -b 8 -c 1 "from here/dir with space/in.wav" synth 0.5 sine 440 gain -6 || fail "sox"
sox -n -r 22050 -b 16 -c 1 "odd/-odd.wav" synth 0.4 pinknoise gain -6 || fail "sox"
"$cli" --strict --quiet "from here/in.wav" expected.wav >/dev/null || fail "tavrelle-cli"
"$cli" --strict --quiet "from here/dir with space/in.wav" decoy.wav >/dev/null || fail "tavrelle-cli"
"$cli" --strict --quiet "odd/-odd.wav" expected-odd.wav >/dev/null || fail "tavrelle-cli"
cmp -s expected.wav decoy.wav && fail "the decoy gives the same output"

for manager in none openbox; do
  [ "$manager" = openbox ] && start_openbox
  rm -f "from here/dir with space/out.wav" "from here/out.wav" odd/out.wav
  run_from_terminal "from here" "dir with space" out.wav -- in.wav
  [ -e "from here/out.wav" ] && fail "$manager: out.wav written beside in.wav, not in the folder the dialog moved to"
  [ -f "from here/dir with space/out.wav" ] || fail "$manager: no output in the folder the dialog moved to"
  cmp -s "from here/dir with space/out.wav" decoy.wav && fail "$manager: the decoy was equalized"
  cmp "from here/dir with space/out.wav" expected.wav || fail "$manager: output differs from tavrelle-cli --strict"

  run_from_terminal odd out.wav -- -- -odd.wav
  cmp odd/out.wav expected-odd.wav || fail "$manager: tavrelle -- -odd.wav: output differs from tavrelle-cli --strict"
done
echo PASS
