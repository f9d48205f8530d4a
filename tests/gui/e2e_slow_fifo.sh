#!/bin/bash
# A small input, less than one read of the run's, fed slowly through a
# FIFO: the blue bar follows the data that has arrived (past the filter
# design's 20 %) while the run waits for the rest, and once fed to the end
# the run completes like tavrelle-cli's.
# Usage: e2e_slow_fifo.sh TAVRELLE TAVRELLE_CLI   (on a display of its own)
set -u
tavrelle=$1
cli=$2
. "$(dirname "$0")/x11-helpers.sh"

use_work_folder 'exec 3>&- 2>/dev/null'
cd "$work" || exit 1
# 0.3 s of 16-bit stereo: 52 blocks, 52920 data bytes.
sox -n -r 44100 -b 16 -c 2 source.wav synth 0.3 pinknoise gain -6 || fail "sox"
size=$(stat -c %s source.wav)
firstPart=$((size / 2))
mkfifo in.wav
# Held open for writing (and reading, so that the open does not wait): the
# run sees the end of its input only when this test closes it.
exec 3<>in.wav

start_program "$work/tavrelle.log" "$tavrelle" 3>&-
main=$(wait_window Tavrelle) || exit 1
wait_painted "$main"
name_files_and_open_status in.wav out.wav
geometry "$status"
click_at "$status" 320 235  # "Do it !"

head -c "$firstPart" source.wav >&3
# The header and 25 whole blocks of 51.7: the bar reaches about 58.7 %,
# column 37 + 58.7 x 4.7 = 312; anything from column 250 on is past 20 %
# (column 129) by far more than a block's share.
shot="$work/slow-fifo.png"
right=0
for _ in $(seq 100); do
  import -window root -crop "${WW}x${WH}+${WX}+${WY}" +repage "$shot" 2>/dev/null
  blue=$(convert "$shot" -fill black +opaque '#0000FF' -format '%@' info: 2>/dev/null)
  if [[ "$blue" =~ ^([0-9]+)x18\+37\+121$ ]]; then
    right=$((37 + BASH_REMATCH[1] - 1))
    [ "$right" -ge 250 ] && break
  fi
  sleep 0.05
done
[ "$right" -ge 250 ] && [ "$right" -lt 400 ] || fail "bar with half the data ends at column $right ($blue)"

tail -c +$((firstPart + 1)) source.wav >&3
exec 3>&-
wait_unmapped "$status"
exit_by_menu
"$cli" --strict --quiet source.wav expected.wav >/dev/null || fail "tavrelle-cli"
cmp out.wav expected.wav || fail "output differs from tavrelle-cli"
echo "PASS (bar at column $right with half the data)"
