#!/bin/sh
# Installs what is missing, builds, and runs every test (the windowed ones
# on a virtual X display).
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
