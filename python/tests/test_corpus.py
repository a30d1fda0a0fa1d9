# SPDX-License-Identifier: Apache-2.0
"""tamo.corpus.extract on a Dask LocalCluster (loopback, two worker
processes, bounded in time) and on the local process pool: the same files
as `tamo-features -d`, and the failures named."""

import dataclasses
import os
import pathlib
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

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    d = tmp_path_factory.mktemp("corpus")
    (d / "sub").mkdir()
    soundfile.write(d / "a.wav", speech_like(0.8, 16000, seed=1), 16000, subtype="PCM_16")
    soundfile.write(d / "sub" / "b.flac", speech_like(1.1, 16000, seed=2), 16000, subtype="PCM_16")
    stereo = np.stack([speech_like(0.6, 44100, seed=3), speech_like(0.6, 44100, seed=4)], axis=1)
    soundfile.write(d / "sub" / "c.wav", stereo, 44100, subtype="FLOAT")
    (d / "broken.wav").write_bytes(b"RIFF....WAVEfmt nothing useful here")
    return d


def tool_outputs(exe, corpus, out):
    run = subprocess.run([exe, "-q", "-r", "-f", "npy", "-d", str(out), str(corpus)], capture_output=True,
                         text=True)
    assert run.returncode == 1 and "broken.wav" in run.stderr  # the broken file fails alone
    return {p.relative_to(out): p.read_bytes() for p in out.rglob("*.npy")}


def check(summary, out, expected):
    got = {p.relative_to(out): p.read_bytes() for p in out.rglob("*.npy")}
    assert got == expected and len(got) == 3
    assert summary.files == 4 and len(summary.failures) == 1
    assert "broken.wav" in summary.failures[0][1]
    assert summary.vectors == sum(np.load(out / p).shape[0] for p in got)
    assert summary.audio_hours == pytest.approx((0.8 + 1.1 + 0.6) / 3600, rel=1e-3)
    assert not list(out.rglob("*.tmp"))


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # tornado, inside distributed
def test_dask_local_cluster_writes_the_tools_files(features_exe, corpus, tmp_path):
    expected = tool_outputs(features_exe, corpus, tmp_path / "tool")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1", dashboard_address=None,
                                  processes=True, local_directory=str(tmp_path / "dask"),
                                  silence_logs=50) as cluster, distributed.Client(cluster, timeout=60) as client:
        summary = tamo.corpus.extract([corpus], tmp_path / "dask_out", client=client, timeout=120)
    check(summary, tmp_path / "dask_out", expected)


def test_local_pool_writes_the_tools_files(features_exe, corpus, tmp_path):
    expected = tool_outputs(features_exe, corpus, tmp_path / "tool")
    summary = tamo.corpus.extract([corpus], tmp_path / "out", workers=2, mp_context="spawn", timeout=120)
    check(summary, tmp_path / "out", expected)
    assert tamo.corpus.extract([corpus], tmp_path / "forked", workers=2).results == [
        dataclasses.replace(r, output=r.output.replace(str(tmp_path / "out"), str(tmp_path / "forked")))
        for r in summary.results]  # the platform's default start method
    again = tamo.corpus.extract([corpus / "a.wav", corpus / "sub" / "a.wav", corpus / "a.wav"], tmp_path / "x")
    assert [bool(r.error) for r in again.results] == [True, True, True]  # colliding names fail, each named
    with pytest.raises(ValueError, match="format"):
        tamo.corpus.extract([corpus], tmp_path / "y", format="htk")


def test_relative_paths_mean_the_callers_directory(corpus, tmp_path, monkeypatch):
    # The workers start in one directory; the caller then works in another.
    (tmp_path / "start").mkdir()
    (tmp_path / "here").mkdir()
    monkeypatch.chdir(tmp_path / "start")
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, host="127.0.0.1", dashboard_address=None,
                                  processes=True, local_directory=str(tmp_path / "dask"),
                                  silence_logs=50) as cluster, distributed.Client(cluster, timeout=60) as client:
        monkeypatch.chdir(tmp_path / "here")
        os.symlink(corpus, "corpus")
        summary = tamo.corpus.extract(["corpus"], "out", client=client, timeout=120)
    assert len(summary.failures) == 1  # broken.wav alone
    assert sorted(p.name for p in (tmp_path / "here" / "out").rglob("*.npy")) == ["a.npy", "b.npy", "c.npy"]
    assert not (tmp_path / "start" / "out").exists()
    pool = tamo.corpus.extract(["corpus"], "pool", workers=2, mp_context="spawn", timeout=120)
    assert all(r.output.startswith(str(tmp_path / "here" / "pool")) for r in pool.results)
    assert len(pool.failures) == 1


_extract_one = tamo.corpus._extract_one
MARKER = None  # set by the test; forked workers inherit it


def dying(path, output, options):
    """_extract_one whose worker dies (as by the out-of-memory killer) the first time it meets b.flac."""
    if path.endswith("b.flac") and MARKER.exists():
        MARKER.unlink()
        os._exit(9)
    return _extract_one(path, output, options)


def test_a_worker_that_dies_is_retried_and_the_run_resumes(corpus, tmp_path, monkeypatch):
    monkeypatch.setattr(tamo.corpus, "_extract_one", dying)
    monkeypatch.setattr(sys.modules[__name__], "MARKER", tmp_path / "die-once")
    MARKER.touch()
    summary = tamo.corpus.extract([corpus], tmp_path / "out", workers=2, mp_context="fork", timeout=120)
    assert not (tmp_path / "die-once").exists()  # the worker did die
    assert summary.files == 4 and len(summary.failures) == 1 and "broken.wav" in summary.failures[0][0]
    # A killed run's temporaries and a missing output: resume redoes only that one.
    written = sorted((tmp_path / "out").rglob("*.npy"))
    written[0].unlink()
    stale = written[1].parent / f".{written[1].name}.0123456789ab.tmp"
    stale.write_bytes(b"partial")
    again = tamo.corpus.extract([corpus], tmp_path / "out", workers=2, resume=True, timeout=120)
    assert len(again.skipped) == 2 and len(again.failures) == 1
    assert written[0].exists() and not stale.exists()


def test_dangling_links_are_reported(corpus, tmp_path):
    d = tmp_path / "links"
    d.mkdir()
    os.symlink(corpus / "a.wav", d / "good.wav")
    os.symlink(tmp_path / "nowhere.wav", d / "gone.wav")
    summary = tamo.corpus.extract([d], tmp_path / "out", workers=1)
    assert [(pathlib.Path(p).name, "dangling" in m) for p, m in summary.failures] == [("gone.wav", True)]
    assert (tmp_path / "out" / "good.npy").exists()


def fifo_readers(fifo):
    """Pids of the processes that have FIFO open."""
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
            if any(os.readlink(f"/proc/{pid}/fd/{fd}") == str(fifo) for fd in fds):
                pids.append(int(pid))
        except OSError:
            pass
    return pids


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # tornado, inside distributed
def test_a_killed_dask_worker_loses_no_file(corpus, tmp_path):
    # The worker is killed while it waits on a FIFO input; its nanny starts
    # another, the scheduler gives it the task again, and it reads the FIFO.
    fifo = tmp_path / "slow.wav"
    os.mkfifo(fifo)
    wav = (corpus / "a.wav").read_bytes()
    result = {}
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, host="127.0.0.1", dashboard_address=None,
                                  processes=True, local_directory=str(tmp_path / "dask"),
                                  silence_logs=50) as cluster, distributed.Client(cluster, timeout=60) as client:
        worker_pids = set(client.run(os.getpid).values())
        run = threading.Thread(target=lambda: result.update(
            summary=tamo.corpus.extract([fifo, corpus / "a.wav"], tmp_path / "out", client=client, timeout=120)))
        run.start()
        deadline = time.monotonic() + 30
        while not (readers := [p for p in fifo_readers(fifo) if p in worker_pids]) and time.monotonic() < deadline:
            time.sleep(0.01)
        assert readers, "the worker never opened the FIFO"
        os.kill(readers[0], signal.SIGKILL)
        # The next worker opens the FIFO (the dying one may still hold it).
        while not [p for p in fifo_readers(fifo) if p != readers[0]] and time.monotonic() < deadline:
            time.sleep(0.01)
        with open(fifo, "wb") as f:
            f.write(wav)
        run.join(150)
        assert not run.is_alive()
    summary = result["summary"]
    assert not summary.failures, summary.failures
    assert np.array_equal(np.load(tmp_path / "out" / "slow.npy"), np.load(tmp_path / "out" / "a.npy"))
