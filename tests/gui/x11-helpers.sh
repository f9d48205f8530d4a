# Helpers for the end-to-end tests: find windows as they map and unmap,
# read their geometry, and drive them with real X input events.

# The program under test and its error output, for failure messages.
watched_pid=
watched_log=
watch_process() { watched_pid=$1 watched_log=$2; }
# Running, and not a zombie waiting to be reaped.
# One read of the process's state: the shell may reap it between two.
is_running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$stat" ] && [ "$(awk '{print $3}' <<<"$stat")" != Z ]
}

# A fresh folder in $work for the script, removed when the script ends,
# after the program under test ($app) is stopped; a command given here runs
# first at the end.
use_work_folder() {
  work=$(mktemp -d)
  first_at_exit=${1:-:}
  app=
  trap 'eval "$first_at_exit"; [ -n "$app" ] && kill "$app" 2>/dev/null; rm -rf "$work"' EXIT
}

# Starts openbox on this display as $wm (the caller's exit trap kills it),
# its log in the work folder. Ready once its start-up command runs: windows
# mapped earlier may be missed.
start_openbox() {
  command -v openbox >/dev/null || fail "openbox is not installed (scripts/install-deps.sh)"
  mkdir -p "$work/home"
  rm -f "$work/wm-ready"
  HOME="$work/home" openbox --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
  wm=$!
  for _ in $(seq 200); do [ -e "$work/wm-ready" ] && break; sleep 0.05; done
  [ -e "$work/wm-ready" ] || fail "openbox did not start"
}

# Makes in.wav a FIFO held open on descriptor 3 for writing (and reading,
# so that the open does not wait): the run sees the end of its input only
# when the test closes it. Sets firstPart to half of SOURCE's size.
open_fifo_input() {  # SOURCE
  firstPart=$(($(stat -c %s "$1") / 2))
  mkfifo in.wav
  exec 3<>in.wav
}

# Starts the program under test in the background as $app, its error
# output in LOG, watched for the failure messages.
start_program() {  # LOG PROGRAM [ARGUMENTS...]
  local log=$1
  shift
  "$@" 2>"$log" &
  app=$!
  watch_process "$app" "$log"
}

fail() {
  echo "FAIL: $*" >&2
  if [ -n "$watched_pid" ] && ! is_running "$watched_pid"; then
    echo "(the program is no longer running)" >&2
  fi
  [ -n "$watched_log" ] && [ -s "$watched_log" ] && sed 's/^/program: /' "$watched_log" >&2
  [ -n "${FAIL_SHOT:-}" ] && import -window root "$FAIL_SHOT" 2>/dev/null
  exit 1
}

# Waits until a visible window of that exact name exists; prints its id.
wait_window() {
  local name=$1 id
  for _ in $(seq 400); do
    id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1)
    if [ -n "$watched_pid" ] && ! is_running "$watched_pid"; then
      fail "the program ended while waiting for window '$name'"
    fi
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.05
  done
  fail "window '$name' did not appear"
}

# Waits until no visible window of that name is left.
wait_gone() {
  local name=$1
  for _ in $(seq 600); do
    [ -z "$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null)" ] && return 0
    sleep 0.05
  done
  fail "window '$name' did not close"
}

# Sets WX, WY, WW, WH to a window's position and size.
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$1" | sed -n 's/^X=/WX=/p;s/^Y=/WY=/p;s/^WIDTH=/WW=/p;s/^HEIGHT=/WH=/p')"
}

# Sets CX, CY to where the window's client area starts on the screen, as
# the X server has it (xdotool's position adds a frame's offset again).
client_origin() {
  eval "$(xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left X: *\(-\?[0-9]*\)$/CX=\1/p;s/^ *Absolute upper-left Y: *\(-\?[0-9]*\)$/CY=\1/p')"
}

# Waits for a visible window of the program's class and that client size;
# prints its id. For windows without a name, such as the About box.
wait_client_sized() {  # class width height
  local id
  for _ in $(seq 400); do
    for id in $(xdotool search --onlyvisible --class "^$1\$" 2>/dev/null); do
      geometry "$id"
      [ "$WW" = "$2" ] && [ "$WH" = "$3" ] && echo "$id" && return 0
    done
    if [ -n "$watched_pid" ] && ! is_running "$watched_pid"; then
      fail "the program ended while waiting for its $2 x $3 window"
    fi
    sleep 0.05
  done
  fail "no $2 x $3 window of class $1"
}

focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; }

# Clicks at a point given in pixels of the window's client area.
click_at() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# One pixel of the screen as rrggbb (lower-case hex).
pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- | sed -n '2s/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr 'A-F' 'a-f'
}

# Waits until the window's area on screen is no longer uniform (it painted).
wait_painted() {
  local id=$1
  geometry "$id"
  # Where the server has the client area: under a window manager that
  # reparents without telling (twm), xdotool's place is off by the frame.
  client_origin "$id"
  for _ in $(seq 200); do
    local colours
    colours=$(import -window root -crop "${WW}x${WH}+${CX}+${CY}" -format '%k' info:- 2>/dev/null)
    [ "${colours:-1}" -gt 2 ] && return 0
    sleep 0.05
  done
  fail "window $id did not paint"
}

# Waits for a mapped top-level window of that size and place; prints its id.
wait_sized_window() {  # width height x y
  local id
  for _ in $(seq 400); do
    id=$(xwininfo -root -children 2>/dev/null | awk -v g=" $1x$2+$3+$4 " 'index($0, g) {print $1; exit}')
    if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then
      echo "$id"
      return 0
    fi
    sleep 0.05
  done
  fail "no $1x$2 window at $3,$4"
}

# Waits until the window is unmapped or gone.
wait_unmapped() {
  for _ in $(seq 600); do
    xwininfo -id "$1" 2>/dev/null | grep -q IsViewable || return 0
    sleep 0.05
  done
  fail "window $1 did not close"
}

# Names the In-File and the Out-File through their dialogs, then opens the
# status dialog of the main window ($main): sets $status.
name_files_and_open_status() {  # IN OUT
  local pick key caption name dialog
  for pick in "alt+i:File Open:$1" "alt+o:File Save As:$2"; do
    IFS=: read -r key caption name <<<"$pick"
    focus "$main"; xdotool key "$key"
    dialog=$(wait_window "$caption") || exit 1
    wait_painted "$dialog"
    focus "$dialog"; xdotool type --delay 5 "$name"; xdotool key Return
    wait_gone "$caption"
  done
  focus "$main"; xdotool key alt+a
  status=$(wait_window Status) || exit 1
  wait_painted "$status"
}

# Ends the program ($app) by Exit in its menu; it must end with status 0.
exit_by_menu() {  # [WHAT, for the failure line]
  local code
  focus "$main"; xdotool key alt+x
  wait "$app"; code=$?; app=
  [ "$code" -eq 0 ] || fail "${1:+$1: }exit status $code"
}
