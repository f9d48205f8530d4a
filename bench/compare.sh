#!/bin/bash
# Times whole runs on a 10-minute 44.1 kHz 16-bit stereo file (page cache
# warm): tavrelle-cli on one thread and on its default threads, the literal block
# engine, cp, SoX with nine equalizer bands, FFmpeg's firequalizer and
# superequalizer, and the precise design against FFmpeg's firequalizer on
# one thread; then the same 52.9 M samples in other formats (24-bit stereo
# at 96 kHz, 32-bit float 5.1, 8-bit mono) against 16-bit stereo on one
# thread; start-up (an empty file and a one-second file, each run a shell
# loop of STARTUP_LOOP calls, default 200, against /bin/true and SoX); and
# a batch of BATCH_FILES one-second files (default 2000) against GNU
# parallel running SoX, per file. The last table is the README's.
# Tools that are not installed are skipped. Runs are interleaved, RUNS
# rounds (default 7); each line gives the median and its ratio to
# tavrelle-cli on one thread, and the lines after the table give the ratios
# the claims rest on. Also checks that tavrelle's output is the
# literal engine's byte for byte, and with MEMORY=1 the peak resident
# memory of a run on a 1 GB file.
#
#   bench/compare.sh            (BUILD_DIR, RUNS, WORK_DIR, MEMORY, STARTUP_LOOP,
#                                BATCH_FILES optional)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
RUNS=${RUNS:-7}
STARTUP_LOOP=${STARTUP_LOOP:-200}
BATCH_FILES=${BATCH_FILES:-2000}
WORK_DIR=${WORK_DIR:-$(mktemp -d)}
mkdir -p "$WORK_DIR"

cmake -S . -B "$BUILD_DIR" -DTAVRELLE_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target tavrelle-cli tavrelle-literal >/dev/null
CLI=$BUILD_DIR/cli/tavrelle-cli
LITERAL=$BUILD_DIR/bench/literal/tavrelle-literal

IN=$WORK_DIR/ten-minutes.wav
[ -f "$IN" ] || sox -n -r 44100 -b 16 -c 2 "$IN" synth 600 pinknoise gain -3 2>/dev/null
OUT=$WORK_DIR/out.wav
# The same 52.9 M samples as the 16-bit stereo file, in the other formats.
IN24=$WORK_DIR/24-bit-96k-stereo.wav IN_FLOAT=$WORK_DIR/float-5.1.wav IN8=$WORK_DIR/8-bit-mono.wav
[ -f "$IN24" ] || sox -n -r 96000 -b 24 -c 2 "$IN24" synth 275.625 pinknoise gain -3 2>/dev/null
[ -f "$IN_FLOAT" ] || sox -n -r 44100 -e floating-point -b 32 -c 6 "$IN_FLOAT" synth 200 pinknoise gain -3 2>/dev/null
[ -f "$IN8" ] || sox -n -r 44100 -b 8 -c 1 "$IN8" synth 1200 pinknoise gain -3 2>/dev/null
# Start-up: a file with an empty data chunk, and one second.
EMPTY=$WORK_DIR/empty.wav ONE=$WORK_DIR/one-second.wav
[ -f "$EMPTY" ] || sox -n -r 44100 -b 16 -c 2 "$EMPTY" trim 0 0 2>/dev/null
[ -f "$ONE" ] || sox -n -r 44100 -b 16 -c 2 "$ONE" synth 1 pinknoise gain -3 2>/dev/null
BATCH_IN=$WORK_DIR/batch-in BATCH_OUT=$WORK_DIR/batch-out
if [ "$(find "$BATCH_IN" -name '*.wav' 2>/dev/null | wc -l)" != "$BATCH_FILES" ]; then
  rm -rf "$BATCH_IN"
  mkdir -p "$BATCH_IN"
  for n in $(seq "$BATCH_FILES"); do cp "$ONE" "$BATCH_IN/$n.wav"; done
fi

# The same nine settings for every equalizer: dB at 31 Hz .. 8 kHz.
GAINS=(6 6 3 0 0 9 0 -6 -12)
LEVELS=$(for g in "${GAINS[@]}"; do echo $((50 - g * 25 / 6)); done | paste -sd,)
FREQS=(31 62 125 250 500 1000 2000 4000 8000)
SOX_BANDS=() FIR_ENTRIES=()
for i in "${!FREQS[@]}"; do
  SOX_BANDS+=(equalizer "${FREQS[$i]}" 1o "${GAINS[$i]}")
  FIR_ENTRIES+=("entry(${FREQS[$i]},${GAINS[$i]})")
done
FIR_GAINS=$(IFS=';'; echo "${FIR_ENTRIES[*]}")
# superequalizer has 18 fixed bands (1b 65 Hz .. 18b 20 kHz) with linear
# gains. 62, 125, 250 .. 8000 Hz take the bands nearest them: 1b (65 Hz),
# 3b (131), 5b (262), 7b (523), 9b (1047), 11b (2093), 13b (4186) and
# 15b (8372); 31 Hz lies below its lowest band and has none. The even bands
# between take the mean of their neighbours in dB, and 16b..18b keep the
# 8 kHz gain.
SUPER_OPTIONS=$(awk -v gains="${GAINS[*]}" 'BEGIN {
  n = split(gains, g, " ")
  for (i = 2; i <= n; i++) db[2 * i - 3] = g[i]
  for (b = 2; b <= 14; b += 2) db[b] = (db[b - 1] + db[b + 1]) / 2
  for (b = 16; b <= 18; b++) db[b] = db[15]
  for (b = 1; b <= 18; b++) printf "%s%db=%.4f", (b > 1 ? ":" : ""), b, 10 ^ (db[b] / 20)
}')

# Each row: its name, its command, and how many runs the command makes
# (a shell loop of start-up runs, a batch of files), for the time of one.
NAMES=() COMMANDS=() PER=()
add() { NAMES+=("$1"); COMMANDS+=("$2"); PER+=("${3:-1}"); }
loop() { echo "for k in \$(seq $STARTUP_LOOP); do $1; done"; }
add "tavrelle-cli --threads 1" "$CLI --quiet --design classic --threads 1 --levels $LEVELS $IN $OUT"
add "tavrelle-cli (default threads)" "$CLI --quiet --design classic --levels $LEVELS $IN $OUT"
# cp, SoX, FFmpeg and the literal engine leave their output to the system's
# cache, where tavrelle-cli syncs it before renaming it into place: the
# --no-sync rows compare like with like.
add "tavrelle-cli --no-sync, 1 thread" "$CLI --quiet --design classic --no-sync --threads 1 --levels $LEVELS $IN $OUT"
add "tavrelle-cli --no-sync" "$CLI --quiet --design classic --no-sync --levels $LEVELS $IN $OUT"
add "literal block engine" "$LITERAL --levels $LEVELS $IN $OUT"
add "cp" "cp $IN $OUT"
command -v sox >/dev/null && add "sox, nine equalizer bands" "sox $IN $OUT ${SOX_BANDS[*]}"
command -v ffmpeg >/dev/null &&
  add "ffmpeg firequalizer" "ffmpeg -nostdin -v error -y -i $IN -af \"firequalizer=gain_entry='$FIR_GAINS'\" $OUT"
command -v ffmpeg >/dev/null &&
  add "ffmpeg superequalizer" "ffmpeg -nostdin -v error -y -i $IN -af \"superequalizer=$SUPER_OPTIONS\" $OUT"
add "tavrelle-cli precise, 1 thread" "$CLI --quiet --design precise --threads 1 --levels $LEVELS $IN $OUT"
add "precise --no-sync, 1 thread" "$CLI --quiet --no-sync --design precise --threads 1 --levels $LEVELS $IN $OUT"
add "tavrelle-cli precise, all cores" "$CLI --quiet --design precise --levels $LEVELS $IN $OUT"
command -v ffmpeg >/dev/null &&
  add "ffmpeg firequalizer, 1 thread" \
    "ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -y -i $IN -af \"firequalizer=gain_entry='$FIR_GAINS'\" $OUT"
add "24-bit 96 kHz stereo, 1 thread" "$CLI --quiet --design classic --no-sync --threads 1 --levels $LEVELS $IN24 $OUT"
add "float 5.1, 1 thread" "$CLI --quiet --design classic --no-sync --threads 1 --levels $LEVELS $IN_FLOAT $OUT"
add "8-bit mono, 1 thread" "$CLI --quiet --design classic --no-sync --threads 1 --levels $LEVELS $IN8 $OUT"
add "precise 24-bit 96 kHz, 1 thread" "$CLI --quiet --design precise --no-sync --threads 1 --levels $LEVELS $IN24 $OUT"
# Start-up, one run's time out of a loop of them.
add "/bin/true" "$(loop /bin/true)" "$STARTUP_LOOP"
add "empty file" "$(loop "$CLI --quiet --design classic --levels $LEVELS $EMPTY $OUT")" "$STARTUP_LOOP"
add "empty file --no-sync" "$(loop "$CLI --quiet --design classic --no-sync --levels $LEVELS $EMPTY $OUT")" "$STARTUP_LOOP"
add "empty file precise --no-sync" \
  "$(loop "$CLI --quiet --no-sync --design precise --levels $LEVELS $EMPTY $OUT")" "$STARTUP_LOOP"
add "one-second file" "$(loop "$CLI --quiet --design classic --levels $LEVELS $ONE $OUT")" "$STARTUP_LOOP"
add "one-second file --no-sync" "$(loop "$CLI --quiet --design classic --no-sync --levels $LEVELS $ONE $OUT")" "$STARTUP_LOOP"
add "one-second precise --no-sync" \
  "$(loop "$CLI --quiet --no-sync --design precise --levels $LEVELS $ONE $OUT")" "$STARTUP_LOOP"
command -v sox >/dev/null && add "sox, nine bands, empty file" "$(loop "sox $EMPTY $OUT ${SOX_BANDS[*]}")" "$STARTUP_LOOP"
command -v sox >/dev/null && add "sox, nine bands, one-second file" "$(loop "sox $ONE $OUT ${SOX_BANDS[*]}")" "$STARTUP_LOOP"
# A batch, per file: one call for them all against GNU parallel starting SoX
# for each, both on every core.
add "batch" "rm -rf $BATCH_OUT && $CLI --quiet --design classic --levels $LEVELS --output-dir $BATCH_OUT $BATCH_IN/*.wav" "$BATCH_FILES"
add "batch --no-sync" "rm -rf $BATCH_OUT && $CLI --quiet --design classic --no-sync --levels $LEVELS --output-dir $BATCH_OUT $BATCH_IN/*.wav" \
  "$BATCH_FILES"
command -v sox >/dev/null && command -v parallel >/dev/null &&
  add "parallel sox, nine bands" \
    "rm -rf $BATCH_OUT && mkdir $BATCH_OUT && parallel sox {} $BATCH_OUT/{/} ${SOX_BANDS[*]} ::: $BATCH_IN/*.wav" "$BATCH_FILES"

$LITERAL --levels "$LEVELS" "$IN" "$WORK_DIR/literal.wav"
for threads in 1 2 "$(nproc)"; do
  rm -f "$OUT"
  $CLI --quiet --design classic --threads "$threads" --levels "$LEVELS" "$IN" "$OUT" >/dev/null
  cmp -s "$OUT" "$WORK_DIR/literal.wav" || { echo "tavrelle-cli --threads $threads differs from the literal engine" >&2; exit 1; }
done
echo "tavrelle-cli output identical to the literal engine (1, 2 and $(nproc) threads)"

TIMES=$WORK_DIR/times
: >"$TIMES"
for round in $(seq "$RUNS"); do
  for i in "${!COMMANDS[@]}"; do
    # The last run's unflushed output is written out before the next starts,
    # so that no run pays for the disk work of the one before.
    rm -f "$OUT"
    sync
    start=$(date +%s.%N)
    eval "${COMMANDS[$i]}" >/dev/null 2>&1
    end=$(date +%s.%N)
    awk -v i="$i" -v s="$start" -v e="$end" 'BEGIN {printf "%d %.6f\n", i, e - s}' >>"$TIMES"
  done
done

# A row's median time of one run, in seconds.
median() {
  awk -v i="$1" '$1 == i {print $2}' "$TIMES" | sort -g |
    awk -v per="${PER[$1]}" '{v[NR] = $1} END {print ((NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) / per}'
}
row() { for i in "${!NAMES[@]}"; do [ "${NAMES[$i]}" = "$1" ] && echo "$i" && return; done; return 0; }
base=$(median 0)
echo
echo "$(stat -c %s "$IN") bytes, $RUNS interleaved runs each, $(nproc) cores"
printf '| %-32s | %9s | %-26s |\n' "run" "median s" "time / tavrelle 1 thread"
printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..34})" "$(printf -- '-%.0s' {1..11})" "$(printf -- '-%.0s' {1..28})"
for i in "${!NAMES[@]}"; do
  [ "${PER[$i]}" = 1 ] || continue
  m=$(median "$i")
  printf '| %-32s | %9.3f | %26.2f |\n' "${NAMES[$i]}" "$m" "$(awk -v a="$m" -v b="$base" 'BEGIN {print a / b}')"
done
echo
echo "start-up, one run of $STARTUP_LOOP in a shell loop; the batch's $BATCH_FILES files, one file"
printf '| %-32s | %9s | %-26s |\n' "run" "median ms" "time / /bin/true"
printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..34})" "$(printf -- '-%.0s' {1..11})" "$(printf -- '-%.0s' {1..28})"
true_time=$(median "$(row /bin/true)")
for i in "${!NAMES[@]}"; do
  [ "${PER[$i]}" = 1 ] && continue
  m=$(median "$i")
  printf '| %-32s | %9.3f | %26.2f |\n' "${NAMES[$i]}" "$(awk -v a="$m" 'BEGIN {print a * 1000}')" \
    "$(awk -v a="$m" -v b="$true_time" 'BEGIN {print a / b}')"
done
# The claims' ratios, each from this run: the first row's time against the second's.
ratio() {
  local a b
  a=$(row "$1") b=$(row "$2")
  [ -n "$a" ] && [ -n "$b" ] || return 0
  printf '%s against %s: %.2f times as long\n' "$1" "$2" \
    "$(awk -v a="$(median "$a")" -v b="$(median "$b")" 'BEGIN {print a / b}')"
}
echo
ratio "tavrelle-cli (default threads)" "cp"
ratio "tavrelle-cli --no-sync" "cp"
ratio "literal block engine" "tavrelle-cli --threads 1"
ratio "literal block engine" "tavrelle-cli --no-sync, 1 thread"
ratio "tavrelle-cli precise, 1 thread" "ffmpeg firequalizer, 1 thread"
ratio "precise --no-sync, 1 thread" "ffmpeg firequalizer, 1 thread"
ratio "sox, nine equalizer bands" "tavrelle-cli precise, 1 thread"
ratio "sox, nine equalizer bands" "precise --no-sync, 1 thread"
for format in "24-bit 96 kHz stereo, 1 thread" "float 5.1, 1 thread" "8-bit mono, 1 thread"; do
  ratio "$format" "tavrelle-cli --no-sync, 1 thread"
done
ratio "precise 24-bit 96 kHz, 1 thread" "24-bit 96 kHz stereo, 1 thread"
ratio "empty file" "/bin/true"
ratio "empty file --no-sync" "/bin/true"
ratio "empty file precise --no-sync" "/bin/true"
ratio "one-second file --no-sync" "sox, nine bands, one-second file"
ratio "one-second file" "sox, nine bands, one-second file"
ratio "batch --no-sync" "parallel sox, nine bands"

# The README's table: each line a run of tavrelle-cli against its peer.
readme_row() {
  local a b unit scale
  a=$(row "$2") b=$(row "$4")
  [ -n "$a" ] && [ -n "$b" ] || return 0
  unit=s scale=1
  [ "${PER[$a]}" = 1 ] || unit=ms scale=1000
  printf '| %s | %s %s | %s: %s %s | %.2f |\n' "$1" \
    "$(awk -v t="$(median "$a")" -v k="$scale" 'BEGIN {printf "%.3g", t * k}')" "$unit" "$3" \
    "$(awk -v t="$(median "$b")" -v k="$scale" 'BEGIN {printf "%.3g", t * k}')" "$unit" \
    "$(awk -v a="$(median "$a")" -v b="$(median "$b")" 'BEGIN {print a / b}')"
}
echo
echo "| run (one thread unless said) | tavrelle-cli | against | ratio |"
echo "|---|---|---|---|"
readme_row "10 min 16-bit stereo, --no-sync" "tavrelle-cli --no-sync, 1 thread" "sox, nine bands" "sox, nine equalizer bands"
readme_row "the same, precise design" "precise --no-sync, 1 thread" "ffmpeg firequalizer" "ffmpeg firequalizer, 1 thread"
readme_row "the same samples, 24-bit 96 kHz" "24-bit 96 kHz stereo, 1 thread" "16-bit stereo" "tavrelle-cli --no-sync, 1 thread"
readme_row "the same samples, float 5.1" "float 5.1, 1 thread" "16-bit stereo" "tavrelle-cli --no-sync, 1 thread"
readme_row "the same samples, 8-bit mono" "8-bit mono, 1 thread" "16-bit stereo" "tavrelle-cli --no-sync, 1 thread"
readme_row "empty file, a run" "empty file" "/bin/true" "/bin/true"
readme_row "empty file, precise, --no-sync" "empty file precise --no-sync" "/bin/true" "/bin/true"
readme_row "one-second file, a run, --no-sync" "one-second file --no-sync" "sox, nine bands" \
  "sox, nine bands, one-second file"
readme_row "$BATCH_FILES one-second files, per file, --no-sync" "batch --no-sync" "parallel sox" "parallel sox, nine bands"

if [ "${MEMORY:-0}" = 1 ] && [ -x /usr/bin/time ]; then
  BIG=$WORK_DIR/one-gigabyte.wav
  [ -f "$BIG" ] || sox -n -r 44100 -b 16 -c 2 "$BIG" synth 6100 whitenoise gain -6 2>/dev/null
  for threads in 1 "$(nproc)"; do
    rm -f "$OUT"
    /usr/bin/time -f "peak resident memory, $(stat -c %s "$BIG") bytes, $threads threads: %M KiB" \
      $CLI --quiet --design classic --threads "$threads" "$BIG" "$OUT" >/dev/null
    rm -f "$OUT"
    /usr/bin/time -f "peak resident memory, precise, $(stat -c %s "$BIG") bytes, $threads threads: %M KiB" \
      $CLI --quiet --design precise --threads "$threads" --levels "$LEVELS" "$BIG" "$OUT" >/dev/null
  done
fi
rm -rf "$OUT" "$BATCH_OUT"
