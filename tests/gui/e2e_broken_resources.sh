#!/bin/bash
# A broken resource script beside the program: it says so in a box and ends
# with status 1, whether the script does not parse (found at start-up) or a
# template lacks a control the code binds (found when the dialog opens).
# Usage: e2e_broken_resources.sh TAVRELLE RESOURCE_DIR   (on a display of its own)
set -u
program=$1 resources=$2
. "$(dirname "$0")/x11-helpers.sh"

use_work_folder

# A copy of the program beside the resources, the script edited by sed.
setup() {  # folder sed-script
  mkdir "$work/$1"
  cp "$program" "$resources/ResourceIds.h" "$resources/TAVROICON.xpm" "$work/$1/"
  sed "$2" "$resources/tavrelle.rc" >"$work/$1/tavrelle.rc"
  cmp -s "$resources/tavrelle.rc" "$work/$1/tavrelle.rc" && fail "$1: the script is unchanged"
}

# Dismisses the box with Return and expects the program to end with 1.
expect_status_one() {  # box case
  wait_painted "$1"
  focus "$1"; xdotool key Return
  for _ in $(seq 200); do is_running "$app" || break; sleep 0.05; done
  is_running "$app" && fail "$2: the program did not end after its box"
  wait "$app"; local code=$?; app=
  [ "$code" -eq 1 ] || fail "$2: exit status $code"
}

# A second DIALOG_ABOUT at the end of the script.
setup duplicate '$r /dev/stdin' <<'RC'
DIALOG_ABOUT DIALOG 1, 2, 3, 4
BEGIN
END
RC
start_program "$work/duplicate.log" "$work/duplicate/tavrelle"
box=$(wait_window tavrelle) || exit 1
expect_status_one "$box" "duplicate dialog"

# The status dialog without its data-format line.
setup missing '/ID_DATA_FORMAT,/d'
start_program "$work/missing.log" "$work/missing/tavrelle"
main=$(wait_window Tavrelle) || exit 1
wait_painted "$main"
focus "$main"; xdotool key alt+a
# The box shares the main window's caption.
box=
for _ in $(seq 400); do
  box=$(xdotool search --onlyvisible --name '^Tavrelle$' 2>/dev/null | grep -vx "$main" | head -n1)
  [ -n "$box" ] && break
  is_running "$app" || fail "missing control: the program ended before its box"
  sleep 0.05
done
[ -n "$box" ] || fail "missing control: no box"
[ -z "$(xdotool search --onlyvisible --name '^Status$' 2>/dev/null)" ] || fail "missing control: the dialog showed"
expect_status_one "$box" "missing control"
echo "PASS"
