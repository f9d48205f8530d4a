#!/bin/bash
# The command line is read before anything else: a second argument or an
# unknown option is bad usage, told in one line on standard error with
# status 2, with or without a display and before any window opens; "--"
# ends the options, so that a name may begin with "-". Without a display a
# start that is good usage goes on to say that it needs one (status 1).
# Usage: e2e_command_line.sh TAVRELLE   (on a display of its own)
set -u
tavrelle=$1
. "$(dirname "$0")/x11-helpers.sh"
real=${DISPLAY:?a display of its own}
use_work_folder
cd "$work" || exit 1

needs="tavrelle needs an X display; the command-line tool is tavrelle-cli"
see="; see tavrelle --help"
second() { echo "tavrelle: one argument at most, and $1 is a second$see"; }
unknown() { echo "tavrelle: unknown option $1$see"; }

# Arguments are separated by ":".
# arguments|status|stderr
rows=(
  "in.wav:long.wav|2|$(second long.wav)"
  "in.wav:long.wav:third.wav|2|$(second long.wav)"
  "--bogus|2|$(unknown --bogus)"
  "-x|2|$(unknown -x)"
  "--help=all|2|$(unknown --help=all)"
  "--Help|2|$(unknown --Help)"
  "in.wav:--bogus|2|$(unknown --bogus)"
  "--help:in.wav|2|$(second in.wav)"
  "in.wav:--version|2|$(second --version)"
  "--help:--version|2|$(second --version)"
  "--:a.wav:b.wav|2|$(second b.wav)"
  "--:-odd.wav:--|2|$(second --)"
  "--:-odd.wav|1|$needs"
  "--:--help|1|$needs"
  "--:--|1|$needs"
  "--|1|$needs"
  "-|1|$needs"
  "in.wav|1|$needs"
  "|1|$needs"
  "--help|0|"
  "--version|0|"
)

for row in "${rows[@]}"; do
  IFS='|' read -r joined status wantErr <<<"$row"
  args=()
  [ -n "$joined" ] && IFS=':' read -ra args <<<"$joined"
  for display in none real; do
    # With a display, good usage opens the program: only bad usage is run.
    [ "$display" = real ] && [ "$status" != 2 ] && continue
    env=(env -u DISPLAY)
    [ "$display" = real ] && env=(env "DISPLAY=$real")
    timeout 20 "${env[@]}" "$tavrelle" "${args[@]}" >out 2>err
    code=$?
    what="tavrelle ${joined//:/ } with display '$display'"
    [ "$code" -eq "$status" ] || fail "$what: exit status $code, not $status (stderr: $(cat err))"
    [ "$(cat err)" = "$wantErr" ] || fail "$what: standard error is '$(cat err)', not '$wantErr'"
    [ "$(wc -l <err)" -le 1 ] || fail "$what: more than one line on standard error"
    [ "$status" = 0 ] || [ ! -s out ] || fail "$what: wrote to standard output: $(cat out)"
  done
done
echo PASS
