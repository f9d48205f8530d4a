#!/bin/sh
# Installs what is missing, builds, makes an example WAVE file with sox and
# equalizes it: bass and 1 kHz up, treble down.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
mkdir -p example
sox -n -r 44100 -b 16 -c 2 example/input.wav synth 5 pinknoise gain -12 fade 0.1 5 0.1
build/cli/tavrelle-cli --gains 6,6,3,0,0,9,0,-6,-12 example/input.wav example/output.wav
ls -l example/input.wav example/output.wav
