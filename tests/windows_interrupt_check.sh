#!/usr/bin/env bash
# Ctrl-C during asciiconv-batch -o FILE on Windows, under wine, which turns
# a SIGINT to the program into the console's Ctrl-C event: the temporary
# beside FILE is removed, FILE is never made, and the program ends with the
# status Windows gives a Ctrl-C (STATUS_CONTROL_C_EXIT, 0xC000013A, of which
# a POSIX parent sees the low byte, 58).
#
#   windows_interrupt_check.sh WINE_RUN ASCIICONV_BATCH_EXE
set -euo pipefail
wine_run="$(realpath "$1")"
program="$(realpath "$2")"

work="$(mktemp -d)"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
cd "$work"

# The input stays open (here, on descriptor 3), so the program is still
# converting when Ctrl-C comes. $! is the program: wine-run ends by starting
# it in its own place.
mkfifo feed
"$wine_run" "$program" -o out <feed >/dev/null 2>errors &
program_pid=$!
exec 3>feed
head -c 3000000 /dev/urandom >&3

made() { ls -A | grep -v -x -e errors -e feed || true; }
tries=0
until [ -n "$(made)" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 600 ] || { echo "no temporary beside out appeared" >&2; exit 1; }
  sleep 0.1
done
temporary="$(made)"
kill -INT "$program_pid"
status=0
wait "$program_pid" || status=$?
exec 3>&-

failed=0
case "$temporary" in
  .out.????????) ;;
  *) echo "failed: the temporary is named $temporary, not .out.XXXXXXXX as on POSIX" >&2; failed=1 ;;
esac
[ "$status" = 58 ] || { echo "failed: status $status, not 58 (STATUS_CONTROL_C_EXIT)" >&2; failed=1; }
left="$(made)"
[ -z "$left" ] || { echo "failed: left behind: $left" >&2; failed=1; }
[ ! -s errors ] || { echo "failed: complained: $(cat errors)" >&2; failed=1; }
[ "$failed" = 0 ] || exit 1
echo "Ctrl-C removed the temporary and ended with STATUS_CONTROL_C_EXIT"
