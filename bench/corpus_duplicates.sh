#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# What duplicate inputs cost tamo-features: a --list of COPIES lines that all
# name one short WAV file (so every output collides) and a wav.scp whose
# COPIES lines share two utterance ids, each run with -d; prints the wall
# time, the peak resident memory and the bytes of messages. Not a test.
# MEMORY_KB (default 4 GB) caps the run's address space, so that a
# quadratic report fails instead of taking the machine.
#   [COPIES=100000 MEMORY_KB=4194304] bench/corpus_duplicates.sh [TAMO_FEATURES]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tool=$(realpath "${1:-$here/build/release/tools/tamo-features/tamo-features}")
copies=${COPIES:-100000}
memory=${MEMORY_KB:-4194304}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/a.wav" <<'PY'
import sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000); w.writeframes(b"\1\0" * 1600)
PY
awk -v n="$copies" -v f="$work/a.wav" 'BEGIN { for (i = 0; i < n; ++i) print f }' >"$work/list"
awk -v n="$copies" -v f="$work/a.wav" 'BEGIN { for (i = 0; i < n; ++i) print "u" (i % 2) " " f }' >"$work/wav.scp"

run() {  # NAME ARGS...
  local name=$1 rc=0
  shift
  (ulimit -v "$memory"; /usr/bin/time -f '%e %M' -o "$work/time" "$tool" "$@" -q -j 2 -d "$work/out" \
    2>"$work/err") || rc=$?
  read -r wall rss < <(tail -n 1 "$work/time")
  printf '%-6s %7d copies: exit %d, %s s wall, %s MB peak, %s lines and %s bytes of messages\n' \
    "$name" "$copies" "$rc" "$wall" "$(( ${rss%%[!0-9]*} / 1024 ))" "$(wc -l <"$work/err")" \
    "$(wc -c <"$work/err")"
}
run list --list "$work/list"
run scp --scp "$work/wav.scp"
