#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# The Slurm test's exit handler: the test is made to fail on purpose once
# its daemons are started, and once a job runs. Every process it recorded
# (munged, slurmctld, slurmd; the job and its slurmstepd) must be gone
# afterwards, and so must its temporary directory. Whatever the handler
# leaves, this test stops by the recorded pid and removes.
#   slurm_exit_test.sh SLURM_TEST TAMO_FEATURES SOURCE_DIR WORK
set -u
slurm_test=$1 tool=$2 src=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
status=0
fail() { echo "FAILED: $*"; status=1; }

for mode in after-daemons in-job; do
  record=$work/$mode.pids
  out=$work/$mode.out
  TAMO_SLURM_FAIL_AT=$mode TAMO_SLURM_PIDS=$record "$slurm_test" "$tool" "$src" >"$out" 2>&1
  rc=$?
  if [ $rc -eq 77 ]; then
    grep '^SKIP: ' "$out"
    exit 77
  fi
  if [ $rc -ne 1 ] || ! grep -q "stopped on purpose" "$out"; then
    cat "$out"
    fail "$mode: exit $rc without the failure asked for"
  fi
  want="munged slurmctld slurmd"
  [ $mode = in-job ] && want="$want sleep slurmstepd"
  for name in tmp $want; do
    grep -q "^$name ." "$record" || fail "$mode: no $name in the record"
  done
  left=0
  while read -r name what; do
    if [ "$name" = tmp ]; then
      case $what in /tmp/tamo-slurm.?*) ;; *) fail "$mode: odd temporary directory '$what'"; continue ;; esac
      [ -e "$what" ] || continue
      fail "$mode: $what is left"
      rm -rf "$what"
      continue
    fi
    # The recorded process, not a zombie, not another that took its pid.
    [ "$(cat "/proc/$what/comm" 2>/dev/null)" = "$name" ] || continue
    [ "$(sed -n 's/.*) \([A-Z]\).*/\1/p' "/proc/$what/stat" 2>/dev/null)" != Z ] || continue
    fail "$mode: $name (pid $what) is still running"
    kill -9 "$what"
    left=$((left + 1))
  done <"$record"
  [ $left -eq 0 ] && echo "$mode: failed as asked; $(grep -vc '^tmp ' "$record") processes recorded, none left; the temporary directory removed"
done
exit $status
