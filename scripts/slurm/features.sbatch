#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Features of a corpus as a Slurm array job: task K of N computes shard K/N
# of the wav.scp (its utterances sorted by id, cut into N contiguous parts)
# into one Kaldi binary archive and its index:
#
#   sbatch --array=0-15 scripts/slurm/features.sbatch data/wav.scp feats/ [tamo-features options]
#   cat feats/feats.{0..15}.scp > feats/feats.scp    # one index, still sorted
#
# Every task runs with --resume, so a resubmitted task skips a shard that is
# complete. To rerun only tasks 3 and 9 of 16, keep the shard count fixed:
#
#   sbatch --array=3,9 --export=ALL,TAMO_SHARDS=16 scripts/slurm/features.sbatch data/wav.scp feats/
#
# TAMO_FEATURES names the tool (default: tamo-features on PATH). Each task
# uses the CPUs Slurm gives it (--cpus-per-task) as workers. Outputs:
# feats.K.ark, feats.K.scp and the run record summary.K.json in the output
# directory.
#SBATCH --job-name=tamo-features
#SBATCH --cpus-per-task=1
#SBATCH --output=tamo-features.%A_%a.log
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: sbatch --array=0-(N-1) $0 WAV.SCP OUTDIR [tamo-features options]" >&2
  exit 2
fi
scp=$1
out=$2
shift 2

: "${SLURM_ARRAY_TASK_ID:?not an array task: submit with sbatch --array=0-(N-1)}"
k=$SLURM_ARRAY_TASK_ID
n=${TAMO_SHARDS:-${SLURM_ARRAY_TASK_COUNT:?}}
if [ "$k" -ge "$n" ]; then
  echo "task $k is outside the $n shards: submit --array=0-$((n - 1)) (or set TAMO_SHARDS)" >&2
  exit 2
fi

mkdir -p "$out"
exec "${TAMO_FEATURES:-tamo-features}" --scp "$scp" --shard "$k/$n" --resume \
  -j "${SLURM_CPUS_PER_TASK:-1}" -q \
  -o "$out/feats.$k.ark" --scp-out "$out/feats.$k.scp" --summary "$out/summary.$k.json" "$@"
