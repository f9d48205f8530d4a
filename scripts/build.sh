#!/bin/sh
# Configures and builds into build/ (or $BUILD_DIR), passing any arguments to CMake.
set -e
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" "$@"
cmake --build "$BUILD_DIR" -j "$(nproc)"
