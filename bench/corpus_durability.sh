#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# What durable outputs cost: tamo-features over FILES (1000) WAV files of
# DURATION seconds (1) each into one HTK file per input (-d) and into one archive
# with its index, with the default (each output synced to the disk before
# its rename, its folder after it) and with --no-sync. Each run is repeated
# REPEATS (3) times and the fastest kept. The files are written under
# WORKDIR (default: a temporary folder) : give a folder on the disk whose
# cost you want. Not a test.
#   [FILES=1000 DURATION=1 REPEATS=3 WORKDIR=DIR] bench/corpus_durability.sh [TAMO_FEATURES] [JOBS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tool=$(realpath "${1:-$here/build/release/tools/tamo-features/tamo-features}")
jobs=${2:-4}
files=${FILES:-1000}
seconds=${DURATION:-1}
repeats=${REPEATS:-3}
work=$(mktemp -d "${WORKDIR:-${TMPDIR:-/tmp}}/tamo-durability.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$here/data/speech16k.wav" "$work/wav" "$files" "$seconds" <<'PY'
import array, os, sys, wave
src, out, files, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
os.makedirs(out)
with wave.open(src, "rb") as w:
    base = array.array("h"); base.frombytes(w.readframes(w.getnframes()))
n = int(seconds * 16000)
for i in range(files):
    off = i * 7919 % len(base)
    x = ((base[off:] + base[:off]) * (n // len(base) + 1))[:n]
    with wave.open(f"{out}/f{i:04d}.wav", "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000); w.writeframes(x.tobytes())
PY
ls "$work"/wav/*.wav >"$work/list"
df -T "$work" | tail -n 1 | awk '{print "file system: " $2 " (" $1 ")"}'

best() {  # ARGS...: the fastest of REPEATS runs, in seconds
  local t b=
  for _ in $(seq "$repeats"); do
    rm -rf "$work/out" "$work"/a.*
    /usr/bin/time -f %e -o "$work/time" "$tool" --list "$work/list" -q -j "$jobs" "$@" >/dev/null
    t=$(tail -n 1 "$work/time")
    if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
  done
  echo "$b"
}
for mode in "-f htk -d $work/out" "-o $work/a.ark --scp-out $work/a.scp"; do
  synced=$(best $mode)
  scratch=$(best $mode --no-sync)
  printf '%-6s %d files, -j %d: %6.2f s synced, %6.2f s with --no-sync: %+.2f ms per output\n' \
    "${mode%% *}" "$files" "$jobs" "$synced" "$scratch" \
    "$(awk -v a="$synced" -v b="$scratch" -v n="$files" 'BEGIN { print (a - b) * 1000 / n }')"
done
