# SPDX-License-Identifier: Apache-2.0
"""Bad arguments raise TypeError or ValueError naming the argument; nothing
crashes or writes outside an array."""

import numpy as np
import pytest

import tamo

fft, fp, fm, st = tamo.fft, tamo.fixedpoint, tamo.format, tamo.stages
z16 = np.zeros((64, 2), np.int16)
z32 = np.zeros((64, 2), np.int32)

# (call, exception, text the message must contain)
CASES = [
    (lambda: tamo.mfcc(np.array([0, 1, 40000], np.int32)), ValueError, "samples: 40000 at index 2 does not fit"),
    (lambda: tamo.mfcc(np.array([0, 1, 65535], np.uint16)), ValueError, "samples: 65535 at index 2"),
    (lambda: tamo.mfcc(np.zeros(100, np.complex64)), TypeError, "samples: expected real"),
    (lambda: tamo.mfcc(np.zeros(100, bool)), TypeError, "samples"),
    (lambda: tamo.mfcc(["a", "b"]), TypeError, "samples"),
    (lambda: tamo.mfcc(None), TypeError, "samples"),
    (lambda: tamo.mfcc(np.zeros((2, 3, 4), np.int16)), ValueError, "samples"),
    (lambda: tamo.mfcc(np.zeros(100, np.int16), threshold=2**40), ValueError, "threshold"),
    (lambda: tamo.mfcc(np.zeros(100, np.int16), sample_rate=0), ValueError, "sample_rate"),
    (lambda: tamo.FeatureStream().push(np.zeros(10, np.float16)), TypeError, "samples"),
    (lambda: tamo.frame_stages(np.zeros(479, np.int16)), ValueError, "frame"),
    (lambda: tamo.frame_stages(np.full(480, 40000, np.int32)), ValueError, "frame: 40000 at index 0 does not fit int16"),
    (lambda: tamo.frame_stages(np.zeros(480, np.float32)), TypeError, "frame"),
    (lambda: st.preprocess(np.zeros(513, np.int32)), ValueError, "x"),
    (lambda: st.preprocess(np.zeros(500, np.int32)), ValueError, "x"),
    (lambda: st.preprocess(np.zeros(300, np.int32), np.zeros(200, np.int16)), ValueError, "window"),
    (lambda: st.realft(np.zeros(256, np.int32)), ValueError, "x"),
    (lambda: st.power_spectrum(np.zeros((100, 2), np.int32)), ValueError, "spectrum"),
    (lambda: st.power_spectrum(np.zeros(514, np.int32)), ValueError, "spectrum"),
    (lambda: st.filter_bank(np.zeros(255, np.int32)), ValueError, "power"),
    (lambda: st.dct(np.zeros(22, np.float64)), TypeError, "log_bands: expected dtype int32, got float64 (round"),
    (lambda: fft.cmplxfft(np.zeros((48, 2), np.int16)), ValueError, "N"),
    (lambda: fft.cmplxfft(np.zeros((2, 2), np.int16)), ValueError, "N"),
    (lambda: fft.cmplxfft(np.zeros((64, 3), np.int16)), ValueError, "x"),
    (lambda: fft.cmplxfft(z32 + 40000), ValueError, "x: 40000 at index (0, 0) does not fit int16"),
    (lambda: fft.cmplxfft(np.zeros(64, np.complex64)), TypeError, "as (N, 2) arrays of (real, imaginary)"),
    (lambda: fft.cmplxfft(np.zeros((8192, 2), np.int16)), ValueError, "twiddles"),
    (lambda: fft.cmplxfft(z16, np.zeros((47, 2), np.int16)), ValueError, "twiddles"),
    (lambda: fft.cmplxfft32x32(z32, np.zeros((47, 2), np.int32)), ValueError, "twiddles"),
    (lambda: fft.fft32x16(np.zeros((8, 2), np.int32)), ValueError, "N"),
    (lambda: fft.rfft(np.zeros(2048, np.int32), split=np.zeros((100, 2), np.int16)), ValueError, "split"),
    (lambda: fft.rfft(np.zeros(64, np.int32), split=np.zeros((15, 2), np.int16)), ValueError, "split"),
    (lambda: fft.ostilLib_rfft_32x16(np.zeros(256, np.int32)), ValueError, "split"),
    (lambda: fft.rifft(np.zeros((30, 2), np.int32)), ValueError, "spectrum"),
    (lambda: fft.Qirvo_rfft(np.zeros(64, np.int16), stride=2), ValueError, "stride"),
    (lambda: fft.Qirvo_rfft(np.zeros(64, np.int16), split=fft.AudWt2_32, stride=1), ValueError, "split"),
    (lambda: fft.Qirvo_rfft(np.zeros(64, np.int16), split=fft.AudWt2_1024, stride=0), ValueError, "stride"),
    (lambda: fft.Qirvo_rifft_32x32_scaled(np.zeros((33, 2), np.float32)), TypeError, "spectrum"),
    (lambda: fft.L_cmult32x16(z32, np.zeros((3, 2), np.int16)), ValueError, "w"),
    (lambda: fft.ButterflyRadix4_c32(np.zeros((2, 2), np.int16)), ValueError, "p"),
    (lambda: fft.twiddles_q31(0), ValueError, "triples"),
    (lambda: fft.split_q31(12), ValueError, "N"),
    (lambda: fp.sqrt_compute(np.zeros(3, np.float32), 1, 1), TypeError, "x"),
    (lambda: fp.sqrt_compute(np.array([4, -1]), 41, 36), ValueError, "x: negative, outside the square root's domain at index 1"),
    (lambda: fp.divide_int32(5, 0), ValueError, "b: zero divisor at index 0 (a, b = 5, 0); check=False"),
    (lambda: fp.divide_qx(1, [3, 4], q=40), ValueError, "q = 40: expected 0..31 (fraction bits)"),
    (lambda: fp.div_int32(1, 3, -1), ValueError, "q = -1"),
    (lambda: fp.div_s(5, 3), ValueError, "a: div_s needs 0 <= a <= b at index 0"),
    (lambda: fp.div_s(0, 0), ValueError, "b: div_s needs b > 0"),
    (lambda: fp.div_compute([1, 2], [1, 0]), ValueError, "b: zero divisor at index 1"),
    (lambda: fp.audio_divide_dp(1, 0, 3), ValueError, "zero divisor"),
    (lambda: fp.divide_int32(np.array([1], np.int64) << 40, 3), ValueError, "a: 1099511627776 at index 0 does not fit int32"),
    (lambda: fp.log_compute(np.zeros(3, np.int32), 1, 1, 40000), ValueError, "k"),
    (lambda: fp.divide_int32(np.zeros(3, np.int32), np.zeros(4, np.int32)), ValueError, "broadcast"),
    (lambda: fp.div_s([70000], [1]), ValueError, "a"),
    (lambda: fp.IirTDF2_16(np.zeros(2, np.int32), np.zeros(2, np.int32), 2, 2), ValueError, "b"),
    (lambda: fp.IirTDF2_16(np.zeros(3, np.int32), np.zeros(2, np.int32), 2, 40), ValueError, "qa"),
    (lambda: fp.IirTDF2_16(np.zeros(3, np.int32), np.zeros(2, np.int32), 2, 2).process(np.full(4, 1 << 20)),
     ValueError, "x: 1048576 at index 0 does not fit int16"),
    (lambda: fp.DcBlocker(16000, sections=-1), ValueError, "sections"),
    (lambda: fm.Interleave_16(np.zeros(3, np.int16), np.zeros(4, np.int16)), ValueError, "ch1"),
    (lambda: fm.DeInterleave_32(np.zeros(3, np.int32)), ValueError, "x"),
    (lambda: fm.DeInterleave_Multich_16(np.zeros(10, np.int16), 3), ValueError, "x"),
    (lambda: fm.Interleave_Multich_8(np.zeros(10, np.int8)), ValueError, "channels"),
    (lambda: fm.byte_convertor_intlv_16_out(np.zeros(10, np.uint8), 24, 23), ValueError, "x"),
    (lambda: fm.byte_convertor_intlv_16_out(np.full((10, 3), 300, np.int16), 24, 23), ValueError, "x: 300"),
    (lambda: tamo.read_model(12), TypeError, ""),
]


@pytest.mark.parametrize("call,exc,text", CASES, ids=range(len(CASES)))
def test_bad_arguments_raise_named_errors(call, exc, text):
    with pytest.raises(exc) as e:
        call()
    assert text in str(e.value)


def test_non_contiguous_and_misaligned_arrays_are_copied():
    x = np.arange(4 * 64, dtype=np.int16).reshape(64, 4)[:, ::2]  # every other column: not contiguous
    assert np.array_equal(fft.cmplxfft(x), fft.cmplxfft(np.ascontiguousarray(x)))
    raw = np.zeros(2 * 64 * 4 + 2, np.uint8)[2:].view(np.int32).reshape(64, 2)  # misaligned by 2 bytes
    raw[:] = np.arange(128).reshape(64, 2)
    assert np.array_equal(fft.cmplxfft32x16_scaled(raw), fft.cmplxfft32x16_scaled(raw.copy()))
    samples = (np.arange(3200) % 200 - 100).astype(np.int16)
    assert np.array_equal(tamo.mfcc(samples[::-1]), tamo.mfcc(samples[::-1].copy()))


def test_inputs_are_not_changed():
    spectrum = fft.rfft(np.arange(256, dtype=np.int32) * 1000)
    before = spectrum.copy()
    fft.rifft(spectrum)
    assert np.array_equal(spectrum, before)
    x = np.arange(480, dtype=np.int32)
    st.preprocess(x)
    assert np.array_equal(x, np.arange(480, dtype=np.int32))
