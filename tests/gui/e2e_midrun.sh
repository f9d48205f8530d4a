#!/bin/bash
# Screenshots of the status dialog taken while a run blocks the program:
# the input is a FIFO that this test feeds, so the run waits for data half
# way through. Then the data-format line shows, and the blue bar lies
# exactly inside its frame (rows 121..138, from column 37, short of 505).
# Once fed to the end, the run completes like tavrelle-cli's.
# With SECONDS of input (5 unless given) the bar with half the data ends
# between columns LOW and HIGH: past the filter design's 20 % (column 129)
# and short of the end (505) for 5 s. A small input, less than one read of
# the run's (0.3 s: 52 blocks, 52920 data bytes), still follows the data
# that has arrived: the header and 25 whole blocks of 51.7 take the bar to
# about 58.7 %, column 37 + 58.7 x 4.7 = 312, so LOW 250 lies past 20 % by
# far more than a block's share.
# Usage: e2e_midrun.sh TAVRELLE TAVRELLE_CLI [SECONDS LOW HIGH]
#   (on a display of its own)
set -u
tavrelle=$1
cli=$2
seconds=${3:-5} low=${4:-129} high=${5:-505}
. "$(dirname "$0")/x11-helpers.sh"

use_work_folder 'exec 3>&- 2>/dev/null'
cd "$work" || exit 1
sox -n -r 44100 -b 16 -c 2 source.wav synth "$seconds" pinknoise gain -6 || fail "sox"
open_fifo_input source.wav

start_program "$work/tavrelle.log" "$tavrelle" 3>&-
main=$(wait_window Tavrelle) || exit 1
wait_painted "$main"
name_files_and_open_status in.wav out.wav
geometry "$status"
click_at "$status" 320 235  # "Do it !"

# The first half; the write returns once the run has taken all but what
# the pipe holds, and the run then waits for more.
head -c "$firstPart" source.wav >&3
shot="$work/mid-run.png"
blue=
for _ in $(seq 100); do
  import -window root -crop "${WW}x${WH}+${WX}+${WY}" +repage "$shot" 2>/dev/null
  blue=$(convert "$shot" -fill black +opaque '#0000FF' -format '%@' info: 2>/dev/null)
  [[ "$blue" =~ ^([0-9]+)x18\+37\+121$ ]] && [ "$((37 + BASH_REMATCH[1] - 1))" -ge "$low" ] && break
  sleep 0.05
done
[[ "$blue" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no bar mid-run ($blue)"
w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
[ "$x" -eq 37 ] && [ "$y" -eq 121 ] && [ "$h" -eq 18 ] || fail "blue outside the bar's place: $blue"
right=$((x + w - 1))
[ "$right" -ge "$low" ] && [ "$right" -lt "$high" ] || fail "bar mid-run ends at column $right"
for frame in 36,120 505,120 36,139 505,139 36,130 505,130 300,120 300,139; do
  [ "$(convert "$shot" -format "%[fx:p{$frame}.r+p{$frame}.g+p{$frame}.b]" info:)" = 0 ] ||
    fail "frame pixel $frame is not black"
done
# The format line (control 117 at 70,86, 180 x 10) holds text.
ink=$(convert "$shot" -crop 360x20+140+172 +repage -colorspace gray -format '%[fx:minima]' info:)
[ "$ink" != 1 ] || fail "no data-format line mid-run"

tail -c +$((firstPart + 1)) source.wav >&3
exec 3>&-
wait_unmapped "$status"
exit_by_menu
"$cli" --strict --quiet source.wav expected.wav >/dev/null || fail "tavrelle-cli"
cmp out.wav expected.wav || fail "output differs from tavrelle-cli"
echo "PASS (bar at column $right mid-run)"
