# SPDX-License-Identifier: Apache-2.0
"""NumPy and torch conventions: whatever NumPy reads is taken like the
array, integers of any width when they fit, scalars give scalars,
read-only inputs work, a batch call over threads, tables for every N."""

import math
import threading

import numpy as np
import pytest

import tamo
from conftest import speech_like

fft, fp, st = tamo.fft, tamo.fixedpoint, tamo.stages
speech = speech_like(0.7).astype(np.float32)
speech16 = (speech * 32767).astype(np.int16)


class ArrayLike:
    """An object NumPy reads through __array__ (as torch tensors offer)."""

    def __init__(self, a):
        self.a = a

    def __array__(self, dtype=None):
        return self.a if dtype is None else self.a.astype(dtype)


class DLPackOnly:
    """An object NumPy reads only through DLPack."""

    def __init__(self, a):
        self.a = a

    def __dlpack__(self, stream=None):
        return self.a.__dlpack__()

    def __dlpack_device__(self):
        return self.a.__dlpack_device__()


def read_only(a):
    a = np.array(a)
    a.setflags(write=False)
    return a


@pytest.mark.parametrize("wrap", [ArrayLike, DLPackOnly, read_only], ids=["__array__", "dlpack", "read-only"])
@pytest.mark.parametrize("samples", [speech16, speech, speech.astype(np.float64)], ids=["int16", "f32", "f64"])
def test_objects_numpy_reads_are_taken_like_the_array(wrap, samples):
    expected = tamo.mfcc(samples)
    assert np.array_equal(tamo.mfcc(wrap(samples)), expected)
    s = tamo.FeatureStream()
    assert np.array_equal(np.concatenate([s.push(wrap(samples)), s.flush()]), expected)
    z = np.arange(128, dtype=np.int32).reshape(64, 2)
    assert np.array_equal(fft.cmplxfft32x16_scaled(wrap(z)), fft.cmplxfft32x16_scaled(z))
    assert np.array_equal(st.preprocess(wrap(z[:, 0])), st.preprocess(z[:, 0]))


def test_torch_tensors_of_every_accepted_dtype():
    torch = pytest.importorskip("torch")
    for samples in (speech16, speech, speech.astype(np.float64)):
        assert np.array_equal(tamo.mfcc(torch.from_numpy(samples)), tamo.mfcc(samples))
    batch = torch.from_numpy(np.stack([speech[:8000], speech[3000:11000]]))
    assert np.array_equal(tamo.mfcc_batch(batch)[1], tamo.mfcc(speech[3000:11000]))
    assert np.array_equal(fft.rfft(torch.arange(64, dtype=torch.int32) * 100), fft.rfft(np.arange(64) * 100))


def test_integers_of_any_width_are_taken_when_they_fit():
    x = np.array([1, 2, 3, 40000], np.int64)
    y = np.array([3, 4, 7, 9], np.int64)
    assert np.array_equal(fp.divide_qx(x, y, 15), fp.divide_qx(x.astype(np.int32), y.astype(np.int32), 15))
    assert np.array_equal(st.preprocess(np.arange(480)), st.preprocess(np.arange(480, dtype=np.int32)))
    z = np.arange(32).reshape(16, 2)  # the default int64
    assert np.array_equal(fft.cmplxfft(z), fft.cmplxfft(z.astype(np.int16)))
    assert np.array_equal(fft.rfft(speech16.astype(np.int32)[:256]), fft.rfft(speech16[:256]))  # int16 data
    assert np.array_equal(tamo.mfcc(speech16.astype(np.int64)), tamo.mfcc(speech16))
    with pytest.raises(ValueError, match=r"x: 40000 at index \(3, 0\) does not fit int16"):
        fft.cmplxfft(np.array([[0, 0], [0, 0], [0, 0], [40000, 0]]))
    with pytest.raises(ValueError, match=r"samples: -40000 at index 2"):
        tamo.mfcc(np.array([0, 5, -40000, 70000]))


def test_scalars_in_give_scalars_out():
    for value, expected in [(fp.divide_int32(7, 2), 3), (fp.sqrt_compute(10000, 41, 36), 100),
                            (fp.L_shift_r(1, 4), 16), (fp.s32_mac_s32_s32_s1_rnd_sat(0, 1 << 30, 1 << 30), 1 << 29),
                            (fp.log2_lut(1 << 40), fp.log2_lut(np.array([1 << 40]))[0])]:
        assert np.ndim(value) == 0 and not isinstance(value, np.ndarray) and value == expected
    m, e = fp.div_compute(1, 3)
    assert np.ndim(m) == np.ndim(e) == 0
    assert fp.divide_int32(np.array([7]), 2).shape == (1,)  # an array stays an array
    assert fp.divide_int32([[7]], 2).shape == (1, 1)


def test_every_transform_takes_the_read_only_library_tables():
    assert not fft.AudWtwiddles.flags.writeable
    x16 = (np.arange(128, dtype=np.int16) * 37 % 2000).reshape(64, 2)
    for name in ("sfft16x16", "fft16x16", "cmplxfft", "cmplxifft"):
        f = getattr(fft, name)
        assert np.array_equal(f(read_only(x16), fft.AudWtwiddles), f(x16)), name
    x32 = x16.astype(np.int32) << 12
    for name in ("cmplxfft32x16_scaled", "cmplxifft32x16_scaled", "cmplxifft32x16", "fft32x16", "ifft32x16"):
        f = getattr(fft, name)
        assert np.array_equal(f(read_only(x32), fft.AudWtwiddles), f(x32)), name
    real = x32[:, 0].copy()
    spectrum = fft.rfft(real)
    assert np.array_equal(fft.rfft(read_only(real), twiddles=fft.AudWtwiddles, split=fft.AudWt2_64), spectrum)
    assert np.array_equal(fft.rifft(read_only(spectrum), twiddles=fft.AudWtwiddles, split=fft.AudWt2_64),
                          fft.rifft(spectrum))
    assert np.array_equal(fft.Qirvo_rfft(read_only(x16[:, 0]), split=fft.AudWt2_1024, stride=16),
                          fft.Qirvo_rfft(x16[:, 0]))
    q31 = read_only(fft.twiddles_q31(16))
    assert np.array_equal(fft.cmplxfft32x32(read_only(x32), q31), fft.cmplxfft32x32(x32))


def test_the_q15_split_builder_serves_every_length():
    for n in (4, 8, 16, 32, 64, 128, 256, 512, 1024):
        stride = 1024 // n
        assert np.array_equal(fft.split_q15(n), fft.AudWt2_1024[stride - 1::stride]), n
    assert np.array_equal(fft.split_q15(512), fft.AudWt2_512)
    for n in (2048, 8192, 1 << 16):
        k = np.arange(1, n // 4 + 1)
        exact = 32768 * np.stack([np.sin(2 * np.pi * k / n), np.cos(2 * np.pi * k / n)], axis=1)
        assert np.all(np.abs(exact - np.floor(exact) - 0.5) > 1e-6)  # no value near a rounding tie
        assert np.array_equal(fft.split_q15(n), np.minimum(np.floor(exact + 0.5), 32767).astype(np.int16)), n
    # Real transforms above 1024 points build the table themselves.
    x = (speech16[:4096].astype(np.int32) << 4)
    assert np.array_equal(fft.rfft(x), fft.rfft(x, split=fft.split_q15(4096)))
    assert np.array_equal(fft.Qirvo_rfft(speech16[:2048]), fft.Qirvo_rfft(speech16[:2048], split=fft.split_q15(2048)))
    with pytest.raises(ValueError, match="N = 12"):
        fft.split_q15(12)


def test_batch_rows_equal_mfcc_of_each_row_on_threads():
    long = (speech_like(1.0) * 32767).astype(np.int16)
    clips = np.stack([long[i * 1000:i * 1000 + 8000] for i in range(6)])
    for workers in (1, 4):
        out = tamo.mfcc_batch(clips, workers=workers)
        assert out.shape == (6, 44, 39)
        for i in range(6):
            assert np.array_equal(out[i], tamo.mfcc(clips[i]))
    floats = clips.astype(np.float32) / 32768
    assert np.array_equal(tamo.mfcc_batch(floats, deltas=False, raw=True)[2], tamo.mfcc(floats[2], deltas=False, raw=True))
    gated = clips.copy()
    gated[1, :3200] = 0
    with pytest.raises(ValueError, match="row 1 gives 24 vectors, row 0 gives 44: the onsets differ; pass info=True"):
        tamo.mfcc_batch(gated, threshold=1)
    features = tamo.mfcc_batch(gated, threshold=1, info=True)
    assert [f.onset_block for f in features] == [0, 20, 0, 0, 0, 0]
    with pytest.raises(ValueError, match="float samples must lie in"):
        tamo.mfcc_batch(clips.astype(np.float32))
    with pytest.raises(ValueError, match=r"batch: expected \(batch, samples\)"):
        tamo.mfcc_batch(speech16)


def test_the_batch_releases_the_gil():
    # While a long batch runs, another thread keeps running Python code.
    clips = np.tile(speech16, (8, 20))
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)

    t = threading.Thread(target=count)
    t.start()
    tamo.mfcc_batch(clips, workers=2)
    done.set()
    t.join()
    assert len(ticks) > 100


def test_docstrings_state_what_the_functions_compute():
    assert "not an exact integer square root" in fp.sqrt_compute.__doc__
    x = np.random.default_rng(5).integers(1, 2**31, 20000).astype(np.int32)
    approx = fp.sqrt_compute(x, 41, 36).astype(np.float64)
    exact = np.sqrt(x.astype(np.float64))
    assert np.all(np.abs(approx - exact) <= 0.0021 * exact + 1)  # within about 0.2 % plus the last bit
    assert np.mean(approx == np.array([math.isqrt(int(v)) for v in x])) < 0.5
