#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Where the workers of tamo-features spend their time, whatever else the
machine runs: each run is recorded with `perf record` on the scheduler's
switch and wake-up events (with call stacks), and every thread of the tool
is followed from its first appearance to its exit. Its time is split into
running, runnable but not running (preempted or woken but not yet on a CPU:
the machine's load, not the tool's), and asleep, by what it slept on (read
from the stack at the switch): the archive's file lock, the heap, the
batch's locks, the directory, the disk, reading inputs. Also printed: the
CPU time and page faults per file of the same command run alone (rusage),
which do not depend on the load either. Needs perf and the permission to
record scheduler events (root, or perf_event_paranoid <= 1). Not a test.

  bench/corpus_waits.py --list LIST [--tool PATH] [--workers 1,15] [--repeats 3] [-- TOOL ARGS...]

Without TOOL ARGS, each list is run into one archive and into one HTK file
per input (-d), with --no-sync (add --sync to keep the durable commits).
"""

import argparse
import collections
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

import corpus_table

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOL = os.path.join(ROOT, "build", "release", "tools", "tamo-features", "tamo-features")

# What a sleeping thread waited on, by the first pattern its stack matches
# (the stack read from the innermost frame out).
CAUSES = [
    ("archive file lock", r"ext4_buffered_write_iter|ext4_file_write_iter.*rwsem|generic_file_write_iter"),
    ("heap growth (mmap lock)", r"grow_heap|sysmalloc|do_mprotect_pkey|mmap_region|__vm_munmap|do_brk"),
    ("heap arena lock", r"lll_lock_wait_private"),
    ("page fault (mmap lock)", r"lock_mm_and_find_vma|do_user_addr_fault"),
    ("input order window", r"wait_until_head|wait_for_room|Ordered"),
    ("write-behind turn", r"Behind::write_queued|Behind::write_all"),
    ("libsndfile lock", r"rwlock|shared_mutex"),
    ("directory lock", r"filename_create|do_renameat2|lock_rename|path_openat|open_last_lookups|do_unlinkat"),
    ("sync to disk", r"fsync|jbd2|file_write_and_wait|ext4_sync_file"),
    ("reading inputs", r"filemap_read|ext4_file_read_iter|folio_wait|sf_read|sf_open|__libc_read"),
    ("batch lock", r"pthread_mutex_lock|lll_lock_wait\b|__lll_lock_wait\+"),
    ("thread start or join", r"pthread_join|clone|start_thread\+0x[0-9a-f]+ \(.*\)$"),
]

HEAD = re.compile(r"^\s*(\S.*?)\s+(\d+)\s+\[(\d+)\]\s+([\d.]+):\s+(sched:\S+):\s+(.*)$")


def parse(script):
    """Events of `perf script`: (comm, tid, time, event, fields, stack)."""
    events, cur = [], None
    for line in script.splitlines():
        m = HEAD.match(line)
        if m:
            cur = (m.group(1), int(m.group(2)), float(m.group(4)), m.group(5), m.group(6), [])
            events.append(cur)
        elif cur is not None and line.strip():
            part = line.strip().split(None, 1)
            if len(part) == 2:
                cur[5].append(part[1])
    return events


def field(text, name):
    m = re.search(name + r"=(\S+)", text)
    return m.group(1) if m else None


def cause_of(stack):
    text = "\n".join(stack)
    for name, pattern in CAUSES:
        if re.search(pattern, text, re.M):
            return name
    return "other"


def analyse(events, pid_of_tool):
    """Per-thread accounting of the tool's threads."""
    # The tool's threads: the process and what it forks (sched_process_fork).
    tids = set(pid_of_tool)
    for _, _, t, ev, f, _ in events:
        if ev == "sched:sched_process_fork" and int(field(f, "pid")) in tids:
            tids.add(int(field(f, "child_pid")))
    first, last = {}, {}
    run = collections.Counter()
    runnable = collections.Counter()
    asleep = collections.Counter()
    by_cause = collections.Counter()
    on_since, off = {}, {}  # tid -> switch-in time; tid -> (time, state, cause)
    woken = {}
    for _, tid, t, ev, f, stack in events:
        if ev == "sched:sched_switch":
            prev, nxt = int(field(f, "prev_pid")), int(field(f, "next_pid"))
            if prev in tids:
                if prev in on_since:
                    run[prev] += t - on_since.pop(prev)
                state = field(f, "prev_state")
                off[prev] = (t, state, cause_of(stack) if not state.startswith("R") else None)
                last[prev] = t
            if nxt in tids:
                first.setdefault(nxt, t)
                on_since[nxt] = t
                w = woken.pop(nxt, None)
                if nxt in off:
                    t0, state, cause = off.pop(nxt)
                    if state.startswith("R") or w is None:
                        runnable[nxt] += t - t0
                    else:
                        # (CPUs' clocks may differ by a little: never below zero.)
                        w = min(max(w, t0), t)
                        asleep[nxt] += w - t0
                        by_cause[cause] += w - t0
                        runnable[nxt] += t - w
                last[nxt] = t
        elif ev in ("sched:sched_wakeup", "sched:sched_wakeup_new"):
            tid = int(field(f, "pid"))
            # A wake-up counts for a thread that sleeps (not one preempted or running).
            if tid in off and not off[tid][1].startswith("R"):
                woken.setdefault(tid, t)
        elif ev == "sched:sched_process_exec" and tid in tids:
            # The tool starts: running from here.
            first.setdefault(tid, t)
            on_since.setdefault(tid, t)
        elif ev == "sched:sched_process_exit":
            tid = int(field(f, "pid"))
            if tid in on_since and tid in tids:
                run[tid] += t - on_since.pop(tid)
            if tid in tids:
                last[tid] = t
    forks = sorted((t, int(field(f, "child_pid"))) for _, _, t, ev, f, _ in events
                   if ev == "sched:sched_process_fork" and int(field(f, "pid")) in tids)
    return tids, first, last, run, runnable, asleep, by_cause, forks


def record(cmd, files, outs):
    for p in outs:
        shutil.rmtree(p, ignore_errors=True) if os.path.isdir(p) else os.path.exists(p) and os.remove(p)
    with tempfile.TemporaryDirectory() as d:
        data = os.path.join(d, "perf.data")
        # Every CPU (a thread's switch-in is recorded on the CPU it comes
        # to, in another task's context), filtered to the tool's name.
        name = os.path.basename(cmd[0])[:15]
        rec = ["perf", "record", "-q", "-a", "-o", data,
               "-e", "sched:sched_switch", "--filter", f'prev_comm == "{name}" || next_comm == "{name}"',
               "-e", "sched:sched_wakeup", "--filter", f'comm == "{name}"',
               "-e", "sched:sched_wakeup_new", "--filter", f'comm == "{name}"',
               "-e", "sched:sched_process_fork", "--filter", f'comm == "{name}"',
               "-e", "sched:sched_process_exit", "--filter", f'comm == "{name}"',
               "-e", "sched:sched_process_exec",
               "--call-graph", "dwarf,8192", "--"] + cmd
        proc = subprocess.run(rec, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if proc.returncode != 0:
            sys.exit(f"failed: {' '.join(rec)}\n{proc.stderr}")
        script = subprocess.run(["perf", "script", "-i", data], capture_output=True, text=True).stdout
    events = parse(script)
    # The tool: the first thread that runs under its name (perf starts it
    # before recording, so its own fork is not seen).
    tool_pid = next(tid for comm, tid, _, ev, *_ in events if comm == name and ev == "sched:sched_process_exec")
    return analyse(events, {tool_pid})


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--list", action="append", required=True, help="a list of inputs (repeatable)")
    ap.add_argument("--tool", default=TOOL)
    ap.add_argument("--workers", default=f"1,{len(os.sched_getaffinity(0))}")
    ap.add_argument("--repeats", type=int, default=3, help="rusage runs (medians)")
    ap.add_argument("--sync", action="store_true", help="durable commits (default --no-sync)")
    ap.add_argument("--causes", type=int, default=4, help="sleep causes shown per row")
    ap.add_argument("extra", nargs="*", help="tool arguments instead of the two output forms")
    args = ap.parse_args()
    if not shutil.which("perf"):
        sys.exit("corpus_waits.py needs perf (linux-perf)")
    work = tempfile.mkdtemp(prefix="tamo-waits-")
    try:
        print(f"load {' '.join(open('/proc/loadavg').read().split()[:3])}")
        print("| list | output | -j | wall ms | CPU ms / file | faults / file | running | runnable (load) "
              "| asleep | idle (not started, done) | ms before first worker / after first worker ends | asleep on |")
        print("|---|---|---|---|---|---|---|---|---|---|---|---|")
        for lst in args.list:
            files = sum(1 for line in open(lst) if line.strip())
            ark, outdir = os.path.join(work, "out.ark"), os.path.join(work, "out.d")
            forms = [("given", args.extra, [])] if args.extra else [
                ("archive", ["-o", ark, "--scp-out", os.path.join(work, "out.scp")], [ark]),
                ("-d", ["-f", "htk", "-d", outdir], [outdir])]
            for kind, extra, outs in forms:
                for j in (int(w) for w in args.workers.split(",")):
                    cmd = [args.tool, "-q", "-j", str(j), "--list", lst] + ([] if args.sync else ["--no-sync"]) + extra
                    runs = [corpus_table.run(cmd, outs) for _ in range(args.repeats)]
                    wall = statistics.median(w for w, _ in runs)
                    cpu = statistics.median(u.ru_utime + u.ru_stime for _, u in runs)
                    faults = statistics.median(u.ru_minflt for _, u in runs)
                    tids, first, last, run, runnable, asleep, by_cause, forks = record(cmd, files, outs)
                    # Workers: the threads that ran; the process's span from
                    # its first event to the last thread's end.
                    start = min(first.values())
                    end = max(last.values())
                    span = end - start
                    workers = [t for t in tids if t in first]
                    cap = max(1, j) * span if len(workers) > 1 else span
                    r = sum(run[t] for t in workers)
                    q = sum(runnable[t] for t in workers)
                    s = sum(asleep[t] for t in workers)
                    idle = max(0.0, cap - r - q - s)
                    # Serial parts: before the batch's workers start (the
                    # last J - 1 threads started), after the first of them
                    # ends (its last input done, no input left).
                    batch = forks[-(j - 1):] if j > 1 else []
                    before = (batch[0][0] - start) if batch else 0.0
                    ends = [last[c] for _, c in batch if c in last]
                    after = (end - min(ends)) if ends else 0.0
                    top = ", ".join(f"{name} {100 * v / cap:.1f} %" for name, v in
                                    by_cause.most_common(args.causes) if v / cap >= 0.001)
                    print(f"| {os.path.basename(lst)} | {kind} | {j} | {1e3 * wall:.1f} | {1e3 * cpu / files:.3f} "
                          f"| {faults / files:.2f} | {100 * r / cap:.1f} % | {100 * q / cap:.1f} % "
                          f"| {100 * s / cap:.1f} % | {100 * idle / cap:.1f} % "
                          f"| {1e3 * before:.1f} / {1e3 * after:.1f} | {top} |", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
