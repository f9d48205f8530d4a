#!/bin/bash
# Builds the Debian package with CPack, checks it with lintian and its
# file list, unpacks it into a scratch root and runs both programs from
# there.
# Arguments: the build folder, 1 if the windowed program is built, the
# build tree's tavrelle-cli (the reference for the installed one).
# Exits 77 (skipped) when a part cannot be checked here.
set -euo pipefail
build=$1 gui=$2 reference=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavrelle-package-XXXXXX")
gui_pid=
cleanup() {
  if [ -n "$gui_pid" ]; then kill "$gui_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"; fail "cpack"
fi
deb=$(ls "$scratch"/package/tavrelle_*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = tavrelle ] || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no shared-library dependencies"
# libsndfile and FFTW are loaded when first needed, so the package must name them.
for library in "libsndfile1 (>= 1.1)" libfftw3-double3; do
  dpkg-deb -f "$deb" Depends | grep -qF "$library" || fail "$library not among the dependencies"
done

# lintian finds no error and no warning; the desktop files pass their
# validators.
"$(dirname "$0")/../../scripts/package-check.sh" "$deb" >"$scratch/check.log" 2>&1 || { cat "$scratch/check.log"; fail "package-check"; }

root=$scratch/root
dpkg -x "$deb" "$root"
for f in usr/bin/tavrelle-cli usr/share/man/man1/tavrelle-cli.1.gz \
         usr/share/doc/tavrelle/copyright usr/share/bash-completion/completions/tavrelle-cli \
         usr/share/doc/tavrelle/changelog.gz; do
  [ -f "$root/$f" ] || fail "$f is not in the package"
done

# The desktop: the entry opens WAVE files, the icon is in the theme at
# every size, rendered from the SVG that redraws the program's own icon,
# and the metainfo names the entry and this version. A package of the
# command-line tool alone has none of it.
check_desktop_files() {
  entry=$root/usr/share/applications/tavrelle.desktop
  [ -f "$entry" ] || fail "no desktop entry"
  grep -qx 'Exec=tavrelle %f' "$entry" || fail "desktop entry does not pass a file"
  grep -qx 'MimeType=audio/wav;audio/x-wav;audio/vnd.wave;' "$entry" || fail "desktop entry's MimeType"
  icons=$root/usr/share/icons/hicolor
  svg=$icons/scalable/apps/tavrelle.svg
  [ -f "$svg" ] || fail "no scalable icon"
  for size in 16 22 24 32 48 64 128 256; do
    png=$icons/${size}x$size/apps/tavrelle.png
    [ -f "$png" ] || fail "no $size px icon"
    file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$size px icon: $(file -b "$png")"
    rsvg-convert -w "$size" -h "$size" "$svg" -o "$scratch/svg-$size.png"
    differing=$(compare -metric AE -fuzz 3% "$png" "$scratch/svg-$size.png" null: 2>&1) || true
    [ "$differing" = 0 ] || fail "$size px icon is not the SVG rendered ($differing pixels differ)"
  done
  # Only the slanting line between the knobs may differ from the XPM's
  # staircase: 48 of the 4096 pixels today.
  convert "$(dirname "$0")/../../res/TAVROICON.xpm" "$scratch/xpm.png"
  differing=$(compare -metric AE -fuzz 10% "$scratch/svg-64.png" "$scratch/xpm.png" null: 2>&1) || true
  [ "$differing" -le 64 ] 2>/dev/null || fail "the SVG is not the program's icon ($differing pixels differ)"
  metainfo=$root/usr/share/metainfo/org.example.tavrelle.metainfo.xml
  [ -f "$metainfo" ] || fail "no AppStream metainfo"
  grep -q '<launchable type="desktop-id">tavrelle.desktop</launchable>' "$metainfo" || fail "metainfo's launchable"
  grep -q "<release version=\"$(dpkg-deb -f "$deb" Version)\"" "$metainfo" || fail "metainfo's release"
}
if [ "$gui" = 1 ]; then
  check_desktop_files
else
  [ ! -e "$root/usr/share/applications/tavrelle.desktop" ] || fail "desktop entry without the windowed program"
fi

# The licence: machine-readable, the program's own and the notices of what
# it is built with.
copyright=$root/usr/share/doc/tavrelle/copyright
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
for license in GPL-3+ BSD-3-clause 'LGPL-2+ with FLTK exception' GPL-2+; do
  grep -qx "License: $license" "$copyright" || fail "copyright lacks the $license text"
done
grep -q /usr/share/common-licenses/GPL-3 "$copyright" || fail "copyright does not point at the GPL-3 text"
# The changelog: compressed without a time stamp, its entry this version.
gzip -t "$root/usr/share/doc/tavrelle/changelog.gz" || fail "changelog.gz"
[ "$(od -An -tu4 -j4 -N4 "$root/usr/share/doc/tavrelle/changelog.gz" | tr -d ' ')" = 0 ] ||
  fail "changelog.gz carries a time stamp"
version=$(dpkg-deb -f "$deb" Version)
zcat "$root/usr/share/doc/tavrelle/changelog.gz" | head -n1 | grep -q "^tavrelle ($version) " ||
  fail "changelog's latest entry is not $version"

# Every program is stripped, and only commands sit in /usr/bin, each with
# its manual page.
for program in $(find "$root/usr/bin" "$root/usr/libexec" -type f 2>/dev/null); do
  file -b "$program" | grep -q ', stripped' || fail "${program#"$root"} is not stripped"
done
for command in "$root"/usr/bin/*; do
  [ -f "$root/usr/share/man/man1/$(basename "$command").1.gz" ] || fail "$(basename "$command") has no manual page"
done

# The installed tool runs and writes the same bytes as the build tree's.
cli=$root/usr/bin/tavrelle-cli
"$cli" --version | grep -q '^tavrelle-cli ' || fail "--version"
# Read whole: grep -q would leave at the first match, and the rest of the
# help, written into a closed pipe, would end the tool by SIGPIPE.
"$cli" --help >"$scratch/help.txt" || fail "--help status"
grep -q -- '--output-dir DIR' "$scratch/help.txt" || fail "--help"
sox -n -r 22050 -b 16 -c 2 "$scratch/in.wav" synth 0.5 pinknoise gain -6
"$cli" --preset loudness "$scratch/in.wav" "$scratch/installed.wav" >/dev/null || fail "installed run"
"$reference" --preset loudness "$scratch/in.wav" "$scratch/reference.wav" >/dev/null || fail "reference run"
cmp "$scratch/installed.wav" "$scratch/reference.wav" || fail "installed output differs"

# The manual pages render without warnings and name their program.
for page in $(cd "$root/usr/share/man/man1" && ls | sed 's/\.1\.gz$//'); do
  warnings=$(zcat "$root/usr/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
  MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -c "^NAME" >/dev/null || fail "man $page"
done
zcat "$root/usr/share/man/man1/tavrelle-cli.1.gz" | grep -c 'output\\-dir' >/dev/null || fail "tavrelle-cli.1 lacks the batch form"

[ "$gui" = 1 ] || { echo "SKIP: windowed program not built: checked the tool only"; exit 77; }
for f in usr/bin/tavrelle usr/libexec/tavrelle/tavrelle-help usr/share/tavrelle/TAVRO2.HLP \
         usr/share/man/man1/tavrelle.1.gz \
         usr/share/pixmaps/tavrelle.xpm; do
  [ -f "$root/$f" ] || fail "$f is not in the package"
done
[ ! -e "$root/usr/bin/tavrelle-help" ] || fail "tavrelle-help is among the commands"
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no X display: the windowed program was not started"; exit 77; }
"$root/usr/bin/tavrelle" >"$scratch/gui.log" 2>&1 &
gui_pid=$!
shown=
for _ in $(seq 50); do
  kill -0 "$gui_pid" 2>/dev/null || { cat "$scratch/gui.log"; fail "tavrelle ended on its own"; }
  if xwininfo -root -tree 2>/dev/null | grep -q '"Tavrelle"'; then shown=1; break; fi
  sleep 0.2
done
[ -n "$shown" ] || fail "no window titled Tavrelle appeared"
sleep 1
kill -0 "$gui_pid" 2>/dev/null || fail "tavrelle did not stay up"
echo "package installed and both programs ran"
