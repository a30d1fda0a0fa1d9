# SPDX-License-Identifier: Apache-2.0
"""tamo.corpus.extract on a Dask LocalCluster (loopback, two worker
processes, bounded in time) and on the local process pool: the same files
as `tamo-features -d`, and the failures named."""

import dataclasses
import subprocess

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
