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
nlohmann-json3-dev
libfftw3-dev
libsndfile1-dev
sox
"
BUILD="
build-essential
cmake
pkg-config
libcli11-dev
nlohmann-json3-dev
libfftw3-dev
libfltk1.3-dev
libsndfile1-dev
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
gstreamer1.0-tools
gstreamer1.0-plugins-good
wavpack
flac
lame
vorbis-tools
opus-tools
xvfb
xauth
xdotool
openbox
parallel
slurmctld
slurmd
slurm-client
munge
x11-utils
imagemagick
fonts-dejavu-core
librsvg2-bin
libpng-dev
python3
bash-completion
acl
attr
e2fsprogs
mount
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
# A fresh machine's first boot often has apt busy (cloud-init, unattended
# upgrades): wait for its locks, up to ten minutes, rather than fail at once.
# apt takes fcntl locks, which /proc/locks lists by device and inode.
LOCK_WAIT=${LOCK_WAIT:-600}
package_manager_busy() {
  for lock in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock; do
    [ -e "$lock" ] || continue
    inode=$(stat -c %i "$lock")
    grep -Eq "[0-9a-f]+:[0-9a-f]+:$inode " /proc/locks 2>/dev/null && return 0
  done
  return 1
}
wait_for_package_manager() {
  waited=0
  while package_manager_busy; do
    [ "$waited" -lt "$LOCK_WAIT" ] || { echo "$0: the package manager is still busy after $LOCK_WAIT s" >&2; exit 1; }
    [ "$waited" -gt 0 ] || echo "$0: waiting for another package manager to finish..." >&2
    sleep 5
    waited=$((waited + 5))
  done
}
if [ -n "$missing" ]; then
  wait_for_package_manager
  $SUDO apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" update
  wait_for_package_manager
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" install -y --no-install-recommends $missing
fi
