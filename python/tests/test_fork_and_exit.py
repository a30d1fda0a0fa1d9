# SPDX-License-Identifier: Apache-2.0
"""The package across fork and interpreter exit: a process forked while
another thread reads audio (a DataLoader's worker) can read audio itself,
and a program that exits while a daemon thread computes exits cleanly."""

import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest
import soundfile

import tamo
from conftest import speech_like


def wait_bounded(pid, seconds):
    """The child's exit status, or None after SECONDS (the child is then killed)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.002)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    return None


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # fork with threads running
def test_fork_while_another_thread_reads(tmp_path):
    path = tmp_path / "short.wav"
    soundfile.write(path, speech_like(0.05, 22050, seed=5), 22050, subtype="PCM_16")
    expected = tamo.load(path)
    stop = threading.Event()

    def reader():
        while not stop.is_set():
            tamo.load(path)

    threads = [threading.Thread(target=reader, daemon=True) for _ in range(2)]
    for t in threads:
        t.start()
    try:
        for i in range(300):
            pid = os.fork()
            if pid == 0:
                try:
                    ok = np.array_equal(tamo.load(path), expected)
                finally:
                    os._exit(0 if ok else 1)
            assert wait_bounded(pid, 20) == 0, f"fork {i}: the child hung or read wrong samples"
    finally:
        stop.set()
        for t in threads:
            t.join()


DAEMON = """
import sys, threading, time
import numpy as np
import tamo
x = (np.random.default_rng(1).standard_normal(16000 * 60) * 3000).astype(np.int16)
def work():
    while True:
        tamo.mfcc(x) if sys.argv[1] == "mfcc" else tamo.load(sys.argv[2])
threading.Thread(target=work, daemon=True).start()
time.sleep(0.2)
"""


@pytest.mark.parametrize("call", ["mfcc", "load"])
def test_exit_while_a_daemon_thread_computes(tmp_path, call):
    path = tmp_path / "long.wav"
    soundfile.write(path, speech_like(20, 22050, seed=6), 22050, subtype="PCM_16")
    for _ in range(5):
        run = subprocess.run([sys.executable, "-c", DAEMON, call, str(path)], capture_output=True, text=True,
                             timeout=120)
        assert run.returncode == 0, run.stderr
