#!/bin/bash
# --help and --version answer on standard output with status 0 whether or
# not there is a display; any other start without a usable display (none
# set, or one that does not answer) says so in one line of its own and
# fails.
# Usage: e2e_without_display.sh TAVRELLE VERSION   (on a display of its own)
set -u
tavrelle=$1
version=$2
. "$(dirname "$0")/x11-helpers.sh"
real=${DISPLAY:?a display of its own}
use_work_folder
cd "$work" || exit 1

# A display number with neither a server's lock nor its socket.
bogus=99
while [ -e "/tmp/.X$bogus-lock" ] || [ -e "/tmp/.X11-unix/X$bogus" ]; do bogus=$((bogus + 1)); done
needs="tavrelle needs an X display; the command-line tool is tavrelle-cli"
helpHas="Usage: tavrelle [FILE];In-File;tavrelle-cli;man tavrelle"

# stdout: "=TEXT" is the whole output, "~A;B" holds each of A and B, "" is empty.
# display|argument|status|stdout|stderr
rows=(
  "none|--help|0|~$helpHas|"
  "bogus|--help|0|~$helpHas|"
  "real|--help|0|~$helpHas|"
  "none|--version|0|=tavrelle $version|"
  "bogus|--version|0|=tavrelle $version|"
  "none||1||$needs"
  "bogus||1||$needs"
  "none|song.wav|1||$needs"
)

run() {  # display argument
  local env=(env -u DISPLAY) args=()
  [ "$1" = bogus ] && env=(env "DISPLAY=:$bogus")
  [ "$1" = real ] && env=(env "DISPLAY=$real")
  [ -n "$2" ] && args=("$2")
  # A start that should fail may not go on in a display it found.
  timeout 20 "${env[@]}" "$tavrelle" "${args[@]}" >out 2>err
}

check_stdout() {  # expectation
  case $1 in
    =*) [ "$(cat out)" = "${1#=}" ] ;;
    ~*)
      local fragment
      IFS=';' read -ra fragments <<<"${1#\~}"
      for fragment in "${fragments[@]}"; do grep -qF -- "$fragment" out || return 1; done ;;
    *) [ ! -s out ] ;;
  esac
}

for row in "${rows[@]}"; do
  IFS='|' read -r display argument status wantOut wantErr <<<"$row"
  run "$display" "$argument"
  code=$?
  what="tavrelle ${argument:-(no argument)} with display '$display'"
  [ "$code" -eq "$status" ] || fail "$what: exit status $code, not $status (stderr: $(cat err))"
  check_stdout "$wantOut" || fail "$what: standard output is not $wantOut: $(cat out)"
  [ "$(cat err)" = "$wantErr" ] || fail "$what: standard error is '$(cat err)', not '$wantErr'"
done
echo PASS
