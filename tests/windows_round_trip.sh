#!/usr/bin/env bash
# A 1 GiB file of random bytes goes to ASCII and back with the Windows
# program, its keys on a pipe, under wine: the interactive program writes the
# ASCII file that asciiconv-batch --classic writes, and the file that comes
# back is the input and its padding. Needs some 4 GiB of free disk.
#
#   windows_round_trip.sh WINE_RUN ASCIICONV_EXE ASCIICONV_BATCH_EXE
set -euo pipefail
wine_run="$1"
program="$2"
batch="$3"
size=$((1 << 30))

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ "$(df -Pk "$work" | awk 'NR == 2 { print $4 }')" -lt $((4 << 20)) ]; then
  echo "less than 4 GiB free under $work: not run"
  exit 77
fi

head -c "$size" /dev/urandom >"$work/IN"
(cd "$work" && printf 'OUT\rIN\rB\ryBACK\rOUT\rA\rN' | "$wine_run" "$program" >screen)
[ "$(grep -c 'Conversion done' "$work/screen")" = 2 ] || { echo "not two conversions done" >&2; exit 1; }
"$wine_run" "$batch" --classic -o "$work/batch.asc" "$work/IN"
cmp "$work/OUT" "$work/batch.asc"
# 2^30 bytes are 357913941 whole groups and one byte: two zero bytes of padding.
[ "$(stat -c %s "$work/BACK")" = $((size + 2)) ]
cmp -n "$size" "$work/IN" "$work/BACK"
[ "$(tail -c 2 "$work/BACK" | od -An -tx1 | tr -d ' \n')" = 0000 ]
echo "1 GiB came back byte for byte"
