#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The instructions of each exact kernel of the x86 probe, as mnemonic
# counts: the hand-written toolbox's and Highway's side by side.
#   bench/highway/mnemonics.sh [PROBE]   (default build/release/bench/highway/tamo_highway_probe)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/release/bench/highway/tamo_highway_probe}
nm -C --defined-only -n -S "$bin" | sed 's/(anonymous namespace):://g' |
    grep -E '(hand_avx2|hand_avx512|exact)::(product|stage)\(' |
    while read -r start size _ name; do
        stop=$(printf '0x%x' $((0x$start + 0x$size)))
        printf '%-34s' "${name%%(*}"
        objdump -d --no-show-raw-insn --start-address="0x$start" --stop-address="$stop" "$bin" |
            awk -F'\t' 'NF >= 2 { split($2, m, " "); n[m[1]]++; t++ }
                END { printf "%4d:", t; for (k in n) printf " %s %d", k, n[k]; printf "\n" }'
    done
