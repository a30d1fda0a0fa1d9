#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# How tamo-features scales with its workers on a corpus: -j 1 against -j N
# (default: the number of cores) over FILES WAV files (300) of SHORTEST to
# LONGEST seconds (2 to 20: 55 min of 16 kHz speech made from
# data/speech16k.wav), into one binary archive with its index and into one
# HTK file per input. Each run is repeated REPEATS times (5) and the fastest
# kept (the machine may be shared). Not a test.
#   [FILES=300 SHORTEST=2 LONGEST=20 REPEATS=5] bench/corpus_scaling.sh [TAMO_FEATURES] [N]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tool=$(realpath "${1:-$here/build/release/tools/tamo-features/tamo-features}")
n=${2:-$(nproc)}
repeats=${REPEATS:-5}
files=${FILES:-300}
shortest=${SHORTEST:-2}  # seconds
longest=${LONGEST:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$here/data/speech16k.wav" "$work/wav" "$files" "$shortest" "$longest" <<'PY'
import array, os, sys, wave
src, out = sys.argv[1], sys.argv[2]
files, shortest, longest = map(int, sys.argv[3:])
os.makedirs(out)
with wave.open(src, "rb") as w:
    base = array.array("h"); base.frombytes(w.readframes(w.getnframes()))
span = longest - shortest + 1
for i in range(files):
    n = (shortest + i * 37 % span) * 16000
    off = i * 7919 % len(base)
    ring = base[off:] + base[:off]          # each file starts elsewhere in the speech
    x = (ring * (n // len(ring) + 1))[:n]
    with wave.open(f"{out}/f{i:03d}.wav", "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000); w.writeframes(x.tobytes())
PY
ls "$work"/wav/*.wav >"$work/list"
audio=$(python3 -c '
import sys, wave
print(sum(wave.open(l.strip()).getnframes() for l in open(sys.argv[1])) / 16000)' "$work/list")

best() {  # best wall seconds of REPEATS runs of: tool ARGS
  local t b=""
  for _ in $(seq "$repeats"); do
    rm -rf "$work/out" "$work"/out.*
    /usr/bin/time -f %e -o "$work/time" "$tool" -q "$@" >/dev/null 2>&1
    t=$(tail -n 1 "$work/time")
    b=$(python3 -c "print(min(float('$t'), float('${b:-1e9}')))")
  done
  echo "$b"
}

echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "corpus: $files files of $shortest to $longest s, $audio s of audio"
printf '%-22s %8s %10s %12s %9s %11s\n' output workers "wall s" "x real time" speed-up "per worker"
for out in ark htk; do
  case $out in
    ark) args=(--list "$work/list" -o "$work/out.ark" --scp-out "$work/out.scp") ;;
    htk) args=(--list "$work/list" -f htk -d "$work/out") ;;
  esac
  t1=$(best -j 1 "${args[@]}")
  tn=$(best -j "$n" "${args[@]}")
  python3 - "$out" "$n" "$t1" "$tn" "$audio" <<'PY'
import sys
out, n, t1, tn, audio = sys.argv[1], int(sys.argv[2]), *map(float, sys.argv[3:])
name = {"ark": "one archive + index", "htk": "HTK file per input"}[out]
print(f"{name:<22} {1:>8} {t1:>10.3f} {audio / t1:>12.0f} {1:>9.2f} {1:>11.2f}")
print(f"{name:<22} {n:>8} {tn:>10.3f} {audio / tn:>12.0f} {t1 / tn:>9.2f} {t1 / tn / n:>11.2f}")
PY
done
