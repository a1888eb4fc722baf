#!/usr/bin/env bash
# Times a split file's recovery parts: --split 1M --recovery 10% against a
# plain --split 1M of the same bytes, and joining the set with every part
# there against joining it with 10 % of its parts and recovery parts
# missing (every eleventh), with the peak resident memory of each.
#
#   bench/set_recovery.sh [SIZE_MIB] [ROUNDS]     defaults: 160 MiB, 3 rounds
#
# 160 MiB is about the most that parts of 1 MiB with recovery for 10 % of
# them hold (231 parts). Builds Release into build/release and works in
# build/set-recovery-bench. Prints the median wall seconds and the peak RSS
# of each command, and the two ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-160}
rounds=${2:-3}
dir=build/set-recovery-bench
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target asciiconv-batch >/dev/null
batch=$PWD/build/release/asciiconv-batch
mkdir -p "$dir"
cd "$dir"
rm -f data.* plain.*
head -c $((size_mib * 1024 * 1024)) /dev/urandom > data
"$batch" -f --split 1M --recovery 10% data
parts=(data.*.asc)
at_hand=()
for i in "${!parts[@]}"; do
    (( i % 11 == 5 )) || at_hand+=("${parts[$i]}")
done
echo "${#parts[@]} parts and recovery parts, ${#at_hand[@]} at hand"
"$batch" -d -f -o back "${at_hand[@]}"
cmp back data

# Runs a command `rounds` times; prints its median wall seconds and peak RSS.
timed() {
    local name=$1
    shift
    local walls=() rss=0
    for _ in $(seq "$rounds"); do
        rm -f out
        /usr/bin/time -o time.out -f '%e %M' "$@" >/dev/null 2>&1
        local line
        line=$(tail -1 time.out)
        walls+=("${line% *}")
        local kib=${line#* }
        (( kib > rss )) && rss=$kib
    done
    local median
    median=$(printf '%s\n' "${walls[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
    printf '%-40s %8s s %8d KiB\n' "$name" "$median" "$rss"
    echo "$median" > "time.$name"
}

timed plain_split "$batch" -f --split 1M -o plain data
timed recovery_split "$batch" -f --split 1M --recovery 10% data
timed join_all "$batch" -d -f -o out "${parts[@]}"
timed join_rebuilding "$batch" -d -f -o out "${at_hand[@]}"
awk -v a="$(cat time.recovery_split)" -v b="$(cat time.plain_split)" 'BEGIN { printf "split --recovery 10%% / plain split: %.2f\n", a / b }'
awk -v a="$(cat time.join_rebuilding)" -v b="$(cat time.join_all)" 'BEGIN { printf "join rebuilding 10%% / join of all: %.2f\n", a / b }'
