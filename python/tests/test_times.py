# SPDX-License-Identifier: Apache-2.0
"""Each row's place in time: the onset, the offset between the two modes,
and the rows' times against the `time` column of tamo-features' CSV."""

import subprocess

import numpy as np
import pytest
import soundfile

import tamo
from conftest import speech_like


def quiet_then_speech():
    """0.3 s of digital silence, then speech: a gate at 2000 opens with the
    first block of speech, block 30."""
    x = (speech_like(1.2) * 32767).astype(np.int16)
    x[:4800] = 0
    return x


def tool_csv_times(exe, path, *options):
    out = path.parent / (path.name + ".csv")
    subprocess.run([exe, "-q", *options, "-o", str(out), str(path)], check=True, capture_output=True)
    return np.array([float(line.split(",", 1)[0]) for line in out.read_text().splitlines()[1:]])


@pytest.mark.parametrize("deltas", [True, False])
@pytest.mark.parametrize("threshold", [0, 2000])
def test_times_equal_the_tool_csv_times(tmp_path, features_exe, deltas, threshold):
    x = quiet_then_speech()
    path = tmp_path / "speech.wav"
    soundfile.write(path, x, 16000, subtype="PCM_16")
    options = ["--threshold", str(threshold)] + ([] if deltas else ["--mfcc-only"])
    expected = tool_csv_times(features_exe, path, *options)
    for f in (tamo.mfcc(x, deltas=deltas, threshold=threshold, info=True),
              tamo.features_from_file(path, deltas=deltas, threshold=threshold, info=True)):
        assert len(f) == expected.size > 0
        assert np.array_equal(f.start, expected)  # exact: both are block / 100
        assert np.allclose(f.centre - f.start, 0.015, rtol=0, atol=1e-12)
        assert f.times().shape == (len(f), 2)


def test_the_two_modes_are_two_rows_apart():
    x = quiet_then_speech()
    for threshold in (0, 2000):
        with_deltas = tamo.mfcc(x, threshold=threshold, raw=True, info=True)
        cepstra = tamo.mfcc(x, threshold=threshold, deltas=False, raw=True, info=True)
        n = len(with_deltas)
        assert len(cepstra) == n + 6  # six blocks of warm-up and look-ahead
        assert np.array_equal(with_deltas.values[:, :13], cepstra.values[2:n + 2])
        assert np.array_equal(with_deltas.times(), cepstra.times()[2:n + 2])


def test_the_onset_is_returned_and_is_where_the_stream_starts():
    x = quiet_then_speech()
    f = tamo.mfcc(x, threshold=2000, raw=True, info=True)
    assert f.onset_block == 30 and f.onset_sample == 160 * f.onset_block
    assert f.onset_time == f.onset_block / 100 and f.start[0] == f.onset_time
    # The stream begins with the block that opened the gate.
    assert np.array_equal(f.values, tamo.mfcc(x[f.onset_sample:], raw=True))
    assert f.blocks == -(-x.size // 160)
    assert tamo.mfcc(x, info=True).onset_block == 0


def test_stream_reports_onset_rows_and_times_and_resets():
    x = quiet_then_speech()
    whole = tamo.mfcc(x, threshold=2000, raw=True, info=True)
    s = tamo.FeatureStream(threshold=2000, raw=True)
    assert (s.onset, s.onset_block, s.onset_sample, s.rows) == (False, None, None, 0)
    for run in range(2):  # the second run after reset() is a fresh stream
        parts = [s.push(x[i:i + 999]) for i in range(0, x.size, 999)]
        assert s.onset_block == whole.onset_block and s.onset_sample == whole.onset_sample
        parts.append(s.flush())
        assert s.rows == len(whole) and s.blocks == whole.blocks
        assert np.array_equal(np.concatenate(parts), whole.values)
        assert np.array_equal(s.times(), whole.times())
        assert np.array_equal(s.times(first_row=5), whole.times()[5:])
        s.reset()
        assert (s.onset_block, s.rows, s.blocks, s.pending) == (None, 0, 0, 0)


def test_reset_also_empties_the_resampler_and_the_partial_block():
    x = speech_like(0.9, 44100).astype(np.float32)
    s = tamo.FeatureStream(sample_rate=44100)
    s.push(x[:10000])
    s.reset()
    parts = [s.push(x), s.flush()]
    assert np.array_equal(np.concatenate(parts), tamo.mfcc(x, 44100))


def test_frame_times_for_rows_the_tool_wrote_without_times():
    t = tamo.frame_times(3, onset_block=7)
    assert t.tolist() == [[0.07, 0.085], [0.08, 0.095], [0.09, 0.105]]
    assert tamo.frame_times(2, deltas=False).tolist() == [[-0.02, -0.005], [-0.01, 0.005]]
    assert tamo.frame_times(0).shape == (0, 2)
    with pytest.raises(ValueError, match="onset_block"):
        tamo.frame_times(3, onset_block=-1)
