#!/bin/bash
# The program finds its resources once installed (share/tavrelle beside
# bin/) and its help viewer in libexec/tavrelle, and without its resources
# it says so in a box and ends with status 1.
# Usage: e2e_install.sh BUILD_DIR   (on a display of its own)
# Exits 77 (skipped) when a case cannot be checked on this machine.
set -u
build=$1
. "$(dirname "$0")/x11-helpers.sh"

use_work_folder
prefix=$work
cmake --install "$build" --prefix "$prefix/usr" >/dev/null || fail "cmake --install"

start_program "$prefix/tavrelle.log" "$prefix/usr/bin/tavrelle"
main=$(wait_window Tavrelle) || exit 1
wait_painted "$main"
focus "$main"; xdotool key alt+a
status=$(wait_window Status) || exit 1
wait_painted "$status"
focus "$status"; xdotool key Escape
wait_gone Status
# Help is the viewer installed as a private helper, not a command.
[ ! -e "$prefix/usr/bin/tavrelle-help" ] || fail "tavrelle-help installed among the commands"
focus "$main"; xdotool key alt+h
xdotool key h
help=$(wait_window "Tavrelle Help") || exit 1
helpPid=$(xdotool getwindowpid "$help" 2>/dev/null)
[ -n "$helpPid" ] || fail "no process behind the help window"
helpExe=$(readlink "/proc/$helpPid/exe")
kill "$helpPid"
[ "$helpExe" = "$prefix/usr/libexec/tavrelle/tavrelle-help" ] || fail "help shown by $helpExe"
exit_by_menu "installed program"

# A copy installed for the whole machine would be found instead.
if [ -e "$(cmake -L -N "$build" 2>/dev/null | sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p')/share/tavrelle/tavrelle.rc" ]; then
  echo "SKIP: a copy installed for the whole machine is present: the missing-resources case was not checked"
  exit 77
fi
mkdir "$prefix/alone"
cp "$prefix/usr/bin/tavrelle" "$prefix/alone/"
start_program "$prefix/alone.log" "$prefix/alone/tavrelle"
box=$(wait_window tavrelle) || exit 1
wait_painted "$box"
focus "$box"; xdotool key Return
wait "$app"; code=$?; app=
[ "$code" -eq 1 ] || fail "without resources: exit status $code"
echo "PASS"
