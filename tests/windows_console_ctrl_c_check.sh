#!/usr/bin/env bash
# Ctrl-C typed at the console while asciiconv-batch -p -o FILE shows its
# status line, under wine in a tmux pane: the line is taken off the screen,
# the temporary beside FILE is removed, and the program ends with the
# status Windows gives a Ctrl-C (58, the low byte of STATUS_CONTROL_C_EXIT).
#
#   windows_console_ctrl_c_check.sh WINE_RUN ASCIICONV_BATCH_EXE
set -euo pipefail
wine_run="$(realpath "$1")"
program="$(realpath "$2")"

work="$(mktemp -d)"
socket="asciiconv-ctrl-c-$$"
tmux_() { tmux -L "$socket" -f /dev/null -u "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

screen() { tmux_ capture-pane -p -t check; }
made() { ls -A | grep -v -x -e feed -e status || true; }
give_up() {
  echo "$1" >&2
  screen >&2
  exit 1
}

# The input comes slowly, so the status line shows; it stays open (on
# descriptor 3) until the end.
mkfifo feed
tmux_ new-session -d -s check -x 100 -y 20 \
  "cd '$work' && '$wine_run' '$program' -p -o out <feed; echo \$? >status; sleep 60"
exec 3>feed
tries=0
until screen | grep -q 'B/s'; do
  tries=$((tries + 1))
  [ "$tries" -le 100 ] || give_up "the status line never showed"
  head -c 100000 /dev/urandom >&3
  sleep 0.3
done
[ -n "$(made)" ] || give_up "no temporary beside out"
tmux_ send-keys -t check C-c
tries=0
until [ -s status ]; do
  tries=$((tries + 1))
  [ "$tries" -le 300 ] || give_up "the program did not end"
  sleep 0.1
done
exec 3>&-

failed=0
[ "$(cat status)" = 58 ] || { echo "failed: status $(cat status), not 58 (STATUS_CONTROL_C_EXIT)" >&2; failed=1; }
! screen | grep -q 'B/s' || { echo "failed: the status line is still on the screen" >&2; failed=1; }
[ -z "$(made)" ] || { echo "failed: left behind: $(made)" >&2; failed=1; }
if [ "$failed" = 1 ]; then
  screen >&2
  exit 1
fi
echo "Ctrl-C at the console took the status line off and removed the temporary"
