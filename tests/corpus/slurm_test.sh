#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Runs the array-job template on a one-node Slurm cluster started here:
# munged with its own key and socket, slurmctld and slurmd listening on
# 127.0.0.1 only, everything under a temporary directory (the machine's own
# Slurm and MUNGE configuration is not read), the daemons stopped by their
# pid files. The merged shards must equal one local run.
#   slurm_test.sh TAMO_FEATURES SOURCE_DIR
set -euo pipefail
tool=$(realpath "$1")
src=$(realpath "$2")
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "the test cluster runs its daemons as root; run as root to test Slurm"
for b in munged munge unmunge slurmctld slurmd sbatch sinfo; do
  command -v "$b" >/dev/null || skip "$b is not installed (Debian slurm-wlm and munge)"
done
command -v python3 >/dev/null || fail "python3 is not installed (scripts/install-deps)"

# munged wants every directory above its socket reachable by every user:
# the temporary directory is made under /tmp (not TMPDIR, which may sit in a
# private directory) and opened to 0755 (mktemp gives 0700).
tmp=$(mktemp -d /tmp/tamo-slurm.XXXXXX)
chmod 755 "$tmp"
pidfiles=("$tmp/slurmd.pid" "$tmp/slurmctld.pid" "$tmp/munge/munged.pid")

stop_daemons() {
  local f pid i
  for f in "${pidfiles[@]}"; do
    [ -s "$f" ] || continue
    pid=$(cat "$f")
    kill "$pid" 2>/dev/null || continue
    for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
}
show_logs() {
  local f
  for f in "$tmp"/log/*.log "$tmp"/munge/munged.log "$tmp"/job/*.log; do
    [ -f "$f" ] && { echo "== $f"; tail -n 30 "$f"; }
  done
}
on_exit() {
  local rc=$?
  [ $rc -eq 0 ] || [ $rc -eq 77 ] || show_logs
  stop_daemons
  rm -rf "$tmp"
  exit $rc
}
trap on_exit EXIT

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
munged --key-file="$tmp/key/munge.key" --socket="$sock" --pid-file="$tmp/munge/munged.pid" \
  --log-file="$tmp/munge/munged.log" --seed-file="$tmp/munge/munged.seed" ||
  fail "munged did not start"
munge -S "$sock" -n | unmunge -S "$sock" >/dev/null || fail "munged does not answer on $sock"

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

slurmctld -f "$SLURM_CONF" -c -i || fail "slurmctld did not start"
slurmd -f "$SLURM_CONF" -N tamonode || fail "slurmd did not start"
# The node is up once the controller lists it idle.
for i in $(seq 150); do
  state=$(timeout 5 sinfo -h -n tamonode -o %T 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.2
done
[ "$state" = idle ] || fail "the node did not come up (state '${state}')"
for f in "$tmp/slurmctld.pid" "$tmp/slurmd.pid"; do [ -s "$f" ] || fail "no pid file $f"; done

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
