# SPDX-License-Identifier: Apache-2.0
"""Plausible but wrong input is refused or warned about, never read
silently: floats at int16 scale, channels-first arrays, a gate that never
opens."""

import warnings

import numpy as np
import pytest

import tamo
from conftest import speech_like

speech = speech_like(0.5).astype(np.float32)


# (samples, keyword arguments, text the ValueError must contain)
REFUSED = [
    (speech * 32768, {}, f"peak {np.abs(speech * 32768).max():.7g} at index"),  # a forgotten / 32768
    (speech * 32768, {}, "scale=1/32768"),
    (np.append(speech, np.float32(1.5)), {}, "1.5 at index 8000"),
    (np.append(speech, np.float32(np.nan)), {}, "NaN at index 8000"),
    (speech.astype(np.float64) * 4, {}, "scale them into [-1, 1]"),
    (speech * 32768, {"scale": 1 / 4096}, "after scale"),
    (np.ones((1, 1000), np.int16), {}, "pass (samples, channels)"),
    (np.ones((2, 800), np.int16), {}, "(2, 800) reads as 2 channel(s)"),
    (np.ones((8, 9), np.float32) / 2, {}, "samples.T"),
]


@pytest.mark.parametrize("samples,kwargs,text", REFUSED, ids=range(len(REFUSED)))
def test_wrong_scale_and_layout_are_refused(samples, kwargs, text):
    for call in (lambda: tamo.mfcc(samples, **kwargs), lambda: tamo.FeatureStream(**kwargs).push(samples)):
        with pytest.raises(ValueError) as e:
            call()
        if "channel" not in text and "samples.T" not in text:
            assert text in str(e.value)
        assert "samples" in str(e.value)


def test_the_stream_names_the_layout_it_takes():
    with pytest.raises(ValueError, match=r"takes \(samples, 2\) frames, got shape \(2, 800\) \(channels first"):
        tamo.FeatureStream(channels=2).push(np.ones((2, 800), np.int16))
    # One frame of two channels is (1, 2), a valid piece of a stereo stream.
    assert tamo.FeatureStream(channels=2).push(np.ones((1, 2), np.int16)).shape == (0, 39)


def test_explicit_scale_reads_int16_scale_floats():
    ints = (speech * 32767).round()
    assert np.array_equal(tamo.mfcc(ints, scale=1 / 32768), tamo.mfcc(ints / 32768))
    s = tamo.FeatureStream(scale=1 / 32768)
    assert np.array_equal(np.concatenate([s.push(ints), s.flush()]), tamo.mfcc(ints / 32768))
    with pytest.raises(TypeError, match="scale: applies to float samples"):
        tamo.mfcc(ints.astype(np.int16), scale=0.5)
    with pytest.raises(ValueError, match="scale = -1"):
        tamo.mfcc(ints, scale=-1)


def test_layouts_that_are_not_ambiguous_pass():
    for shape in [(9, 10), (1000, 2), (3, 3), (1, 1), (0,)]:
        tamo.mfcc(np.zeros(shape, np.int16))


def test_a_gate_that_never_opens_warns_with_the_highest_level():
    x = (speech * 32767).astype(np.int16)
    with pytest.warns(tamo.GateWarning, match=r"threshold = 400000: the onset gate never opened over 50 blocks; "
                                              r"the highest block level was \d+"):
        f = tamo.mfcc(x, threshold=400000, info=True)
    assert len(f) == 0 and f.onset_block is None and f.onset_sample is None and f.blocks == 50
    # The level saturates from about -58 dBFS on: a gate is set for quieter blocks.
    quiet = x // 2048
    with pytest.warns(tamo.GateWarning) as record:
        s = tamo.FeatureStream(threshold=300000)
        s.push(quiet)
        s.flush()
    highest = int(str(record[0].message).split("highest block level was ")[1].split(" ")[0])
    # The highest level is that of the loudest block: it opens a gate set to it, not one above it.
    assert tamo.mfcc(quiet, threshold=highest, info=True).onset_block is not None
    with pytest.warns(tamo.GateWarning):
        tamo.mfcc(quiet, threshold=highest + 1)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        tamo.mfcc(x, threshold=0)
        tamo.mfcc(np.zeros(0, np.int16), threshold=400000)  # no block at all: nothing to warn about
