#!/bin/sh
# Configures and builds into build/ (or $BUILD_DIR), passing any arguments to CMake.
set -e
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# CI sets TAVRELLE_WERROR=ON: any compiler warning fails the build.
cmake -S . -B "$BUILD_DIR" ${TAVRELLE_WERROR:+-DTAVRELLE_WERROR=$TAVRELLE_WERROR} "$@"
cmake --build "$BUILD_DIR" -j "$(nproc)"
