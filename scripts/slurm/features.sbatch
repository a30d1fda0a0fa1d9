#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Features of a corpus as a Slurm array job: task K of N computes shard K/N
# of the wav.scp (its utterances sorted by id, cut into N contiguous parts)
# into one Kaldi binary archive and its index:
#
#   sbatch --array=0-15 scripts/slurm/features.sbatch data/wav.scp feats/ [tamo-features options]
#   cat feats/feats.{0..15}.scp > feats/feats.scp    # one index, still sorted
#
# Every task runs with --resume: a resubmitted task skips its shard only
# when the shard's run record (summary.K.json) shows it complete with the
# same list and options, and redoes it otherwise (failed utterances, a
# changed list, a missing archive), saying why in its log. To rerun only
# tasks 3 and 9 of 16, keep the shard count fixed (without it the tool
# refuses, naming the shard count the record holds):
#
#   sbatch --array=3,9 --export=ALL,TAMO_SHARDS=16 scripts/slurm/features.sbatch data/wav.scp feats/
#
# Which tasks to resubmit, without the scheduler's accounting:
#
#   tamo-features --check-shards feats/ 16
#
# TAMO_FEATURES names the tool (default: tamo-features on PATH). Each task
# uses the CPUs Slurm gives it (--cpus-per-task) as workers. Outputs:
# feats.K.ark, feats.K.scp and the run record summary.K.json in the output
# directory. The log holds a line as the task starts, the tool's messages
# (one per failed input, the totals) and a line with its exit status.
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
echo "tamo-features: shard $k/$n of $scp on $(hostname), job ${SLURM_JOB_ID:-?}, $(date -u +%FT%TZ)" >&2
status=0
"${TAMO_FEATURES:-tamo-features}" --scp "$scp" --shard "$k/$n" --resume \
  -j "${SLURM_CPUS_PER_TASK:-1}" \
  -o "$out/feats.$k.ark" --scp-out "$out/feats.$k.scp" --summary "$out/summary.$k.json" "$@" || status=$?
echo "tamo-features: shard $k/$n exit status $status, $(date -u +%FT%TZ)" >&2
exit "$status"
