#!/bin/bash
# Times one batch of N files against the baseline of N one-file runs in a
# row, and checks that both wrote the same bytes.
# Usage: bench/batch-runs.sh [TOOL] [FILES] [SECONDS]
set -euo pipefail
tool=${1:-build/cli/tavrelle-cli} files=${2:-48} seconds=${3:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/single"
for i in $(seq "$files"); do
  sox -n -r 44100 -b 16 -c 2 "$work/in/f$i.wav" synth "$seconds" pinknoise gain -6
done
time_of() { local start end; start=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; end=$(date +%s.%N); awk "BEGIN { printf \"%.3f\", $end - $start }"; }
baseline=$(time_of bash -c "for f in '$work'/in/*.wav; do '$tool' -q --design classic --preset loudness \"\$f\" '$work/single/'\$(basename \"\$f\"); done")
echo "baseline, $files one-file runs in a row: ${baseline} s"
for j in 1 4 8; do
  t=$(time_of "$tool" -q --design classic --preset loudness -j "$j" --output-dir "$work/batch$j" "$work"/in/*.wav)
  diff -rq "$work/single" "$work/batch$j" >/dev/null || { echo "batch -j $j wrote other bytes"; exit 1; }
  echo "batch -j $j: ${t} s (x$(awk "BEGIN { printf \"%.2f\", $baseline / $t }") against the baseline)"
done
