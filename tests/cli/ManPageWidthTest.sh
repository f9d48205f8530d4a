#!/bin/bash
# Every manual page, rendered as man shows it in a terminal 80 columns
# wide, has no line longer than 80 columns (an example that runs past the
# edge is cut or wrapped mid-word by a pager).
# Usage: ManPageWidthTest.sh PAGE...
set -u
export LC_ALL=C.UTF-8 MANWIDTH=80
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v man >/dev/null || fail "man is not installed (scripts/install-deps.sh test)"
[ $# -gt 0 ] || fail "no page given"
for page in "$@"; do
  rendered=$(man -l "$page" 2>&1) || fail "$page does not render: $rendered"
  [ "$(grep -c . <<<"$rendered")" -gt 20 ] || fail "$page renders to almost nothing"
  long=0
  while IFS= read -r line; do
    if [ "${#line}" -gt 80 ]; then
      echo "$(basename "$page"): ${#line} columns: $line" >&2
      long=$((long + 1))
    fi
  done <<<"$rendered"
  [ "$long" -eq 0 ] || fail "$(basename "$page") has $long lines wider than 80 columns"
done
echo "PASS: $# pages within 80 columns"
