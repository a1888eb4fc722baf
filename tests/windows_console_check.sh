#!/usr/bin/env bash
# The Windows program at a console, as its operator meets it: run under wine
# in a tmux pane, keys typed into that console (a name with a UTF-8 letter, a
# Backspace over another, a cursor key, Enter, B) convert a file, and the
# screen shows the dialogue.
#
#   windows_console_check.sh WINE_RUN ASCIICONV_EXE
set -euo pipefail
wine_run="$1"
program="$2"
export LC_ALL=C.UTF-8

work="$(mktemp -d)"
socket="asciiconv-check-$$"
tmux_() { tmux -L "$socket" -f /dev/null -u "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

screen() { tmux_ capture-pane -p -t check; }
# Waits until the screen shows the text; the deadline only guards a hang.
wait_for() {
  local tries=0
  until screen | grep -qF -- "$1"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then
      echo "the screen never showed: $1" >&2
      screen >&2
      exit 1
    fi
    sleep 0.1
  done
}

printf 'abc' >"$work/IN"
tmux_ new-session -d -s check -x 100 -y 40 \
  "cd '$work' && '$wine_run' '$program'; echo \$? >'$work/status'; sleep 60"
wait_for 'current directory.'
tmux_ send-keys -t check -l 'Oé'
tmux_ send-keys -t check BSpace
tmux_ send-keys -t check -l 'ÜT'
tmux_ send-keys -t check Left Enter
wait_for 'wish to convert.'
tmux_ send-keys -t check -l 'IN'
tmux_ send-keys -t check Enter
wait_for 'Ascii to binary (A) ?'  # the pane drops spaces at the ends of lines
tmux_ send-keys -t check -l 'B'
wait_for 'Press <RETURN> To continue'
tmux_ send-keys -t check Enter
wait_for 'Another file to process ? (Y/N)'
tmux_ send-keys -t check -l 'N'
tries=0
until [ -s "$work/status" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 600 ] || { echo "the program did not end" >&2; screen >&2; exit 1; }
  sleep 0.1
done

failed=0
check() {
  if ! eval "$1"; then
    echo "failed: $2" >&2
    failed=1
  fi
}
shown="$(screen)"
check '[ "$(cat "$work/status")" = 0 ]' "exit status 0"
check '[ "$(od -An -tx1 "$work/OÜT" | tr -d " \n")" = 02020202024846395330303030040d ]' "OÜT holds the ASCII file of abc"
check 'grep -qx "OÜT" <<<"$shown"' "the name shown back as OÜT"
check 'grep -qF "Binary to ascii (B) or Ascii to binary (A) ? B" <<<"$shown"' "the direction answered with B"
check 'grep -qx "Conversion done" <<<"$shown"' "Conversion done"
if [ "$failed" = 1 ]; then
  screen >&2
  exit 1
fi
echo "the Windows console dialogue converted OÜT as typed"
