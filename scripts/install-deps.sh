#!/bin/sh
# Installs the Debian packages that building, running and testing need.
set -e
PACKAGES="
build-essential
cmake
pkg-config
libgtest-dev
libgmock-dev
libbenchmark-dev
libcli11-dev
libfltk1.3-dev
sox
ffmpeg
sndfile-programs
xvfb
xauth
xdotool
openbox
x11-utils
imagemagick
fonts-dejavu-core
librsvg2-bin
libpng-dev
man-db
groff-base
desktop-file-utils
clang
python3
libclang-rt-14-dev
"
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
