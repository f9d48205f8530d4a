#!/bin/bash
# Times whole runs on a 10-minute 44.1 kHz 16-bit stereo file (page cache
# warm): tavrelle-cli on one thread and on its default threads, the literal block
# engine, cp, SoX with nine equalizer bands, FFmpeg's firequalizer and
# superequalizer, and the precise design against FFmpeg's firequalizer on
# one thread.
# Tools that are not installed are skipped. Runs are interleaved, RUNS
# rounds (default 7); each line gives the median and its ratio to
# tavrelle-cli on one thread, and the lines after the table give the ratios
# the claims rest on. Also checks that tavrelle's output is the
# literal engine's byte for byte, and with MEMORY=1 the peak resident
# memory of a run on a 1 GB file.
#
#   bench/compare.sh            (BUILD_DIR, RUNS, WORK_DIR, MEMORY optional)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
RUNS=${RUNS:-7}
WORK_DIR=${WORK_DIR:-$(mktemp -d)}
mkdir -p "$WORK_DIR"

cmake -S . -B "$BUILD_DIR" -DTAVRELLE_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target tavrelle-cli tavrelle-literal >/dev/null
CLI=$BUILD_DIR/cli/tavrelle-cli
LITERAL=$BUILD_DIR/bench/literal/tavrelle-literal

IN=$WORK_DIR/ten-minutes.wav
[ -f "$IN" ] || sox -n -r 44100 -b 16 -c 2 "$IN" synth 600 pinknoise gain -3 2>/dev/null
OUT=$WORK_DIR/out.wav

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

NAMES=() COMMANDS=()
add() { NAMES+=("$1"); COMMANDS+=("$2"); }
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
    awk -v i="$i" -v s="$start" -v e="$end" 'BEGIN {printf "%d %.4f\n", i, e - s}' >>"$TIMES"
  done
done

median() { awk -v i="$1" '$1 == i {print $2}' "$TIMES" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
base=$(median 0)
echo
echo "$(stat -c %s "$IN") bytes, $RUNS interleaved runs each, $(nproc) cores"
printf '| %-32s | %9s | %-26s |\n' "run" "median s" "time / tavrelle 1 thread"
printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..34})" "$(printf -- '-%.0s' {1..11})" "$(printf -- '-%.0s' {1..28})"
for i in "${!NAMES[@]}"; do
  m=$(median "$i")
  printf '| %-32s | %9.3f | %26.2f |\n' "${NAMES[$i]}" "$m" "$(awk -v a="$m" -v b="$base" 'BEGIN {print a / b}')"
done
# The claims' ratios, each from this run: the first row's time against the second's.
row() { for i in "${!NAMES[@]}"; do [ "${NAMES[$i]}" = "$1" ] && echo "$i" && return; done; return 0; }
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
rm -f "$OUT"
