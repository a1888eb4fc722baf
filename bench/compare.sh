#!/usr/bin/env bash
# Times the whole program against base64 and cat on one generated file.
#
#   bench/compare.sh [--terminal] [SIZE_MIB] [ROUNDS]   (defaults: 256 MiB, 7 rounds)
#
# With --terminal every command runs with its standard output on a
# pseudo-terminal, so the program shows its dialogue and, on a conversion
# longer than a second, its status line there, as an operator sees them.
#
# Builds Release, writes SIZE_MIB of random bytes, checks that asciiconv and
# base64 give the file back, then runs every command once a round, in turn,
# each after removing its output and a sync. Prints the median wall, user and
# system seconds and peak resident memory of each command, the ratios taken
# round by round, and the user seconds per GiB of the binary file.
# Needs bash, a C++ compiler (for the timing wrapper), python3 (for the
# medians), base64 and cat. The work files go to
# build/compare (about 3.5 x SIZE_MIB).
set -euo pipefail

on_terminal=0
if [ "${1:-}" = --terminal ]; then
    on_terminal=1
    shift
fi
size_mib=${1:-256}
rounds=${2:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/compare

cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target asciiconv >/dev/null
program=$root/build/release/asciiconv

mkdir -p "$work"
cd "$work"
rm -f in.bin ours.asc ours.back theirs.b64 theirs.back copy
# Written in large blocks, as a copy or a download leaves a file: the page
# cache then holds it in large folios, as it holds our own output that cat
# reads. Written in small blocks (head -c does so) the same file reads at
# about half the speed, which would be charged to the encoder alone.
dd if=/dev/urandom of=in.bin bs=1M count="$size_mib" iflag=fullblock status=none

# One command under sh: its wall, user and system seconds and the peak
# resident KiB of the largest process it ran.
c++ -O2 -o "$work/timed_run" "$root/bench/timed_run.cpp" -lutil
timed() {
    if [ "$on_terminal" = 1 ]; then
        "$work/timed_run" --terminal ${2:+"$2"} sh -c "$1"
    else
        "$work/timed_run" sh -c "{ $1; } >/dev/null"
    fi
}

names=(encode base64_encode decode base64_decode cat_copy)
declare -A command=(
    [encode]="printf 'ours.asc\\rin.bin\\rB\\rN' | '$program'"
    [base64_encode]="base64 -w 241 in.bin >theirs.b64"
    [decode]="printf 'ours.back\\rours.asc\\rA\\rN' | '$program'"
    [base64_decode]="base64 -d theirs.b64 >theirs.back"
    [cat_copy]="cat ours.asc >copy"
)
declare -A output=([encode]=ours.asc [base64_encode]=theirs.b64 [decode]=ours.back
                   [base64_decode]=theirs.back [cat_copy]=copy)

# The round trips, outside the timed runs: ours gives the bytes back followed
# by the zero bytes of the last group, base64 gives them back as they were.
rm -f terminal.log
for name in encode base64_encode decode base64_decode cat_copy; do
    timed "${command[$name]}" terminal.log >/dev/null
done
bytes=$(stat -c %s in.bin)
padded=$(((bytes / 3 + 1) * 3))
cmp -n "$bytes" in.bin ours.back
[ "$(stat -c %s ours.back)" -eq "$padded" ]
[ "$(tail -c "$((padded - bytes))" ours.back | tr -d '\0' | wc -c)" -eq 0 ]
cmp in.bin theirs.back
echo "round trips verified: $bytes bytes, ASCII file $(stat -c %s ours.asc) bytes"
if [ "$on_terminal" = 1 ]; then
    echo "standard output on a terminal; status lines shown in the checked runs: $(grep -o 'B/s' terminal.log | wc -l)"
fi

declare -A results
# Each round starts one command further on, so that none always follows
# the same other.
for ((round = 0; round < rounds; ++round)); do
    for ((i = 0; i < ${#names[@]}; ++i)); do
        name=${names[(round + i) % ${#names[@]}]}
        rm -f "${output[$name]}"
        sync
        results[$name]+="$(timed "${command[$name]}")"$'\n'
    done
done

python3 - "$rounds" "$bytes" <<PY
import statistics, sys
rounds, size = int(sys.argv[1]), int(sys.argv[2])
gib = size / 2**30
runs = {}
$(for name in "${names[@]}"; do
    printf 'runs["%s"] = [tuple(map(float, l.split())) for l in """%s""".split("\\n") if l]\n' "$name" "${results[$name]}"
done)
print(f"{rounds} rounds, {size / 2**20:.0f} MiB binary file; medians")
print(f"{'command':<15}{'wall s':>9}{'user s':>9}{'sys s':>9}{'peak RSS MiB':>14}")
for name, r in runs.items():
    m = [statistics.median(x[i] for x in r) for i in range(3)]
    rss = max(x[3] for x in r) / 1024
    print(f"{name:<15}{m[0]:>9.3f}{m[1]:>9.3f}{m[2]:>9.3f}{rss:>14.1f}")
def ratio(a, b):
    r = sorted(x[0] / y[0] for x, y in zip(runs[a], runs[b]))
    return f"{statistics.median(r):.3f}  (min {r[0]:.3f}, max {r[-1]:.3f})"
print("ratios of wall times, round by round: median (min, max)")
print(f"  encode / base64 -w 241 : {ratio('encode', 'base64_encode')}   goal <= 0.35")
print(f"  encode / cat           : {ratio('encode', 'cat_copy')}   goal <= 1.25")
print(f"  decode / base64 -d     : {ratio('decode', 'base64_decode')}   goal <= 0.2")
print(f"  decode / cat           : {ratio('decode', 'cat_copy')}   goal <= 1.25")
for name in ("encode", "decode"):
    user = statistics.median(x[1] for x in runs[name])
    print(f"user seconds per GiB of the binary file, {name}: {user / gib:.3f}   goal <= 0.15")
PY
