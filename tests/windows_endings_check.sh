#!/usr/bin/env bash
# asciiconv-batch -f -o FILE on Windows, under wine, ended from outside over
# and over while it converts, both ways:
# - Ctrl-C (wine turns a SIGINT into the console's Ctrl-C event), at any
#   moment from the program's start to its end, the moment the new file
#   takes its name included: each run ends either with STATUS_CONTROL_C_EXIT
#   (0xC000013A, of which a POSIX parent sees the low byte, 58) and the old
#   FILE as it was, or with 0 and the new FILE whole; never 0 with the old
#   one, never a crash, never a complaint;
# - an ending that no handler of the program sees (a SIGTERM or SIGKILL to
#   wine, as TerminateProcess or a crash on Windows): the old FILE stays.
# Whichever way it ends, nothing is left beside FILE.
#
#   windows_endings_check.sh WINE_RUN ASCIICONV_BATCH_EXE [RUNS]
set -euo pipefail
wine_run="$(realpath "$1")"
program="$(realpath "$2")"
runs="${3:-60}"

work="$(mktemp -d)"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
cd "$work"

head -c 24000000 /dev/urandom >plain
"$wine_run" "$program" -o encoded <plain
"$wine_run" "$program" -d -o decoded <encoded
cmp -s decoded plain || { echo "the round trip itself failed" >&2; exit 1; }
rm decoded

made() { ls -A | grep -v -x -e plain -e encoded -e out -e errors -e feed || true; }

failed=0
fail() {
  echo "failed: $*" >&2
  failed=1
}

# The run's input, and the file it makes from it, for run i: both ways in turn.
input_of() { if [ $(($1 % 2)) = 0 ]; then echo plain; else echo encoded; fi; }
expected_of() { if [ $(($1 % 2)) = 0 ]; then echo encoded; else echo plain; fi; }
options_of() { if [ $(($1 % 2)) = 0 ]; then echo -f -o out; else echo -d -f -o out; fi; }

# The program has started once its temporary beside out is there, or it
# has ended already.
wait_for_start() {
  local pid=$1 tries=0
  while [ -z "$(made)" ] && kill -0 "$pid" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -le 3000 ] || return 1
    sleep 0.005
  done
}

milliseconds() { echo $(($(date +%s%N) / 1000000)); }

# How long a run goes on once it has started, in milliseconds: the Ctrl-C
# comes anywhere in that, or a little after.
"$wine_run" "$program" -f -o out <plain &
wait_for_start $!
started=$(milliseconds)
wait $!
span=$((($(milliseconds) - started) * 2 / 3 + 5))
rm -f out

interrupted=0
converted=0
for i in $(seq 1 "$runs"); do
  echo old >out
  # shellcheck disable=SC2046  # the options are words
  "$wine_run" "$program" $(options_of "$i") <"$(input_of "$i")" >/dev/null 2>errors &
  pid=$!
  wait_for_start "$pid" || fail "run $i: no temporary beside out appeared"
  delay=$(((RANDOM * 32768 + RANDOM) % span))
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -INT "$pid" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
  if [ "$status" = 58 ] && [ "$(cat out)" = old ]; then
    interrupted=$((interrupted + 1))
  elif [ "$status" = 0 ] && cmp -s out "$(expected_of "$i")"; then
    converted=$((converted + 1))
  elif [ "$status" = 0 ]; then
    fail "run $i: status 0, but out is not the new file ($(head -c 20 out | od -An -c | head -1))"
  else
    fail "run $i: status $status (58 is STATUS_CONTROL_C_EXIT, 0 the end of the run)"
  fi
  # wine's own client may say that its channel to the wine server went as
  # the process ended; anything else (the program's complaints, a crash
  # report) is a failure.
  complaints="$(grep -v '^wine client error:[0-9a-f]*: ' errors || true)"
  [ -z "$complaints" ] || fail "run $i: complained: $(echo "$complaints" | head -c 300)"
  # wine's server lets the temporary go with the process's last handle, a
  # moment after the process has gone.
  for _ in $(seq 1 200); do
    [ -n "$(made)" ] || break
    sleep 0.05
  done
  left="$(made)"
  [ -z "$left" ] || fail "run $i: left beside out: $left"
  rm -f -- $left
done
echo "Ctrl-C: $interrupted runs ended by it with the old file, $converted converted before it came"
[ "$interrupted" -gt 0 ] || fail "no Ctrl-C came while a run converted"

# The input stays open (here, on descriptor 3), so the program is still
# converting when it is ended. wine's server closes what the process held
# once it has gone: the temporary goes with its last handle.
mkfifo feed
for signal in TERM KILL; do
  echo old >out
  "$wine_run" "$program" -f -o out <feed >/dev/null 2>errors &
  pid=$!
  exec 3>feed
  head -c 3000000 /dev/urandom >&3
  wait_for_start "$pid" || fail "SIG$signal: no temporary beside out appeared"
  kill "-$signal" "$pid"
  { wait "$pid"; } 2>/dev/null || true
  exec 3>&-
  for _ in $(seq 1 200); do
    [ -n "$(made)" ] || break
    sleep 0.05
  done
  left="$(made)"
  [ -z "$left" ] || fail "SIG$signal: left beside out: $left"
  [ "$(cat out)" = old ] || fail "SIG$signal: out is not the old file"
  rm -f -- $left
done

[ "$failed" = 0 ] || exit 1
echo "every ending kept the old file or gave the new one, and left nothing beside it"
