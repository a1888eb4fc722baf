#!/usr/bin/env bash
# Times the recovery data: encoding with --recovery 5% against a plain
# encode of the same bytes and against par2 (a general recovery tool, where
# it is installed) protecting them at 5 %, and decoding a file with 0.1 %
# of its lines damaged (runs of 10 lines lost here and there, as a gateway
# drops them) against a clean decode of it, from the file and from a pipe
# and checked with -t, with the peak resident memory of each: a repair
# stays under 64 MiB at any size.
#
#   bench/recovery.sh [--dir DIR] [--batch PROGRAM] [SIZE_MIB] [ROUNDS]
#                                   defaults: /dev/shm, this checkout's build, 200 MiB, 7 rounds
#
# Builds Release into build/release (linked statically: the recovery
# engine is the program's own there, unless a libisal.a was found) and
# works in a directory of its own under DIR, on tmpfs by default so that no
# disk is timed; --batch times another asciiconv-batch instead (an older
# build, for a before and after). Every round runs each command once, each
# round starting one command further on, so that a machine busy for a while
# slows all of them alike; par2 runs in the first PAR2_ROUNDS rounds only
# (default 3: it takes a hundred times longer). Prints the median wall
# seconds and the peak RSS of each command, then the ratios of the medians
# against their goals.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base=/dev/shm
batch=
while [ $# -gt 0 ]; do
    case $1 in
    --dir) base=$2; shift 2 ;;
    --batch) batch=$(realpath "$2"); shift 2 ;;
    *) break ;;
    esac
done
size_mib=${1:-200}
rounds=${2:-7}
par2_rounds=${PAR2_ROUNDS:-3}
if [ -z "$batch" ]; then
    cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build/release" -j "$(nproc)" --target asciiconv-batch >/dev/null
    batch=$root/build/release/asciiconv-batch
fi
dir=$(mktemp -d "$base/asciiconv-recovery-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir"
head -c $((size_mib * 1024 * 1024)) /dev/urandom > data
"$batch" -f -w 76 -o plain.asc data
"$batch" -f -w 76 --recovery 5% -o recovery.asc data
# Damage in the body only: 10 lines lost out of every 10000, from the
# middle of each 10000 on, so that the header's line stays (a file that
# lost it takes the channel reader's slower way before any repair).
body_lines=$(grep -n -m1 -a '^=asciiconv size=' recovery.asc | cut -d: -f1)
awk -v last="$body_lines" 'NR > 1 && NR < last - 1 && NR % 10000 >= 5000 && NR % 10000 < 5010 { next } { print }' \
    recovery.asc > damaged.asc
names=(plain_encode recovery_encode clean_decode)
commands=("$batch -f -w 76 -o out data"
          "$batch -f -w 76 --recovery 5% -o out data"
          "$batch -d -f -o out recovery.asc")
if "$batch" -d -f -o back damaged.asc 2>repair.out && cmp back data; then
    names+=(repair_decode repair_from_pipe repair_test)
    commands+=("$batch -d -f -o out damaged.asc" "$batch -d -f -o out < damaged.asc" "$batch -t damaged.asc")
else
    echo "the damaged file is not repaired, so its decode is not timed: $(cat repair.out)"
fi
rm -f back
if command -v par2 >/dev/null; then
    names+=(par2_create)
    commands+=("par2 create -q -q -r5 out.par2 data")
else
    echo "par2 is not installed (apt-get install par2): no comparison with it"
fi

# One run of command i: its wall seconds and peak RSS appended to its record.
run() {
    local i=$1
    rm -f out out*.par2
    /usr/bin/time -o time.out -f '%e %M' sh -c "exec ${commands[i]}" >/dev/null 2>&1
    tail -1 time.out >> "record.${names[i]}"
}

count=${#names[@]}
for round in $(seq 0 $((rounds - 1))); do
    for step in $(seq 0 $((count - 1))); do
        i=$(((round + step) % count))
        [ "${names[i]}" = par2_create ] && [ "$round" -ge "$par2_rounds" ] && continue
        run "$i"
    done
done
rm -f out out*.par2

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
for name in "${names[@]}"; do
    [ -f "record.$name" ] || continue
    wall=$(cut -d' ' -f1 "record.$name" | median)
    rss=$(cut -d' ' -f2 "record.$name" | sort -n | tail -1)
    echo "$wall" > "median.$name"
    printf '%-20s %8s s %8d KiB  (%d runs)\n' "$name" "$wall" "$rss" "$(wc -l < "record.$name")"
done
ratio() { awk -v a="$(cat "median.$1")" -v b="$(cat "median.$2")" -v what="$3" 'BEGIN { printf "%-44s %6.3f\n", what, a / b }'; }
ratio recovery_encode plain_encode "encode --recovery 5% / plain encode (goal 1.3)"
[ -f median.par2_create ] && ratio recovery_encode par2_create "encode --recovery 5% / par2 create -r5 (goal 0.05)"
[ -f median.repair_decode ] && ratio repair_decode clean_decode "repair 0.1% damaged / clean decode (goal 2)"
[ -f median.repair_decode ] && ratio repair_from_pipe clean_decode "repair from a pipe / clean decode"
if [ -f median.repair_decode ]; then
    peak=$(cat record.repair_decode record.repair_from_pipe record.repair_test | cut -d' ' -f2 | sort -n | tail -1)
    printf '%-44s %6.1f MiB\n' "peak RSS of a repair (goal 64 MiB)" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
fi
true
