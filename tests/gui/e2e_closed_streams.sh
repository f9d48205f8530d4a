#!/bin/bash
# The windowed program started with standard input, output and error closed
# (<&- >&- 2>&-): once its window shows, descriptors 0, 1 and 2 are
# /dev/null, 0 for reading and 1 and 2 for writing, so that no file or
# display connection it opened took their numbers.
# Usage: e2e_closed_streams.sh TAVRELLE   (on a display of its own)
set -u
tavrelle=$1
. "$(dirname "$0")/x11-helpers.sh"

use_work_folder
cd "$work" || exit 1
"$tavrelle" <&- >&- 2>&- &
app=$!
watch_process "$app" ""
main=$(wait_window Tavrelle) || exit 1
wait_painted "$main"

for fd in 0 1 2; do
  target=$(readlink "/proc/$app/fd/$fd") || fail "descriptor $fd is closed"
  [ "$target" = /dev/null ] || fail "descriptor $fd is $target, not /dev/null"
  # The access mode is the last octal digit of the flags: 0 reading, 1 writing.
  mode=$(awk '/^flags:/ {print substr($2, length($2))}' "/proc/$app/fdinfo/$fd")
  want=1
  [ "$fd" -eq 0 ] && want=0
  [ "$mode" = "$want" ] || fail "descriptor $fd is open with access mode $mode, not $want"
done

exit_by_menu
echo "descriptors 0, 1 and 2 were /dev/null"
