#!/bin/bash
# The bash completion of tavrelle-cli, sourced into bash with
# bash-completion and driven as readline drives it (COMP_WORDS, COMP_CWORD,
# COMP_LINE, COMP_POINT): options, the values of --design, --preset and
# --preset-format and --phase, file names by kind. The options expected are those the
# manual page's OPTIONS section describes.
# Usage: BashCompletionTest.sh COMPLETION-FILE MANUAL-PAGE.in TAVRELLE-CLI
set -u
completion=$(realpath "$1") page=$(realpath "$2") cli=$(realpath "$3")
fail() { echo "FAIL: $*" >&2; exit 1; }
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || fail "bash-completion is not installed (scripts/install-deps.sh test)"
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrelle-completion-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || fail "no scratch folder"
touch a.wav b.WAV c.wave d.flac e.opus notes.txt plot.svg
mkdir folder

# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$completion"
complete -p tavrelle-cli >/dev/null 2>&1 || fail "the file does not register a completion for tavrelle-cli"
function=$(complete -p tavrelle-cli | sed -E 's/.*-F ([^ ]+) .*/\1/')

# Completes LINE (the cursor at its end) as readline splits it: at blanks,
# and '=' a word of its own. Prints the candidates sorted, one a line.
complete_line() {
  local line="$cli $1" word
  COMP_WORDS=()
  for word in $line; do
    if [[ $word == *=* ]]; then COMP_WORDS+=("${word%%=*}" "=" "${word#*=}")
    else COMP_WORDS+=("$word"); fi
  done
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line COMP_POINT=${#line}
  COMPREPLY=()
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort -u
}

# line typed | the candidates, blank-separated ("" for none)
cases=(
  "--de|--design"
  "--pre|--preamp --preset --preset-curve --preset-format"
  "--no|--no-sync"
  "--design |classic precise"
  "--design p|precise"
  "--design=c|classic"
  "--preset-format |apo easyeffects graphiceq pipewire tavrelle"
  "--preset-format e|easyeffects"
  "--phase |linear minimum"
  "--phase=m|minimum"
  "--type |aiff caf flac mp3 ogg opus w64 wav"
  "--type o|ogg opus"
  "--type=w|w64 wav"
  "--save-ir |a.wav b.WAV c.wave folder"
  "--sa|--save-ir --save-preset"
  "--preset-format=g|graphiceq"
  "--preset l|loudness"
  "--preset |a.wav b.WAV bass-boost c.wave d.flac e.opus flat folder loudness notes.txt plot.svg treble-boost voice"
  "|a.wav b.WAV c.wave d.flac e.opus folder"
  "--gains 6,6,3,0,0,9,0,-6,-12 a.wav |a.wav b.WAV c.wave d.flac e.opus folder"
  "--output-dir |folder"
  "--plot |folder plot.svg"
  "--plot-designs=|folder plot.svg"
  "--save-preset n|notes.txt"
  "--levels |"
  "--threads |"
  "-j |"
)
failures=0
for case in "${cases[@]}"; do
  typed=${case%%|*}
  want=$(tr ' ' '\n' <<<"${case#*|}" | sed '/^$/d' | sort -u)
  got=$(complete_line "$typed")
  if [ "$got" != "$want" ]; then
    echo "'tavrelle-cli $typed': got [$(echo $got)], want [$(echo $want)]" >&2
    failures=$((failures + 1))
  fi
done

documented=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | sed 's/\\-/-/g' | grep -E '^\.(B|BI|BR) -' |
  grep -oE -- '--[a-z][a-z-]*' | sort -u)
[ "$(grep -c . <<<"$documented")" -ge 15 ] || fail "the manual page's options were not found in $page"
offered=$(complete_line "-")
if [ "$offered" != "$documented" ]; then
  echo "options offered and options documented differ:" >&2
  diff <(echo "$documented") <(echo "$offered") >&2
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || fail "$failures completions are wrong"
echo "PASS: ${#cases[@]} lines and the $(grep -c . <<<"$documented") options complete as expected"
