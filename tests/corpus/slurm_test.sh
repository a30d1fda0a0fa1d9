#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Runs the array-job template on a one-node Slurm cluster started here:
# munged with its own key and socket, slurmctld and slurmd listening on
# 127.0.0.1 only, everything under a temporary directory (the machine's own
# Slurm and MUNGE configuration is not read). The daemons run in the
# foreground as children of this script, which records their pids and, on
# every way out, cancels the jobs, stops each daemon by its pid and removes
# the directory. The merged shards must equal one local run.
#   slurm_test.sh TAMO_FEATURES SOURCE_DIR
# TAMO_SLURM_PIDS=FILE also writes the record ("name pid" per process, and
# "tmp DIR") to FILE. TAMO_SLURM_FAIL_AT=after-daemons or in-job fails the
# run on purpose as soon as the daemons are started, or once a job runs:
# the exit handler's own test.
set -euo pipefail
tool=$(realpath "$1")
src=$(realpath "$2")
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
fail_at=${TAMO_SLURM_FAIL_AT:-}
case $fail_at in
  "" | after-daemons | in-job) ;;
  *) fail "TAMO_SLURM_FAIL_AT=$fail_at: not after-daemons or in-job" ;;
esac

[ "$(id -u)" -eq 0 ] || skip "the test cluster runs its daemons as root; run as root to test Slurm"
for b in munged munge unmunge slurmctld slurmd sbatch sinfo squeue scancel scontrol; do
  command -v "$b" >/dev/null || skip "$b is not installed (Debian slurm-wlm and munge)"
done
command -v python3 >/dev/null || fail "python3 is not installed (scripts/install-deps)"

# With NoCtldInAddrAny the daemons listen on the address the host name
# resolves to, and Debian's /etc/hosts maps the name to 127.0.1.1 while
# the clients dial 127.0.0.1. So the cluster runs in a UTS namespace of its
# own whose host name is localhost (the same process: unshare execs).
if [ -z "${TAMO_SLURM_UTS:-}" ] && unshare --uts true 2>/dev/null; then
  TAMO_SLURM_UTS=1 exec unshare --uts "$0" "$@"
fi
[ -z "${TAMO_SLURM_UTS:-}" ] || hostname localhost
addr=$(getent ahostsv4 "$(hostname -s)" | awk 'NR == 1 {print $1}')
[ "$addr" = 127.0.0.1 ] ||
  skip "the host name $(hostname -s) resolves to ${addr:-nothing}, not 127.0.0.1, and no UTS namespace could be made: the test cluster listens on loopback only"

pids=()
submitted=0

# A process that has exited (a zombie included) is not alive.
alive() {
  local state
  state=$(sed -n 's/.*) \([A-Z]\).*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}
# start NAME COMMAND...: a daemon in the foreground, in the background of
# this script, its output in log/NAME.out; its pid is recorded.
start() {
  local name=$1
  shift
  "$@" </dev/null >"$tmp/log/$name.out" 2>&1 &
  pids+=($!)
  echo "$name $!" >>"$record"
}
# await PID WHAT COMMAND...: polls COMMAND for up to 30 s while PID runs.
await() {
  local pid=$1 what=$2 i
  shift 2
  for i in $(seq 150); do
    "$@" >/dev/null 2>&1 && return 0
    alive "$pid" || fail "$what: pid $pid has exited"
    sleep 0.2
  done
  fail "$what: not within 30 s"
}
# SIGTERM, up to 10 s for the process to end, then SIGKILL; reaped.
stop() {
  local pid=$1 i
  kill "$pid" 2>/dev/null
  for i in $(seq 100); do alive "$pid" || break; sleep 0.1; done
  if alive "$pid"; then
    echo "pid $pid outlived SIGTERM for 10 s: SIGKILL"
    kill -9 "$pid" 2>/dev/null
    for i in $(seq 50); do alive "$pid" || break; sleep 0.1; done
  fi
  alive "$pid" && { echo "pid $pid still runs after SIGKILL"; return 1; }
  wait "$pid" 2>/dev/null
  return 0
}
# Jobs first (their steps outlive slurmd), then the daemons, last started
# first, munged last.
cancel_jobs() {
  local i
  [ "$submitted" -eq 1 ] || return 0
  timeout 10 scancel --partition=tamo
  for i in $(seq 75); do
    [ -z "$(timeout 5 squeue -h -p tamo -o %i 2>/dev/null)" ] && return 0
    sleep 0.2
  done
  echo "jobs still listed 15 s after scancel"
}
stop_daemons() {
  local k
  for ((k = ${#pids[@]} - 1; k >= 0; k--)); do stop "${pids[k]}"; done
}
# Each daemon's console holds what its log file does, and what it said
# before it opened it.
show_logs() {
  local f
  for f in "$tmp"/log/*.out "$tmp"/log/jobcomp.txt "$tmp"/job/*.log; do
    if [ -f "$f" ]; then
      echo "== $f"
      tail -n 30 "$f"
    fi
  done
}
# Every step runs, whatever the one before returned.
on_exit() {
  local rc=$?
  set +eu
  trap - EXIT
  if [ $rc -ne 0 ] && [ $rc -ne 77 ]; then show_logs || true; fi
  cancel_jobs || true
  stop_daemons || true
  rm -rf "$tmp" || true
  exit $rc
}

# munged wants every directory above its socket reachable by every user:
# the temporary directory is made under /tmp (not TMPDIR, which may sit in a
# private directory) and opened to 0755 (mktemp gives 0700).
tmp=$(mktemp -d /tmp/tamo-slurm.XXXXXX)
trap on_exit EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
chmod 755 "$tmp"
record=${TAMO_SLURM_PIDS:-$tmp/pids}
echo "tmp $tmp" >"$record"

# Two free TCP ports on loopback.
read -r ctld_port slurmd_port < <(python3 -c '
import socket
ss = [socket.socket() for _ in range(2)]
for s in ss: s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in ss])')

mkdir -p "$tmp/munge" "$tmp/key" "$tmp/state" "$tmp/spool" "$tmp/log" "$tmp/job" "$tmp/corpus"
chmod 700 "$tmp/key"
dd if=/dev/urandom of="$tmp/key/munge.key" bs=1024 count=1 status=none
chmod 400 "$tmp/key/munge.key"
sock=$tmp/munge/munge.sock
start munged munged -F --key-file="$tmp/key/munge.key" --socket="$sock" --pid-file="$tmp/munge/munged.pid" \
  --log-file="$tmp/munge/munged.log" --seed-file="$tmp/munge/munged.seed"
munge_answers() { timeout 5 munge -S "$sock" -n | timeout 5 unmunge -S "$sock"; }
await "${pids[0]}" "munged answering on $sock" munge_answers

host=$(hostname -s)
cat >"$tmp/slurm.conf" <<CONF
ClusterName=tamotest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$sock
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/log/slurmctld.log
SlurmdLogFile=$tmp/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$tmp/log/jobcomp.txt
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
NodeName=tamonode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=4 RealMemory=1000 State=UNKNOWN
PartitionName=tamo Nodes=tamonode Default=YES MaxTime=10 State=UP
CONF
export SLURM_CONF=$tmp/slurm.conf

start slurmctld slurmctld -D -f "$SLURM_CONF" -c -i
ctld_up() { timeout 5 scontrol ping | grep -q 'is UP'; }
await "${pids[1]}" "slurmctld answering on port $ctld_port" ctld_up
start slurmd slurmd -D -f "$SLURM_CONF" -N tamonode
[ "$fail_at" != after-daemons ] || fail "stopped on purpose once the daemons started (TAMO_SLURM_FAIL_AT)"
# The node is up once the controller lists it idle.
node_idle() { [ "$(timeout 5 sinfo -h -n tamonode -o %T)" = idle ]; }
await "${pids[2]}" "the node listed idle" node_idle

if [ "$fail_at" = in-job ]; then
  # The job records its own pid and its step daemon's (its parent).
  submitted=1
  timeout 30 sbatch -Q -o /dev/null --chdir="$tmp/job" \
    --wrap "echo sleep \$\$ >>'$record'; echo slurmstepd \$PPID >>'$record'; exec sleep 300"
  await "${pids[2]}" "the job started" grep -q '^sleep ' "$record"
  fail "stopped on purpose while a job runs (TAMO_SLURM_FAIL_AT)"
fi

# A small corpus: 14 WAV files of 0.3 to 1.6 s, one read through a command.
python3 - "$tmp/corpus" <<'PY'
import math, struct, sys, wave
d = sys.argv[1]
for i in range(14):
    n = 4800 + i * 1500
    with wave.open(f"{d}/u{i:02d}.wav", "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000)
        w.writeframes(b"".join(struct.pack("<h", int(6000 * math.sin(0.01 * (i + 3) * t * (1 + t / n))))
                               for t in range(n)))
PY
{
  for i in $(seq -w 0 12); do
    [ "$i" = 05 ] && echo "spk-05 cat $tmp/corpus/u05.wav |" && continue
    echo "spk-$i $tmp/corpus/u$i.wav"
  done
  echo "a_last $tmp/corpus/u13.wav"
} | sort -r >"$tmp/corpus/wav.scp"

cd "$tmp/job"
export TAMO_FEATURES=$tool
# a_last (shard 0, the first id) is missing at first: its task fails.
mv "$tmp/corpus/u13.wav" "$tmp/corpus/u13.later"
submitted=1
if timeout 120 sbatch --array=0-3 --wait -o "$tmp/job/task.%a.log" \
  "$src/scripts/slurm/features.sbatch" "$tmp/corpus/wav.scp" "$tmp/out"; then
  fail "the array job succeeded with an input missing"
fi
# The tasks as the controller recorded them (no accounting database here,
# so the job-completion log stands in for sacct).
sed -E 's/.*JobId=([0-9]+) .*JobState=([A-Z]+) .*NodeList=([^ ]+) .*ArrayJobId=([0-9]+) ArrayTaskId=([0-9]+) .*ExitCode=([0-9:]+).*/\4_\5 job \1 \2 on \3 exit \6/' \
  "$tmp/log/jobcomp.txt" | sort
for k in 1 2 3; do
  grep -q "ArrayTaskId=$k .*ExitCode=0:0" "$tmp/log/jobcomp.txt" || fail "task $k did not complete"
done
grep -q "ArrayTaskId=0 .*ExitCode=1:0" "$tmp/log/jobcomp.txt" || fail "task 0 did not fail"
grep -q "a_last" "$tmp/job/task.0.log" || fail "the failed task's log does not name its input"
grep -q "shard 0/4 exit status 1" "$tmp/job/task.0.log" || fail "the failed task's log has no exit status"
grep -q "shard 2/4 exit status 0" "$tmp/job/task.2.log" || fail "a task's log has no exit status"
# The completion check without the scheduler's accounting names the task to resubmit.
if "$tool" --check-shards "$tmp/out" 4 >"$tmp/check.txt"; then fail "--check-shards passed a failed shard"; fi
cat "$tmp/check.txt"
grep -q -- "--array=0$" "$tmp/check.txt" || fail "--check-shards does not name shard 0"

# Resubmitted without the shard count, task 0 would run shard 0/1 over the
# outputs of shard 0/4: refused, naming the shard, nothing replaced.
cp "$tmp/out/feats.0.ark" "$tmp/before.ark"
if timeout 60 sbatch --array=0 --wait -o "$tmp/job/noshards.%a.log" \
  "$src/scripts/slurm/features.sbatch" "$tmp/corpus/wav.scp" "$tmp/out"; then
  fail "a resubmission without TAMO_SHARDS ran"
fi
grep -q -- "--shard 0/4" "$tmp/job/noshards.0.log" || fail "the refusal does not name the shard"
cmp -s "$tmp/before.ark" "$tmp/out/feats.0.ark" || fail "the refused resubmission changed the archive"

# With the input back and the shard count kept, the failed task is redone.
mv "$tmp/corpus/u13.later" "$tmp/corpus/u13.wav"
timeout 60 sbatch --array=0 --export=ALL,TAMO_SHARDS=4 --wait -o "$tmp/job/redo.%a.log" \
  "$src/scripts/slurm/features.sbatch" "$tmp/corpus/wav.scp" "$tmp/out" || fail "the redone task failed"
grep -q "did not succeed" "$tmp/job/redo.0.log" || fail "the redone task does not say why it runs again"
"$tool" --check-shards "$tmp/out" 4 || fail "--check-shards after the redone task"

# One local run over the whole list.
"$tool" --scp "$tmp/corpus/wav.scp" -q -o "$tmp/whole.ark" --scp-out "$tmp/whole.scp" ||
  fail "the local run failed"
cat "$tmp"/out/feats.{0,1,2,3}.ark | cmp - "$tmp/whole.ark" ||
  fail "the shards' archives concatenated differ from one run's archive"
head -n 3 "$tmp/out/feats.0.scp"
python3 - "$tmp/out" "$tmp/whole.scp" <<'PY' || fail "the merged index does not match"
import json, sys
out, whole = sys.argv[1], sys.argv[2]
keys = []
for k in range(4):
    for line in open(f"{out}/feats.{k}.scp", "rb"):
        key, loc = line.rstrip(b"\n").split(b" ")
        ark, off = loc.rsplit(b":", 1)
        with open(ark, "rb") as f:
            f.seek(int(off)); assert f.read(5) == b"\0BFM ", (key, loc)
        keys.append(key)
    s = json.load(open(f"{out}/summary.{k}.json"))
    assert all(i["status"] == "done" for i in s["inputs"]), s
want = [l.split(b" ")[0] for l in open(whole, "rb")]
assert keys == want == sorted(want) and len(keys) == 14, (keys, want)
PY

# Resubmitting a task skips its complete shard.
timeout 60 sbatch --array=2 --export=ALL,TAMO_SHARDS=4 --wait -o "$tmp/job/again.%a.log" \
  "$src/scripts/slurm/features.sbatch" "$tmp/corpus/wav.scp" "$tmp/out" || fail "the resubmitted task failed"
python3 -c '
import json, sys
s = json.load(open(sys.argv[1]))
assert s["inputs"] and all(i["status"] == "skipped" for i in s["inputs"]), s' "$tmp/out/summary.2.json" ||
  fail "the resubmitted task did not skip its shard"
echo "array job over 4 shards on a one-node cluster: merged outputs equal one local run"
