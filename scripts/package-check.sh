#!/bin/sh
# Checks the Debian package as users get it: lintian, pedantic, with no
# finding at any level, and the desktop files it carries against their
# validators.
# Usage: scripts/package-check.sh [DEB]
# Without DEB it installs what packaging needs, builds build/ (or
# $BUILD_DIR) and makes build/tavrelle_<version>_<arch>.deb with CPack.
set -e
if [ $# -eq 0 ]; then
  cd "$(dirname "$0")/.."
  scripts/install-deps.sh package
  scripts/build.sh
  BUILD_DIR=${BUILD_DIR:-build}
  (cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
  set -- "$(ls "$BUILD_DIR"/tavrelle_*.deb | head -n1)"
fi
deb=$1
for tool in lintian appstreamcli desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh package)" >&2; exit 1; }
done
# Every tag lintian has, down to the pedantic and informational ones
# (hardening, unneeded sections): none may show, save those the package's
# overrides give a reason for. As root lintian says it would rather not
# be: not a finding.
status=0
report=$(lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" 2>&1) || status=$?
printf '%s\n' "$report" | grep -v -e '^$' -e 'running with root privileges is not recommended' >&2 || true
[ "$status" -eq 0 ] || { echo "lintian: $deb has findings" >&2; exit 1; }
root=$(mktemp -d "${TMPDIR:-/tmp}/tavrelle-check-XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
# A package of the command-line tool alone has neither.
for entry in "$root"/usr/share/applications/*.desktop; do
  [ -e "$entry" ] || continue
  desktop-file-validate "$entry"
done
for metainfo in "$root"/usr/share/metainfo/*.metainfo.xml; do
  [ -e "$metainfo" ] || continue
  appstreamcli validate --no-net "$metainfo"
done
echo "package-check: $deb is clean"
