#!/usr/bin/env bash
# Times the recovery data: encoding with --recovery 5% against a plain
# encode of the same bytes, and decoding a file with 0.1 % of its lines
# damaged (runs of 10 lines lost here and there, as a gateway drops them)
# against a clean decode of it, with the peak resident memory of each.
#
#   bench/recovery.sh [SIZE_MIB] [ROUNDS]     defaults: 200 MiB, 3 rounds
#
# Builds Release into build/release (linked statically: the recovery
# engine is the program's own there, unless a libisal.a was found) and
# works in build/recovery-bench. Prints the median wall seconds and the
# peak RSS of each command, and the two ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-200}
rounds=${2:-3}
dir=build/recovery-bench
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target asciiconv-batch >/dev/null
batch=$PWD/build/release/asciiconv-batch
mkdir -p "$dir"
cd "$dir"
head -c $((size_mib * 1024 * 1024)) /dev/urandom > data
"$batch" -f -w 76 -o plain.asc data
"$batch" -f -w 76 --recovery 5% -o recovery.asc data
# Damage in the body only: 10 lines lost out of every 10000.
body_lines=$(grep -n -m1 -a '^=asciiconv size=' recovery.asc | cut -d: -f1)
awk -v last="$body_lines" 'NR > 1 && NR < last - 1 && NR % 10000 < 10 { next } { print }' recovery.asc > damaged.asc
"$batch" -d -f -o back damaged.asc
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

timed plain_encode "$batch" -f -w 76 -o out data
timed recovery_encode "$batch" -f -w 76 --recovery 5% -o out data
timed clean_decode "$batch" -d -f -o out recovery.asc
timed repair_decode "$batch" -d -f -o out damaged.asc
awk -v a="$(cat time.recovery_encode)" -v b="$(cat time.plain_encode)" 'BEGIN { printf "encode --recovery 5%% / plain encode: %.2f (goal 1.3)\n", a / b }'
awk -v a="$(cat time.repair_decode)" -v b="$(cat time.clean_decode)" 'BEGIN { printf "repair 0.1%% damaged / clean decode: %.2f (goal 2)\n", a / b }'
