# SPDX-License-Identifier: Apache-2.0
"""Every `>>>` example of docs/*.md and README.md runs as written, top to
bottom per file, in a directory holding the files the examples name."""

import doctest
import os
import pathlib
import re
import shutil
import subprocess

import numpy as np
import pytest
import soundfile

from conftest import SOURCE_DIR, speech_like

DOCUMENTS = sorted(p for p in [*SOURCE_DIR.glob("docs/*.md"), SOURCE_DIR / "README.md"] if ">>>" in p.read_text())
FENCE = re.compile(r"^```python\n(.*?)^```", re.S | re.M)


def make_files(root, model_exe):
    """The files the examples read: the bundled speech, a WAV cut in half,
    a keyword model, a small corpus with one broken file."""
    (root / "data").mkdir()
    shutil.copy(SOURCE_DIR / "data" / "speech16k.wav", root / "data" / "speech16k.wav")
    cut = root / "cut.wav"
    soundfile.write(cut, (speech_like(1.3) * 32767).astype(np.int16), 16000, subtype="PCM_16")
    data = cut.read_bytes()
    cut.write_bytes(data[: len(data) - 2 * (20800 - 10389)])  # 10389 of the 20800 frames remain
    subprocess.run([model_exe, "example", "-o", str(root / "kw.bin")], check=True, capture_output=True)
    corpus = root / "c"
    corpus.mkdir()
    for i in range(3):
        soundfile.write(corpus / f"clip{i}.wav", speech_like(0.7, seed=i), 16000, subtype="PCM_16")
    # A RIFF/WAVE file whose fmt chunk is too short to describe a format.
    (corpus / "broken.wav").write_bytes(b"RIFF\x1c\x00\x00\x00WAVEfmt \x04\x00\x00\x00\x01\x00\x01\x00"
                                        b"data\x00\x00\x00\x00")


def check_loopback_only(document):
    """Runnable examples dial nothing but loopback: a cluster address is
    shown as a plain block, never as a >>> line (checked before running)."""
    for block in FENCE.findall(document.read_text()):
        if ">>>" in block:
            for address in re.findall(r"(?:tcp|tls|ws)://([\w.\-]+)", block):
                assert address in ("127.0.0.1", "localhost"), f"{document.name}: a >>> block dials {address}"


def test_the_loopback_check_catches_a_cluster_address(tmp_path):
    planted = tmp_path / "planted.md"
    planted.write_text('```python\n>>> client = Client("tcp://10.0.0.1:8786")\n```\n')
    with pytest.raises(AssertionError, match="dials 10.0.0.1"):
        check_loopback_only(planted)


@pytest.mark.parametrize("document", DOCUMENTS, ids=[p.name for p in DOCUMENTS])
def test_every_example_runs_as_written(document, model_exe, tmp_path, monkeypatch):
    check_loopback_only(document)
    make_files(tmp_path, model_exe)
    monkeypatch.chdir(tmp_path)
    text = "\n".join(block for block in FENCE.findall(document.read_text()) if ">>>" in block)
    test = doctest.DocTestParser().get_doctest(text, {"__name__": "__doc_example__"}, document.name,
                                               str(document), 0)
    assert test.examples, f"{document.name}: no examples"
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE | doctest.ELLIPSIS)
    report = []
    runner.run(test, out=report.append)
    assert runner.failures == 0, "".join(report)
    assert runner.tries == len(test.examples)


