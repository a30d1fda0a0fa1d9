# SPDX-License-Identifier: Apache-2.0
"""tamo.mfcc, FeatureStream and the frame stages against the C stream."""

import ctypes
import threading

import numpy as np
import pytest

import tamo
from conftest import speech_like


def test_mfcc_equals_the_golden_stream(golden):
    samples, records = golden
    expected = records[records[:, 0] == 0, 1:]
    got = tamo.mfcc(samples, threshold=200000, raw=True)
    assert got.dtype == np.int16 and got.shape == expected.shape
    assert np.array_equal(got, expected)
    natural = tamo.mfcc(samples, threshold=200000)
    assert natural.dtype == np.float32
    assert np.array_equal(natural * 256, expected.astype(np.float32))


@pytest.mark.parametrize("chunk", [1, 7, 160, 161, 4000])
@pytest.mark.parametrize("deltas", [True, False])
def test_stream_in_chunks_equals_mfcc(golden, chunk, deltas):
    samples = golden[0][: 160 * 120 + 37]  # a partial last block for flush to pad
    whole = tamo.mfcc(samples, deltas=deltas, threshold=200000, raw=True)
    stream = tamo.FeatureStream(deltas, 200000, raw=True)
    parts = [stream.push(samples[i : i + chunk]) for i in range(0, samples.size, chunk)]
    assert stream.pending == 37
    parts.append(stream.flush())
    assert stream.pending == 0
    assert all(p.shape[1] == (39 if deltas else 13) for p in parts)
    assert np.array_equal(np.concatenate(parts), whole)


def test_onset_opens_with_the_first_loud_block(golden):
    samples = golden[0]
    stream = tamo.FeatureStream(threshold=200000)
    stream.push(samples[:1600])  # near-silent start
    assert not stream.onset
    stream.push(samples[1600:])
    assert stream.onset
    assert tamo.FeatureStream(threshold=0).push(np.zeros(160, np.int16)).shape == (0, 39)


def test_chained_stages_equal_frame_stages_and_the_stream(golden):
    samples = golden[0]
    cepstra = tamo.mfcc(samples, deltas=False, raw=True)
    s = tamo.stages
    for row in (2, 40, 150, 290):
        # A cepstra-only row i is the frame of blocks i-2, i-1, i.
        frame = samples[160 * (row - 2) : 160 * (row - 2) + 480]
        d = tamo.frame_stages(frame)
        pre = s.preprocess(d["input"][:480])
        assert np.array_equal(pre, d["preprocessed"][:480])
        spectrum = s.realft(d["preprocessed"])
        power = s.power_spectrum(spectrum)
        bands = s.filter_bank(power)
        logs = s.log(bands)
        c = np.append(s.weight_cepstrum(s.dct(logs)), s.c0(logs))
        for name, value in [("spectrum", spectrum), ("power", power), ("bands", bands), ("log_bands", logs),
                            ("cepstra", c)]:
            assert np.array_equal(value, d[name]), name
        assert np.array_equal(d["cepstra"], cepstra[row])
        assert np.array_equal(d["magnitudes"], np.minimum(tamo.fixedpoint.sqrt_compute(power, 41, 36), 32767))
        assert set(d["q_formats"]) == set(d["q"]) == set(d) - {"q_formats", "q"}


def test_eight_threads_on_separate_streams_equal_one(golden):
    samples = golden[0]
    expected = tamo.mfcc(samples, threshold=200000, raw=True)
    results = [None] * 8
    barrier = threading.Barrier(8)

    def work(i):
        barrier.wait()
        stream = tamo.FeatureStream(threshold=200000, raw=True)
        chunk = 97 + 31 * i
        parts = [stream.push(samples[j : j + chunk]) for j in range(0, samples.size, chunk)]
        parts.append(stream.flush())
        results[i] = (np.concatenate(parts), tamo.mfcc(samples, threshold=200000, raw=True))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for streamed, whole in results:
        assert np.array_equal(streamed, expected) and np.array_equal(whole, expected)


def test_the_stage_units_compose(clib):
    # A voiced frame read through each stage's QFormat against the same
    # quantities computed in floating point from the stage before.
    frame = (speech_like(0.2)[1000:1480] * 32767).astype(np.int16)
    d = tamo.frame_stages(frame)
    q = d["q"]
    assert (q["power"].bits, q["power"].fraction_bits, q["power"].scale) == (32, 20, 2.0 ** -20)
    amplitude = frame / 32768
    assert np.array_equal(q["input"].value(d["input"][:480]), amplitude)
    p = q["preprocessed"].value(d["preprocessed"])
    X = np.fft.rfft(p)
    spectrum = q["spectrum"].value(d["spectrum"])
    assert np.allclose(spectrum[:, 0] + 1j * spectrum[:, 1], X, rtol=0, atol=1e-3 * np.abs(X).max())
    magnitude = np.abs(spectrum[:256, 0] + 1j * spectrum[:256, 1])
    loud = magnitude > 0.01 * magnitude.max()
    # The power squares parts truncated to Q10: within a few 2^-10 of |X|.
    assert np.allclose(q["power"].value(d["power"])[loud], magnitude[loud] ** 2, rtol=0.01,
                       atol=4 * 2.0 ** -10 * magnitude.max())
    assert np.allclose(q["magnitudes"].value(d["magnitudes"])[loud], magnitude[loud], rtol=0.003,
                       atol=4 * 2.0 ** -10)
    index = np.ctypeslib.as_array((ctypes.c_int16 * 256).in_dll(clib, "aMelIndex"))
    share = np.ctypeslib.as_array((ctypes.c_int16 * 256).in_dll(clib, "aMelWeightL16Q15")) / 32768
    bands = np.zeros(22)
    m = q["magnitudes"].value(d["magnitudes"])
    for k in range(1, 256):
        if index[k] >= 0:
            bands[index[k]] += share[k] * m[k]
        if index[k] <= 20:
            bands[index[k] + 1] += (1 - share[k]) * m[k]
    assert np.allclose(q["bands"].value(d["bands"]), bands, rtol=1e-3)
    assert np.allclose(q["log_bands"].value(d["log_bands"]), np.log(32768 * bands), atol=2e-3)
