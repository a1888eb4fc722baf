#!/usr/bin/env bash
# Times the whole program against base64, cat and a write-only floor.
#
#   bench/compare.sh [--terminal | --pipe] [--dir DIR] [--no-layouts] [SIZE_MIB] [ROUNDS]
#                                            a big file (defaults: 256 MiB, 7 rounds)
#   bench/compare.sh --small [FILES] [ROUNDS]   small files (defaults: 10000, 5 rounds)
#   bench/compare.sh --channels [--dir DIR] [SIZE_MIB] [ROUNDS]
#                                            the big file as channels leave it
#
# The work files go to build/compare, on the disk of the checkout, or to
# DIR (/dev/shm/NAME for tmpfs). The number of cores is what the script may
# run on: under `taskset -c 0,1 bench/compare.sh` every command has two.
#
# Big file: builds Release, writes SIZE_MIB of random bytes, encodes it, and
# lays the ASCII file out again as text transport leaves it (LF for CR, CRLF
# every 241 characters, CRLF and LF every 76, LF after every character).
# Also encodes and decodes it with asciiconv-batch, whose file carries the
# size and checksum line (the interactive asciiconv writes the classic file,
# as asciiconv-batch --classic does), encodes it in other layouts (mail's
# -w 76 --line-end=crlf, -w 64 with LF and with CR, and -w 16 with CRLF,
# narrower than the kernels lay out), and splits it into parts of 20 MiB and
# joins them again: in order into a file, in reverse order into a file, and
# in order to standard output.
# Checks that asciiconv and base64 give the file back from each, then runs
# every command once a round, each round starting one command further on;
# before each run: sync, remove its output, sync (written pages that are
# freed just before a run make its writes slower). The floors write the
# ASCII file's size (for encoding) and the binary file's size (for decoding)
# from one buffer: what the output alone costs.
#
# Channels: the file of asciiconv-batch -w 76 as a mail reply quotes it
# (each line after "> ") and as a mail carries it quoted-printable, and the
# default file re-wrapped at 76 characters with CR LF and with its LF made
# CR LF, each decoded by asciiconv-batch -d against the same file as
# written (SIZE_MIB defaults to 256, ROUNDS to 7). The round trips are
# checked first.
#
# Small files: FILES files of 1 KiB. One of them converted by
# asciiconv-batch and by base64 -w 241 in turn, each process timed whole
# (41 pairs), then a shell loop over all of them with each command in turn,
# ROUNDS times.
#
# Prints, for every command, the median and the spread (min to max) of wall,
# user and system seconds and the peak resident memory, then the ratios
# taken round by round (median, min, max) against their goals.
#
# With --pipe every command of the big file writes to standard output, into
# a pipe that `cat >/dev/null` reads, and cat's copy is `cat FILE | cat
# >/dev/null` through the same kind of pipe; the interactive program, which
# writes to files it names, is left out. The round trips are checked through
# pipes too. --no-layouts leaves out the other layouts of the ASCII file
# (they take 5 x SIZE_MIB more room).
#
# With --terminal every command of the big file runs with its standard output
# on a pseudo-terminal, so the program shows its dialogue and, on a
# conversion longer than a second, its status line there, as an operator
# sees them.
# Needs bash, a C++ compiler (for the timing wrapper and the floor), python3
# (for the layouts and the medians), base64 and cat. The work files take
# about 14 x SIZE_MIB (9 x SIZE_MIB with --no-layouts).
set -euo pipefail

mode=big
on_terminal=0
through_pipe=0
layouts_too=1
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/compare
while [ $# -gt 0 ]; do
    case "$1" in
        --small) mode=small ;;
        --channels) mode=channels ;;
        -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
        --terminal) on_terminal=1 ;;
        --pipe) through_pipe=1 ;;
        --no-layouts) layouts_too=0 ;;
        --dir) work=$2; shift ;;
        *) break ;;
    esac
    shift
done

cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target asciiconv asciiconv-batch >/dev/null
program=$root/build/release/asciiconv
batch=$root/build/release/asciiconv-batch

mkdir -p "$work/results"
cd "$work"
rm -f results/*
c++ -O2 -o "$work/timed_run" "$root/bench/timed_run.cpp" -lutil
where="$(df --output=fstype "$work" | tail -1) under $work, $(nproc) cores"
[ "$through_pipe" = 0 ] || where="$where, output through a pipe"
c++ -O2 -o "$work/write_floor" "$root/bench/write_floor.cpp"

# Appends one run's wall, user and system seconds and peak resident KiB to
# results/NAME.
record() {
    local name=$1
    shift
    "$work/timed_run" "$@" >>"results/$name"
}

# Times one shell command: its output thrown away, or with --terminal shown
# on a pseudo-terminal, whose text is appended to LOG when one is named, or
# with --pipe read from a pipe by cat.
timed() {
    local command=$1 log=${2:-}
    if [ "$through_pipe" = 1 ]; then
        "$work/timed_run" sh -c "{ $command; } | cat >/dev/null"
    elif [ "$on_terminal" = 1 ]; then
        "$work/timed_run" --terminal ${log:+"$log"} sh -c "$command"
    else
        "$work/timed_run" sh -c "{ $command; } >/dev/null"
    fi
}

# The ASCII file IN with its body's line breaks replaced by LINE_END after
# every EVERY characters, as OUT.
relay() {
    python3 - "$@" <<'PY'
import sys
src, dst, every, line_end = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4].encode().decode("unicode_escape").encode("latin-1")
data = open(src, "rb").read()
marker = data.index(b"\x04", 5)
body = data[5:marker].replace(b"\r", b"").replace(b"\n", b"")
with open(dst, "wb") as out:
    out.write(data[:5])
    if every == 1 and len(line_end) == 1:
        spread = bytearray(2 * len(body))
        spread[0::2] = body
        spread[1::2] = line_end * len(body)
        out.write(spread)
    else:
        out.write(line_end.join(body[i:i + every] for i in range(0, len(body), every)))
        if len(body) % every == 0:
            out.write(line_end)
    out.write(data[marker:])
PY
}

summarize() {
    python3 - "$@" <<'PY'
import os, statistics, sys
mode, size, where = sys.argv[1], int(sys.argv[2]), sys.argv[3]
runs = {}
for name in sorted(os.listdir("results")):
    with open(os.path.join("results", name)) as f:
        runs[name] = [tuple(map(float, line.split())) for line in f if line.strip()]

def spread(values, digits=3):
    values = sorted(values)
    return f"{statistics.median(values):.{digits}f} ({values[0]:.{digits}f}-{values[-1]:.{digits}f})"

print(f"{'command':<17}{'wall s':>22}{'user s':>22}{'sys s':>22}{'peak RSS MiB':>14}")
for name, r in runs.items():
    print(f"{name:<17}" + "".join(f"{spread([x[i] for x in r]):>22}" for i in range(3)) +
          f"{max(x[3] for x in r) / 1024:>14.1f}")

def ratio(label, a, b, goal=None, column=0):
    if a not in runs or b not in runs:
        return
    r = [x[column] / y[column] for x, y in zip(runs[a], runs[b])]
    print(f"  {label:<38}{spread(r)}" + (f"   goal <= {goal}" if goal else ""))

print(where)
print("ratios of wall times, run by run: median (min-max)")
if mode == "channels":
    for carried, label, goal in (("quoted", "a reply quoted '> '", 1.5), ("qp", "quoted-printable", 2.0),
                                 ("rewrapped", "re-wrapped at 76, CR LF", 1.1), ("crlf", "CR LF line ends", 1.1)):
        ratio(f"{label} / as written", f"decode_{carried}", f"decode_{carried}_clean", goal)
    ours = [n for n in runs if n.startswith("decode_")]
    print(f"peak RSS, decoding: {max(x[3] for n in ours for x in runs[n]) / 1024:.1f} MiB   goal <= 16")
    sys.exit()
if mode == "small":
    ratio("one 1 KiB file / base64 -w 241", "one_file", "one_file_base64", 0.8)
    ratio("loop over the files / base64", "loop", "loop_base64", 0.8)
    sys.exit()
# Through a pipe cat is the same copy through the same kind of pipe; on
# two cores encoding may take a little more than with cores to spare.
piped = "pipe" in where
two_cores = where.endswith(" 2 cores") or ", 2 cores," in where
for ours in ("encode", "encode_trailer"):
    ratio(f"{ours} / base64 -w 241", ours, "encode_base64", 0.35)
    ratio(f"{ours} / cat", ours, "cat_copy", 0.8 if piped else 1.1 if two_cores else 1.0)
    ratio(f"{ours} / write-only floor", ours, "floor_encode", None if piped else 1.2)
    ratio(f"{ours} user / base64 user", ours, "encode_base64", 0.25, column=1)
for ours in ("decode", "decode_trailer"):
    ratio(f"{ours} / base64 -d", ours, "decode_base64", 0.2)
    ratio(f"{ours} / cat", ours, "cat_copy", 0.8 if piped else 1.0)
    ratio(f"{ours} / write-only floor", ours, "floor_decode", None if piped else 1.6)
    ratio(f"{ours} user / base64 -d user", ours, "decode_base64", 0.15, column=1)
for layout, goal in (("lf241", 1.3), ("crlf241", 1.3), ("crlf76", 1.3), ("lf76", 1.3), ("lf1", 2.5)):
    ratio(f"decode {layout} / decode clean", f"decode_{layout}", "decode", goal)
for layout, goal in (("crlf76", 1.1), ("lf64", 1.1), ("cr64", 1.1), ("crlf16", 2.0)):
    ratio(f"encode -w {layout} / encode_trailer", f"encode_{layout}", "encode_trailer", goal)
ratio("split into parts / encode_trailer", "split", "encode_trailer", 1.1)
for join, goal in (("join", 1.05), ("join_reversed", 1.25), ("join_stdout", 1.1)):
    ratio(f"{join} / decode_trailer", join, "decode_trailer", goal)
gib = size / 2**30
for name in (n for n in ("encode", "encode_trailer", "decode", "decode_trailer") if n in runs):
    user = statistics.median(x[1] for x in runs[name])
    print(f"user seconds per GiB of the binary file, {name}: {user / gib:.3f}   goal <= 0.15")
ours = [n for n in ("encode", "encode_trailer", "decode", "decode_trailer", "split", "join", "join_reversed",
                   "join_stdout") if n in runs]
print(f"peak RSS, encode and decode: {max(x[3] for n in ours for x in runs[n]) / 1024:.1f} MiB   goal <= 16")
PY
}

run_small() {
    local files=${1:-10000} rounds=${2:-5} pairs=41
    if [ ! -d small ] || [ "$(find small -type f | wc -l)" -ne "$files" ]; then
        rm -rf small
        mkdir small
        head -c $((files * 1024)) /dev/urandom | split -a 5 -d -b 1024 - small/f
    fi
    local one=small/f00000
    "$batch" "$one" | "$batch" -d | cmp -n 1024 "$one" -
    for ((i = 0; i < pairs; ++i)); do
        # Each pair starts with the other command.
        if ((i % 2 == 0)); then
            record one_file -o one.asc "$batch" "$one"
            record one_file_base64 -o one.b64 base64 -w 241 "$one"
        else
            record one_file_base64 -o one.b64 base64 -w 241 "$one"
            record one_file -o one.asc "$batch" "$one"
        fi
    done
    local loop='for f in small/*; do "$0" "$@" "$f" >"out/${f##*/}"; done'
    for ((round = 0; round < rounds; ++round)); do
        local order=(ours theirs)
        ((round % 2 == 0)) || order=(theirs ours)
        for who in "${order[@]}"; do
            rm -rf out
            mkdir out
            sync
            if [ "$who" = ours ]; then
                record loop sh -c "$loop" "$batch"
            else
                record loop_base64 sh -c "$loop" base64 -w 241
            fi
        done
    done
    echo "$pairs pairs on one 1 KiB file, $rounds rounds of a loop over $files files of 1 KiB"
    summarize small 0 "$where"
}

run_big() {
    local size_mib=${1:-256} rounds=${2:-7}
    rm -f in.bin ours.asc ours.back trailer.asc trailer.back theirs.b64 theirs.back copy floor.* layout.* back.* \
        part.*.asc split.back reversed.back stdout.back wrapped.*
    # Written in large blocks, as a copy or a download leaves a file: the page
    # cache then holds it in large folios, as it holds our own output that cat
    # reads. Written in small blocks (head -c does so) the same file reads at
    # about half the speed, which would be charged to the encoder alone.
    dd if=/dev/urandom of=in.bin bs=1M count="$size_mib" iflag=fullblock status=none

    local names=(encode encode_trailer encode_base64 decode decode_trailer decode_base64 cat_copy floor_encode
                 floor_decode encode_crlf76 encode_lf64 encode_cr64 encode_crlf16 split join join_reversed
                 join_stdout)
    # On a terminal asciiconv-batch shows its status line with -p.
    local progress=""
    [ "$on_terminal" = 0 ] || progress=" -p"
    declare -A command=(
        [encode]="printf 'ours.asc\\rin.bin\\rB\\rN' | '$program'"
        [encode_trailer]="'$batch'$progress -o trailer.asc in.bin"
        [encode_crlf76]="'$batch'$progress -w 76 --line-end=crlf -o wrapped.crlf76 in.bin"
        [encode_lf64]="'$batch'$progress -w 64 --line-end=lf -o wrapped.lf64 in.bin"
        [encode_cr64]="'$batch'$progress -w 64 --line-end=cr -o wrapped.cr64 in.bin"
        [encode_crlf16]="'$batch'$progress -w 16 --line-end=crlf -o wrapped.crlf16 in.bin"
        [decode_trailer]="'$batch'$progress -d -o trailer.back trailer.asc"
        [encode_base64]="base64 -w 241 in.bin >theirs.b64"
        [decode]="printf 'ours.back\\rours.asc\\rA\\rN' | '$program'"
        [decode_base64]="base64 -d theirs.b64 >theirs.back"
        [cat_copy]="cat ours.asc >copy"
        [split]="'$batch'$progress --split 20M -o part in.bin"
        [join]="'$batch'$progress -d -o split.back part.*.asc"
        [join_reversed]="'$batch'$progress -d -o reversed.back \$(ls -r part.*.asc)"
        [join_stdout]="'$batch'$progress -d part.*.asc >stdout.back"
    )
    declare -A output=([encode]=ours.asc [encode_trailer]=trailer.asc [decode_trailer]=trailer.back
                       [encode_crlf76]=wrapped.crlf76 [encode_lf64]=wrapped.lf64 [encode_cr64]=wrapped.cr64
                       [encode_crlf16]=wrapped.crlf16
                       [encode_base64]=theirs.b64 [decode]=ours.back
                       [decode_base64]=theirs.back [cat_copy]=copy [floor_encode]=floor.asc
                       [floor_decode]=floor.back [split]='part.*.asc' [join]=split.back
                       [join_reversed]=reversed.back [join_stdout]=stdout.back)

    # The round trips, outside the timed runs: ours gives the bytes back
    # followed by the zero bytes of the last group, or with the trailer line
    # exactly, as base64 gives them back.
    rm -f terminal.log
    for name in encode encode_trailer encode_base64 decode decode_trailer decode_base64 cat_copy encode_crlf76 \
                encode_lf64 encode_cr64 encode_crlf16 split join join_reversed join_stdout; do
        timed "${command[$name]}" terminal.log >/dev/null
    done
    local bytes padded
    bytes=$(stat -c %s in.bin)
    padded=$(((bytes / 3 + 1) * 3))
    cmp -n "$bytes" in.bin ours.back
    [ "$(stat -c %s ours.back)" -eq "$padded" ]
    [ "$(tail -c "$((padded - bytes))" ours.back | tr -d '\0' | wc -c)" -eq 0 ]
    cmp in.bin theirs.back
    cmp in.bin trailer.back
    cmp in.bin split.back
    cmp in.bin reversed.back
    cmp in.bin stdout.back
    for wrapped in wrapped.*; do
        "$batch" -d "$wrapped" | cmp in.bin -
    done
    command[floor_encode]="'$work/write_floor' $(stat -c %s ours.asc) >floor.asc"
    command[floor_decode]="'$work/write_floor' $padded >floor.back"

    local layouts=()
    [ "$layouts_too" = 0 ] || [ "$through_pipe" = 1 ] ||
        layouts=("lf241 241 \\n" "crlf241 241 \\r\\n" "crlf76 76 \\r\\n" "lf76 76 \\n" "lf1 1 \\n")
    for layout in "${layouts[@]}"; do
        read -r name every line_end <<<"$layout"
        relay ours.asc "layout.$name" "$every" "$line_end"
        command[decode_$name]="printf 'back.$name\\rlayout.$name\\rA\\rN' | '$program'"
        output[decode_$name]=back.$name
        names+=("decode_$name")
        timed "${command[decode_$name]}" terminal.log >/dev/null
        cmp ours.back "back.$name"
    done
    echo "round trips verified: $bytes bytes, ASCII file $(stat -c %s ours.asc) bytes, and ${#layouts[@]} other layouts"
    if [ "$on_terminal" = 1 ]; then
        echo "standard output on a terminal; status lines shown in the checked runs: $(grep -o 'B/s' terminal.log | wc -l)"
    fi
    if [ "$through_pipe" = 1 ]; then
        "$batch" in.bin | "$batch" -d | cmp in.bin -
        echo "round trip verified through pipes"
        names=(encode_trailer encode_base64 decode_trailer decode_base64 cat_copy floor_encode floor_decode)
        command[encode_trailer]="'$batch' in.bin"
        command[decode_trailer]="'$batch' -d trailer.asc"
        command[encode_base64]="base64 -w 241 in.bin"
        command[decode_base64]="base64 -d theirs.b64"
        command[cat_copy]="cat ours.asc"
        command[floor_encode]="'$work/write_floor' $(stat -c %s ours.asc)"
        command[floor_decode]="'$work/write_floor' $padded"
        for name in "${names[@]}"; do
            output[$name]=none
        done
    fi

    for ((round = 0; round < rounds; ++round)); do
        for ((i = 0; i < ${#names[@]}; ++i)); do
            name=${names[(round + i) % ${#names[@]}]}
            sync
            rm -f ${output[$name]}
            sync
            timed "${command[$name]}" >>"results/$name"
        done
    done
    echo "$rounds rounds, $size_mib MiB binary file; medians (min-max)"
    summarize big "$bytes" "$where"
}

# The ASCII files as channels leave them, from the one of asciiconv-batch
# -w 76 (quoted, quoted-printable) and the default one (re-wrapped, CR LF).
carry() {
    python3 - "$@" <<'PY'
import quopri, sys
how, src, dst = sys.argv[1:]
data = open(src, "rb").read()
if how == "quoted":
    lines = data.split(b"\n")
    out = b"\n".join(b"> " + line for line in lines[:-1]) + b"\n" + lines[-1]
elif how == "qp":
    out = quopri.encodestring(data)
elif how == "crlf":
    out = data.replace(b"\n", b"\r\n")
else:  # re-wrapped: the body's lines joined and cut at 76, CR LF
    header = data.index(b"\x02" * 5) + 5
    marker = data.index(b"\x04", header)
    body = data[header:marker].replace(b"\n", b"")
    out = (data[:header].replace(b"\n", b"\r\n") + b"\r\n".join(body[i:i + 76] for i in range(0, len(body), 76)) +
           data[marker:].replace(b"\n", b"\r\n"))
open(dst, "wb").write(out)
PY
}

run_channels() {
    local size_mib=${1:-256} rounds=${2:-7}
    rm -f in.bin mail.asc plain.asc carried.* back.*
    dd if=/dev/urandom of=in.bin bs=1M count="$size_mib" iflag=fullblock status=none
    "$batch" -w 76 -o mail.asc in.bin
    "$batch" -o plain.asc in.bin
    local names=() carried
    declare -A command=()
    for carried in quoted qp rewrapped crlf; do
        local from=plain.asc
        case "$carried" in quoted | qp) from=mail.asc ;; esac
        carry "$carried" "$from" "carried.$carried"
        command[decode_$carried]="'$batch' -d -o back.$carried carried.$carried"
        command[decode_${carried}_clean]="'$batch' -d -o back.${carried}_clean $from"
        names+=("decode_$carried" "decode_${carried}_clean")
    done
    for name in "${names[@]}"; do
        timed "${command[$name]}" >/dev/null
        cmp in.bin "back.${name#decode_}"
    done
    echo "round trips verified: $(stat -c %s in.bin) bytes through ${#names[@]} decodings"
    for ((round = 0; round < rounds; ++round)); do
        for ((i = 0; i < ${#names[@]}; ++i)); do
            name=${names[(round + i) % ${#names[@]}]}
            sync
            rm -f "back.${name#decode_}"
            sync
            timed "${command[$name]}" >>"results/$name"
        done
    done
    echo "$rounds rounds, $size_mib MiB binary file; medians (min-max)"
    summarize channels 0 "$where"
}

if [ "$mode" = small ]; then
    run_small "$@"
elif [ "$mode" = channels ]; then
    run_channels "$@"
else
    run_big "$@"
fi
