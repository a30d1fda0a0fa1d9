# SPDX-License-Identifier: Apache-2.0
"""Each array family of tamo.fft, tamo.fixedpoint and tamo.format against
the C function itself, called through ctypes on the shared library."""

import ctypes

import numpy as np
import pytest

import tamo
from conftest import ptr

rng = np.random.default_rng(11)
i16 = ctypes.c_int16
i32 = ctypes.c_int32
i64 = ctypes.c_int64


def table(clib, name, ctype, count):
    return np.ctypeslib.as_array((ctype * count).in_dll(clib, name)).copy()


def rand(dtype, shape, bits=None):
    info = np.iinfo(dtype)
    lo, hi = (info.min, info.max) if bits is None else (-(1 << (bits - 1)), (1 << (bits - 1)) - 1)
    return rng.integers(lo, hi, size=shape, endpoint=True).astype(dtype)


# (name, part dtype, twiddle dtype, N)
COMPLEX = [
    ("sfft16x16", np.int16, np.int16, 64), ("fft16x16", np.int16, np.int16, 32),
    ("cmplxfft", np.int16, np.int16, 128), ("cmplxifft", np.int16, np.int16, 16),
    ("cmplxfft32x16_scaled", np.int32, np.int16, 256), ("cmplxifft32x16_scaled", np.int32, np.int16, 64),
    ("cmplxifft32x16", np.int32, np.int16, 32), ("fft32x16", np.int32, np.int16, 512),
    ("ifft32x16", np.int32, np.int16, 16), ("cmplxfft32x32", np.int32, np.int32, 128),
    ("cmplxifft32x32_scaled", np.int32, np.int32, 64),
]


@pytest.mark.parametrize("name,part,tw,n", COMPLEX)
def test_complex_transforms_equal_the_c_functions(clib, name, part, tw, n):
    headroom = int(np.log2(n)) + 1
    x = rand(part, (n, 2), bits=np.iinfo(part).bits - headroom)
    if tw == np.int16:
        twiddles = table(clib, "AudWtwiddles", i16, 6144).reshape(-1, 2)
    else:
        twiddles = tamo.fft.twiddles_q31(n // 4)
    expected = np.zeros_like(x)
    getattr(clib, name)(ptr(x), i32(n), ptr(twiddles), ptr(expected))
    assert np.array_equal(getattr(tamo.fft, name)(x), expected)
    assert np.array_equal(getattr(tamo.fft, name)(x, twiddles), expected)


def test_q31_table_builders_equal_the_c_builders(clib):
    t = np.zeros((3 * 64, 2), np.int32)
    assert clib.tamo_fft_twiddles_q31(ptr(t), i32(64)) == 192
    assert np.array_equal(tamo.fft.twiddles_q31(64), t)
    s = np.zeros((256, 2), np.int32)
    assert clib.tamo_fft_split_q31(ptr(s), i32(1024)) == 256
    assert np.array_equal(tamo.fft.split_q31(1024), s)
    assert tuple(tamo.fft.split_q31(1024)[-1]) == (2147483647, 0)
    assert np.array_equal(tamo.fft.AudWtwiddles, table(clib, "AudWtwiddles", i16, 6144).reshape(-1, 2))
    assert not tamo.fft.AudWtwiddles.flags.writeable


def test_real_transforms_equal_the_c_functions(clib):
    tw = table(clib, "AudWtwiddles", i16, 6144).reshape(-1, 2)
    wt2 = table(clib, "AudWt2_1024", i16, 512).reshape(-1, 2)
    for n in (32, 256, 1024):
        x = rand(np.int32, n, bits=20)
        split = wt2[1024 // n - 1 :: 1024 // n][: n // 4].copy()
        for name in ("rfft", "ostilLib_rfft_32x16"):
            expected = np.zeros((n // 2 + 1, 2), np.int32)
            getattr(clib, name)(ptr(x), i32(n), ptr(tw), ptr(split), ptr(expected))
            assert np.array_equal(getattr(tamo.fft, name)(x, split=split), expected), (name, n)
        assert np.array_equal(tamo.fft.rfft(x), tamo.fft.rfft(x, split=split))
        spectrum = tamo.fft.rfft(x)
        work = spectrum.copy()
        expected = np.zeros(n, np.int32)
        clib.rifft(ptr(work), i32(n), ptr(tw), ptr(split), ptr(expected))
        assert np.array_equal(tamo.fft.rifft(spectrum), expected)
    x = rand(np.int32, 512, bits=20)
    expected = np.zeros((257, 2), np.int32)
    clib.ostilLib_realft(ptr(x), ptr(expected))
    assert np.array_equal(tamo.fft.ostilLib_realft(x), expected)
    assert np.array_equal(tamo.fft.ostilLib_rfft_32x16(x), expected)


# (name, sample dtype, forward, Q31 tables)
WRAPPERS = [
    ("Qirvo_rfft", np.int16, True, False), ("Qirvo_rifft", np.int16, False, False),
    ("Qirvo_rfft_32x16_scaled", np.int32, True, False), ("Qirvo_rfft_32x16", np.int32, True, False),
    ("Qirvo_rifft_32x16_scaled", np.int32, False, False), ("Qirvo_rfft_32x32", np.int32, True, True),
    ("Qirvo_rifft_32x32_scaled", np.int32, False, True),
]


@pytest.mark.parametrize("name,part,forward,q31", WRAPPERS)
def test_real_wrappers_equal_the_c_functions(clib, name, part, forward, q31):
    n = 256
    bits = np.iinfo(part).bits - 9
    if q31:
        tw, split, stride = tamo.fft.twiddles_q31(n // 8), tamo.fft.split_q31(n), 1
    else:
        tw = table(clib, "AudWtwiddles", i16, 6144).reshape(-1, 2)
        split, stride = table(clib, "AudWt2_1024", i16, 512).reshape(-1, 2), 1024 // n
    fn = getattr(tamo.fft, name)
    if forward:
        x = rand(part, n, bits=bits)
        expected = np.zeros((n // 2 + 1, 2), part)
        getattr(clib, name)(ptr(x), i32(n), ptr(tw), ptr(split), i32(stride), ptr(expected))
    else:
        x = rand(part, (n // 2 + 1, 2), bits=bits)
        work = x.copy()
        expected = np.zeros(n, part)
        getattr(clib, name)(ptr(work), i32(n), ptr(tw), ptr(split), i32(stride), ptr(expected))
    assert np.array_equal(fn(x), expected)
    assert np.array_equal(fn(x, tw, split, stride), expected)


def test_butterflies_products_and_bitrev_equal_the_c_functions(clib):
    for name in ("ButterflyRadix4qv3_c32", "ifftButterflyRadix2", "ButterflyRadix4Scaled_32x16",
                 "butterfly_radix2_32x16", "ifftButterflyRadix4_c64"):
        fn = getattr(tamo.fft, name)
        count = 4 if "4" in name else 2
        part = np.int16 if "c32" in name or name == "ifftButterflyRadix2" else np.int32
        p = rand(part, (count, 2))
        expected = p.copy()
        getattr(clib, name)(ptr(expected))
        assert np.array_equal(fn(p), expected), name
    z, w = rand(np.int32, (50, 2)), rand(np.int16, (50, 2))
    clib.L_cmult32x16.restype = i64
    clib.L_cmult32x32r.restype = i64
    got = tamo.fft.L_cmult32x16(z, w)
    for k in range(50):
        c = clib.L_cmult32x16(i32(z[k, 0]), i32(z[k, 1]), i32(w[k].view(np.int32)[0]))
        assert got[k].view(np.int64)[0] == c
    w32 = rand(np.int32, (50, 2))
    got = tamo.fft.L_cmult32x32r(z, w32)
    for k in range(50):
        c = clib.L_cmult32x32r(i32(z[k, 0]), i32(z[k, 1]), i32(w32[k, 0]), i32(w32[k, 1]))
        assert got[k].view(np.int64)[0] == c
    v = rand(np.int32, 100)
    assert [int(r) for r in tamo.fft.bitrev_s32(v, 9)] == [clib.bitrev_s32(i32(x), i32(9)) for x in v]


def elementwise(clib, name, argtypes, restype, *arrays):
    fn = getattr(clib, name)
    fn.argtypes, fn.restype = argtypes, restype
    return [fn(*(t(a) for t, a in zip(argtypes, args))) for args in zip(*[np.broadcast_to(a, arrays[0].shape).tolist()
                                                                           for a in arrays])]


def test_polynomials_and_dividers_equal_the_c_functions(clib):
    fp = tamo.fixedpoint
    x = np.concatenate([rand(np.int32, 200), np.array([0, 1, -1, 2**31 - 1, -(2**31)], np.int32)])
    y = np.concatenate([rand(np.int32, 200), np.array([0, 7, 0, -3, 1], np.int32)])
    cases = [
        (fp.sqrt_compute(x, 5, 3, check=False), "sqrt_compute", [i32, i32, i32], i32, (x, 5, 3)),
        (fp.sqrt_compute_Nth(x, 41, 36, check=False), "sqrt_compute_Nth", [i32, i32, i32], i32, (x, 41, 36)),
        (fp.log_compute(x, 10, 5), "log_compute", [i32, i32, i32, i16], i32, (x, 10, 5, 11356)),
        (fp.exp_compute(x, 9, 16, 11819), "exp_compute", [i32, i32, i32, i16], i32, (x, 9, 16, 11819)),
        (fp.divide_int32(x, y, check=False), "divide_int32", [i32, i32], i32, (x, y)),
        (fp.divide_qx(x, y, 12, check=False), "divide_qx", [i32, i32, i32], i32, (x, y, 12)),
        (fp.Q16_divide(x, y, check=False), "Q16_divide", [i32, i32], i32, (x, y)),
        (fp.div_int32(x, y, 4, check=False), "div_int32", [i32, i32, i32], i32, (x, y, 4)),
        (fp.audio_divide_sp(x, y, 3, check=False), "audio_divide_sp", [i32, i32, i32], i32, (x, y, 3)),
        (fp.inv_sqrt_65(x), "inv_sqrt_65", [i32], i32, (x,)),
        (fp.dsplib_log10(x), "dsplib_log10", [i32], i32, (x,)),
        (fp.L_shift_r(x, -5), "L_shift_r", [i32, i16], i32, (x, -5)),
        (fp.s32_cl0_s64(x.astype(np.int64) << 20), "s32_cl0_s64", [i64], i32, (x.astype(np.int64) << 20,)),
    ]
    for got, name, argtypes, restype, args in cases:
        arrays = [np.asarray(a) for a in args]
        assert got.tolist() == elementwise(clib, name, argtypes, restype, *arrays), name
    a16, b16 = np.abs(rand(np.int16, 100)), np.abs(rand(np.int16, 100))
    a16, b16 = np.minimum(a16, b16), np.maximum(a16, b16)
    assert fp.div_s(a16, b16).tolist() == elementwise(clib, "div_s", [i16, i16], i16, a16, b16)
    m, e = fp.div_compute(x, y, check=False)
    clib.div_compute.restype = i16
    for k in range(x.size):
        exp = i16()
        assert m[k] == clib.div_compute(i32(x[k]), i32(y[k]), ctypes.byref(exp)) and e[k] == exp.value
    m, e = fp.dsplib_approx_divide(x, np.abs(y) + 1)
    packed = elementwise(clib, "dsplib_approx_divide", [i32, i32], i64, x, np.abs(y) + 1)
    assert m.tolist() == [np.int32(np.int64(p) & 0xFFFFFFFF) for p in packed]
    assert e.tolist() == [p >> 32 for p in packed]


def test_filters_carry_their_state_like_the_c_filters(clib):
    fp = tamo.fixedpoint
    b = np.array([1 << 28, -(1 << 29), 1 << 28], np.int32)
    a = np.array([-(1 << 29) - (1 << 27), 1 << 28], np.int32)
    x = rand(np.int16, 300, bits=14)
    for cls, name, sample, state_type in [(fp.IirTDF2_16, "iirTDF2_16", np.int16, np.int64),
                                          (fp.IirTDF2, "iirTDF2", np.int16, np.int32),
                                          (fp.IirTDF2_32, "iirTDF2_32", np.int32, np.int64)]:
        xs = x.astype(sample) << (16 if sample == np.int32 else 0)
        state = np.zeros(2, state_type)
        expected = np.zeros_like(xs)
        getattr(clib, name)(ptr(xs), ptr(expected), i32(xs.size), ptr(b), ptr(a), ptr(state), i16(2), i16(2))
        f = cls(b, a, 2, 2)
        got = np.concatenate([f.process(xs[:123]), f.process(xs[123:])])  # state carried across calls
        assert np.array_equal(got, expected), name
        assert np.array_equal(f.state, state), name
        f.reset()
        assert np.array_equal(f.process(xs), expected), name
    x32 = rand(np.int32, 400, bits=28)
    for fs in (8000, 16000, 48000):
        c = i16()
        prev_in, prev_out = np.zeros(2, np.int32), np.zeros(2, np.int32)
        handle = (ctypes.c_void_p * 2)()
        clib.dc_block_init(ctypes.byref(c), handle, i32(fs), ptr(prev_in), ptr(prev_out))
        expected = np.zeros_like(x32)
        clib.dc_block(ptr(x32), ptr(expected), c, ptr(prev_in), ptr(prev_out), i32(2), i32(x32.size))
        d = fp.DcBlocker(fs)
        assert d.coefficient == c.value
        assert np.array_equal(np.concatenate([d.process(x32[:7]), d.process(x32[7:])]), expected)
        assert all(np.array_equal(s, t) for s, t in zip(d.state, (prev_in, prev_out)))


def test_format_converters_equal_the_c_functions(clib):
    fm = tamo.format
    ch0, ch1 = rand(np.int16, 33), rand(np.int16, 33)
    out = np.zeros(66, np.int16)
    assert clib.Interleave_16(ptr(ch0), ptr(ch1), ptr(out), ctypes.c_uint32(33)) == 0
    assert np.array_equal(fm.Interleave_16(ch0, ch1), out)
    assert all(np.array_equal(p, q) for p, q in zip(fm.DeInterleave_16(out), (ch0, ch1)))
    assert np.array_equal(fm.align_interleaver_16(ch0, ch1), out)
    planar = rand(np.int32, (5, 17))
    interleaved = fm.Interleave_Multich_32(planar)
    assert np.array_equal(interleaved, planar.T.reshape(-1))
    assert np.array_equal(fm.DeInterleave_Multich_32(interleaved, 5), planar)

    q27 = rand(np.int32, 100, bits=30)
    expected = np.zeros(100, np.int16)
    clib.byte_up_down_convertor_intlv(ptr(q27), ptr(expected), ctypes.c_uint32(100), ctypes.c_uint32(1))
    assert np.array_equal(fm.byte_up_down_convertor_intlv(q27, 1), expected)
    s24 = rand(np.uint8, (100, 3))
    for name, out_type in [("byte_convertor_intlv_16_out", np.int16), ("byte_convertor_intlv_32_out", np.int32),
                           ("byte_convertor_intlv_32_out_Q31", np.int32)]:
        expected = np.zeros(100, out_type)
        assert getattr(clib, name)(ptr(s24), ptr(expected), ctypes.c_uint32(100), ctypes.c_uint32(24),
                                   ctypes.c_uint32(23)) == 0
        assert np.array_equal(getattr(fm, name)(s24, 24, 23), expected), name
    x = rand(np.int16, 60)
    expected = np.zeros((60, 3), np.uint8)
    assert clib.byte_convertor_with_intlv_16_in(ptr(x), ptr(expected), *[ctypes.c_uint32(v) for v in
                                                (60, 1, 24, 23, 32, 1, 0)]) == 0
    assert np.array_equal(fm.byte_convertor_with_intlv_16_in(x, 24, 23), expected)  # (n,) is one channel
    got = fm.byte_convertor_with_intlv_16_in(x.reshape(2, 30), 24, 23)  # planar (2, 30)
    expected = np.zeros((60, 3), np.uint8)
    assert clib.byte_convertor_with_intlv_16_in(ptr(x), ptr(expected), *[ctypes.c_uint32(v) for v in
                                                (30, 2, 24, 23, 32, 0, 30)]) == 0
    assert np.array_equal(got, expected)
    assert np.array_equal(fm.endianness_convertor_with_intlv_in(x, 16), x.byteswap())
    with pytest.raises(tamo.ResultError) as e:
        fm.byte_convertor_intlv_16_out(x, 16, 14)
    assert e.value.code == 3
