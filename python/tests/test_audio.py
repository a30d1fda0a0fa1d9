# SPDX-License-Identifier: Apache-2.0
"""tamo.mfcc, load and features_from_file against `tamo-features -f npy`
on the same audio, byte for byte, and the reader's warnings and errors."""

import io
import subprocess
import warnings

import numpy as np
import pytest
import soundfile

import tamo
from conftest import speech_like


def tool_npy(exe, path, *options):
    out = path.parent / (path.name + ".npy")
    subprocess.run([exe, "-q", "-f", "npy", *options, "-o", str(out), str(path)], check=True, capture_output=True)
    return out.read_bytes()


def npy_bytes(array):
    buffer = io.BytesIO()
    np.save(buffer, array)
    return buffer.getvalue()


def signal(rate, channels, seconds=1.3):
    mono = speech_like(seconds, rate)
    return mono if channels == 1 else np.stack([mono * (0.9 - 0.2 * c) for c in range(channels)], axis=1)


# (file name, sample rate, channels, libsndfile subtype, the array handed to mfcc)
FILES = [
    ("speech.wav", 16000, 1, "PCM_16", "int16"),
    ("speech.flac", 16000, 1, "PCM_16", "int16"),
    ("stereo44k.wav", 44100, 2, "FLOAT", "float32"),
    ("narrow8k.wav", 8000, 1, "PCM_16", "int16"),
]


@pytest.mark.parametrize("name,rate,channels,subtype,dtype", FILES)
def test_features_equal_the_tool_byte_for_byte(features_exe, tmp_path, name, rate, channels, subtype, dtype):
    path = tmp_path / name
    x = signal(rate, channels)
    soundfile.write(path, x, rate, subtype=subtype)
    samples, file_rate = soundfile.read(path, dtype=dtype)
    assert file_rate == rate
    expected = tool_npy(features_exe, path)
    assert npy_bytes(tamo.mfcc(samples, rate)) == expected
    assert npy_bytes(tamo.features_from_file(path)) == expected
    assert npy_bytes(tamo.mfcc(tamo.load(path))) == expected
    # Streaming the same frames in uneven pieces gives the same vectors.
    stream = tamo.FeatureStream(sample_rate=rate, channels=channels)
    parts = [stream.push(samples[i : i + 1777]) for i in range(0, len(samples), 1777)]
    assert npy_bytes(np.concatenate(parts + [stream.flush()])) == expected
    for options, kwargs in [(["--raw", "--mfcc-only"], dict(raw=True, deltas=False)),
                            (["--threshold", "150000"], dict(threshold=150000))]:
        assert npy_bytes(tamo.mfcc(samples, rate, **kwargs)) == tool_npy(features_exe, path, *options)
    if channels > 1:
        assert npy_bytes(tamo.mfcc(samples, rate, channel=2)) == tool_npy(features_exe, path, "--channel", "2")
        assert np.array_equal(tamo.load(path, channel=2), tamo.load(path)) is False


def test_truncated_file_warns_and_strict_raises(tmp_path):
    path = tmp_path / "cut.wav"
    soundfile.write(path, signal(16000, 1), 16000, subtype="PCM_16")
    whole = tamo.load(path)
    data = path.read_bytes()
    path.write_bytes(data[: len(data) // 2])
    with pytest.warns(tamo.TruncationWarning, match="cut.wav: truncated"):
        part = tamo.load(path)
    assert np.array_equal(part, whole[: part.size]) and part.size < whole.size
    with pytest.warns(tamo.TruncationWarning):
        assert tamo.features_from_file(path).shape[1] == 39
    with pytest.raises(tamo.AudioError, match="truncated"):
        tamo.features_from_file(path, strict=True)


@pytest.mark.parametrize("content,text", [(None, "no such file"), (b"", "empty"), (b"not audio at all" * 10, "")])
def test_unusable_files_raise_audio_error_naming_the_file(tmp_path, content, text):
    path = tmp_path / "bad.wav"
    if content is not None:
        path.write_bytes(content)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(tamo.AudioError) as e:
            tamo.load(path)
    assert str(path) in str(e.value) and text in str(e.value) and e.value.filename == str(path)
    assert isinstance(e.value, OSError)


def test_bad_sample_arguments():
    x = np.zeros(1000, np.int16)
    for call, exc, text in [
        (lambda: tamo.mfcc(x, 500), ValueError, "sample_rate"),
        (lambda: tamo.mfcc(x.reshape(500, 2), channel=3), ValueError, "channel"),
        (lambda: tamo.mfcc(np.zeros((10, 2000), np.int16)), ValueError, "samples"),
        (lambda: tamo.FeatureStream(channels=2).push(x), ValueError, "samples"),
        (lambda: tamo.FeatureStream(sample_rate=10**7), ValueError, "sample_rate"),
    ]:
        with pytest.raises(exc, match=text):
            call()
    s = tamo.FeatureStream()
    s.push(x)
    with pytest.raises(TypeError, match="int16"):
        s.push(np.zeros(10, np.float32))
    s.flush()
    with pytest.raises(ValueError, match="flushed"):
        s.push(x)
