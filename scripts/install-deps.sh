#!/bin/sh
# Installs the Debian packages that a task needs, those missing only.
# Usage: scripts/install-deps.sh [GROUP...]   (default: all)
#   demo     the command-line tool alone and sox for the example (scripts/demo.sh)
#   build    both programs
#   test     build, and what the tests run (the package's checks included)
#   fuzz     build, and clang with libFuzzer
#   bench    build, and Google Benchmark
#   package  build, and the .deb's checks (scripts/package-check.sh)
#   all      every group
set -e
DEMO="
build-essential
cmake
pkg-config
libcli11-dev
libfftw3-dev
sox
"
BUILD="
build-essential
cmake
pkg-config
libcli11-dev
libfftw3-dev
libfltk1.3-dev
"
PACKAGE="
lintian
appstream
desktop-file-utils
file
man-db
groff-base
"
TEST="
libgtest-dev
libgmock-dev
sox
ffmpeg
sndfile-programs
xvfb
xauth
xdotool
openbox
parallel
x11-utils
imagemagick
fonts-dejavu-core
librsvg2-bin
libpng-dev
python3
$PACKAGE
"
FUZZ="
clang
libclang-rt-14-dev
"
BENCH="
libbenchmark-dev
"
[ $# -gt 0 ] || set -- all
PACKAGES=
for group in "$@"; do
  case $group in
    demo) PACKAGES="$PACKAGES $DEMO" ;;
    build) PACKAGES="$PACKAGES $BUILD" ;;
    test) PACKAGES="$PACKAGES $BUILD $TEST" ;;
    fuzz) PACKAGES="$PACKAGES $BUILD $FUZZ" ;;
    bench) PACKAGES="$PACKAGES $BUILD $BENCH" ;;
    package) PACKAGES="$PACKAGES $BUILD $PACKAGE" ;;
    all) PACKAGES="$PACKAGES $BUILD $TEST $FUZZ $BENCH" ;;
    *) echo "usage: $0 [demo|build|test|fuzz|bench|package|all]..." >&2; exit 2 ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
missing=""
for p in $(printf '%s\n' $PACKAGES | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
