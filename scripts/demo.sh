#!/bin/sh
# Installs what is missing for the command-line tool alone (a compiler,
# CMake, CLI11 and sox), builds it into build-cli/ (or $BUILD_DIR) without
# the windowed program and the tests, makes an example WAVE file with sox
# and equalizes it: bass and 1 kHz up, treble down.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh demo
BUILD_DIR=${BUILD_DIR:-build-cli}
BUILD_DIR=$BUILD_DIR scripts/build.sh -DTAVRELLE_GUI=OFF -DTAVRELLE_TESTS=OFF
mkdir -p example
sox -n -r 44100 -b 16 -c 2 example/input.wav synth 5 pinknoise gain -12 fade 0.1 5 0.1
"$BUILD_DIR"/cli/tavrelle-cli --gains 6,6,3,0,0,9,0,-6,-12 example/input.wav example/output.wav
ls -l example/input.wav example/output.wav
