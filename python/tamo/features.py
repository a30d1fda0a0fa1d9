# SPDX-License-Identifier: Apache-2.0
"""The feature stream on NumPy arrays: mfcc, FeatureStream, the rows' times.

A row of features is the 30 ms frame of three 160-sample blocks (10 ms
each, at 16 kHz). With differences (deltas=True) the stream gives no row
for the first six blocks after the onset, then row i for the frame that
starts at block onset + i; the 13 cepstra alone (deltas=False) give row i
for the frame that ends with block onset + i, so it starts two blocks
earlier (the first two frames start before the signal, on the zeros of the
fresh work block). Hence mfcc(x)[i, :13] == mfcc(x, deltas=False)[i + 2].
frame_times and Features.times give each row's start and centre in seconds.
"""

from __future__ import annotations

import os
import warnings
from typing import Any, Literal, NamedTuple, Optional, Union, overload

import numpy as np
import numpy.typing as npt

from . import _core
from ._errors import GateWarning

__all__ = ["BLOCK", "FRAME", "RATE", "FeatureStream", "Features", "QFormat", "available_cpus", "frame_stages",
           "frame_times", "mfcc", "mfcc_batch"]

RATE = 16000  # the stream's sample rate, Hz
BLOCK = 160  # samples per block, one row every 10 ms
FRAME = 480  # samples per frame, 30 ms
_HIGHEST_LEVEL = 331186  # the gate's level saturates here


def frame_times(rows: int, *, deltas: bool = True, onset_block: int = 0,
                first_row: int = 0) -> npt.NDArray[np.float64]:
    """frame_times(rows, *, deltas=True, onset_block=0, first_row=0) -> ndarray (rows, 2)

    The start and the centre, in seconds from the start of the signal, of the
    frames of `rows` consecutive feature rows from row `first_row`: column 0
    the start, column 1 the centre (15 ms later), float64. onset_block is the
    block (of 160 samples at 16 kHz) that opened the onset gate (0 without a
    threshold). The starts are those of tamo-features' CSV `time` column.
    """
    rows, onset_block, first_row = int(rows), int(onset_block), int(first_row)
    if rows < 0 or onset_block < 0 or first_row < 0:
        raise ValueError(f"rows = {rows}, onset_block = {onset_block}, first_row = {first_row}: expected "
                         "non-negative counts")
    block = np.arange(rows, dtype=np.float64) + (onset_block + first_row - (0 if deltas else 2))
    # Block b starts at b / 100 s, exactly as the tool's centiseconds read back.
    times: npt.NDArray[np.float64] = np.stack([block / 100, (2 * block + 3) / 200], axis=1).reshape(rows, 2)
    return times


class Features:
    """The features of a signal with what places them in time.

    values: the (rows, 39) or (rows, 13) array mfcc returns.
    deltas: whether the rows hold the differences.
    onset_block: the 160-sample block (at 16 kHz, from 0) that opened the
        onset gate, None if it never opened; onset_sample = 160 * onset_block,
        onset_time in seconds.
    blocks: blocks fed, the padded last one included.
    report: what the arithmetic did (mfcc(..., report=True)), else None.

    times() gives each row's start and centre (frame_times); start and
    centre the columns alone. np.asarray(f) is f.values.
    """

    __slots__ = ("values", "deltas", "onset_block", "blocks", "report")

    def __init__(self, values: npt.NDArray[Any], deltas: bool, onset_block: Optional[int], blocks: int,
                 report: Optional[dict[str, Any]] = None) -> None:
        self.values = values
        self.deltas = deltas
        self.onset_block = onset_block
        self.blocks = blocks
        self.report = report

    @property
    def onset_sample(self) -> Optional[int]:
        return None if self.onset_block is None else self.onset_block * BLOCK

    @property
    def onset_time(self) -> Optional[float]:
        return None if self.onset_block is None else self.onset_block / 100

    def times(self) -> npt.NDArray[Any]:
        """(rows, 2) float64: each row's frame start and centre in seconds."""
        return frame_times(len(self.values), deltas=self.deltas, onset_block=self.onset_block or 0)

    @property
    def start(self) -> npt.NDArray[Any]:
        return self.times()[:, 0]

    @property
    def centre(self) -> npt.NDArray[Any]:
        return self.times()[:, 1]

    def __len__(self) -> int:
        return len(self.values)

    def __array__(self, dtype: npt.DTypeLike = None) -> npt.NDArray[Any]:
        return self.values if dtype is None else self.values.astype(dtype)

    def __repr__(self) -> str:
        onset = "never" if self.onset_block is None else f"block {self.onset_block}"
        return (f"Features({self.values.shape[0]} rows of {self.values.shape[1]}, {self.values.dtype}, "
                f"onset {onset}, {self.blocks} blocks)")


def _warn_if_closed(facts: dict[str, Any], threshold: int, stacklevel: int) -> None:
    if facts["onset_block"] is None and facts["blocks"] > 0:
        warnings.warn(
            f"threshold = {threshold}: the onset gate never opened over {facts['blocks']} blocks; the highest "
            f"block level was {facts['highest_closed_level']} (Q13; no level exceeds {_HIGHEST_LEVEL}): no "
            "features", GateWarning, stacklevel=stacklevel + 1)


def _result(values: npt.NDArray[Any], facts: dict[str, Any], threshold: int, info: bool,
            stacklevel: int) -> Union[npt.NDArray[Any], Features]:
    _warn_if_closed(facts, threshold, stacklevel + 1)
    if not info:
        return values
    return Features(values, facts["deltas"], facts["onset_block"], facts["blocks"], facts.get("report"))


@overload
def mfcc(samples: npt.ArrayLike, sample_rate: int = ..., *, deltas: bool = ..., threshold: int = ...,
         raw: bool = ..., channel: int = ..., scale: Optional[float] = ..., info: Literal[False] = ...,
         report: Literal[False] = ...) -> npt.NDArray[Any]: ...
@overload
def mfcc(samples: npt.ArrayLike, sample_rate: int = ..., *, deltas: bool = ..., threshold: int = ...,
         raw: bool = ..., channel: int = ..., scale: Optional[float] = ..., info: Literal[True],
         report: bool = ...) -> Features: ...
@overload
def mfcc(samples: npt.ArrayLike, sample_rate: int = ..., *, deltas: bool = ..., threshold: int = ...,
         raw: bool = ..., channel: int = ..., scale: Optional[float] = ..., info: bool = ...,
         report: Literal[True]) -> Features: ...
def mfcc(samples: npt.ArrayLike, sample_rate: int = RATE, *, deltas: bool = True, threshold: int = 0,
         raw: bool = False, channel: int = 0, scale: Optional[float] = None, info: bool = False,
         report: bool = False) -> Union[npt.NDArray[Any], Features]:
    """mfcc(samples, sample_rate=16000, *, deltas=True, threshold=0, raw=False, channel=0, scale=None, info=False, report=False)

    The feature vectors of a signal, exactly as the device and tamo-features
    compute them: one row per 10 ms.

    samples: int16 (Q15), another integer type whose values fit int16, or
        float32/float64 in [-1, 1] (floats outside are an error: pass
        scale=1/32768 for int16-scale floats); shape (n,) or (n, channels),
        never (channels, n); any object NumPy reads (lists, __array__,
        DLPack: CPU tensors). Channels are mixed down and other sample
        rates resampled to 16 kHz as tamo-features does.
    deltas: 39 values per row (c1..c12, c0, first and second differences);
        False gives the 13 cepstra (row i + 2 of them is row i with deltas).
    threshold: onset gate level in Q13 sample units (0 opens at once); a
        gate that never opens gives a GateWarning with the highest level.
    raw: int16 Q8 values (256 = 1.0) instead of float32 natural units.
    channel: 0 mixes the channels down to their mean; N takes channel N (from 1).
    scale: multiplies float samples before they are read.
    info: return a Features (values, onset, times()) instead of the array.
    report: also count what the arithmetic did (Features.report, the dict
        tamo-features --report writes per file: blocks, gated blocks, the
        input's peak and peak histogram, the values each stage saturated or
        wrapped); implies info=True. The features are the same words.

    Returns (rows, 39) or (rows, 13), float32, or int16 Q8 with raw=True.
    The last partial 160-sample block is padded with zeros.
    """
    values, facts = _core._mfcc(samples, sample_rate, bool(deltas), threshold, bool(raw), channel, scale,
                                bool(report))
    return _result(values, facts, threshold, info or report, 2)


def available_cpus() -> int:
    """The CPUs this process may run on (its affinity mask), at least 1."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except AttributeError:  # not on Linux
        return os.cpu_count() or 1


@overload
def mfcc_batch(batch: npt.ArrayLike, sample_rate: int = ..., *, deltas: bool = ..., threshold: int = ...,
               raw: bool = ..., scale: Optional[float] = ..., info: Literal[False] = ...,
               workers: Optional[int] = ...) -> npt.NDArray[Any]: ...
@overload
def mfcc_batch(batch: npt.ArrayLike, sample_rate: int = ..., *, deltas: bool = ..., threshold: int = ...,
               raw: bool = ..., scale: Optional[float] = ..., info: Literal[True],
               workers: Optional[int] = ...) -> list[Features]: ...
def mfcc_batch(batch: npt.ArrayLike, sample_rate: int = RATE, *, deltas: bool = True, threshold: int = 0,
               raw: bool = False, scale: Optional[float] = None, info: bool = False,
               workers: Optional[int] = None) -> Union[npt.NDArray[Any], list[Features]]:
    """mfcc_batch(batch, sample_rate=16000, *, deltas=True, threshold=0, raw=False, scale=None, info=False, workers=None)

    mfcc of each row of a (batch, samples) array of mono signals (a batch of
    clips, as a data loader stacks them), on `workers` threads (default: the
    CPUs this process may use) without the GIL. Each row gives exactly
    mfcc(batch[i], ...). Returns a (batch, rows, dim) array; with a
    threshold the rows may differ in number, which is a ValueError unless
    info=True, which returns a list of Features, one per row.
    """
    workers = available_cpus() if workers is None else int(workers)
    items = _core._mfcc_batch(batch, sample_rate, bool(deltas), threshold, bool(raw), scale, workers)
    closed = [i for i, (_, facts) in enumerate(items) if facts["onset_block"] is None and facts["blocks"] > 0]
    if closed:
        highest = max(items[i][1]["highest_closed_level"] for i in closed)
        warnings.warn(f"threshold = {threshold}: the onset gate never opened in {len(closed)} of {len(items)} "
                      f"rows (first: row {closed[0]}); the highest block level was {highest} (Q13; no level "
                      f"exceeds {_HIGHEST_LEVEL}): no features there", GateWarning, stacklevel=2)
    if info:
        return [Features(values, facts["deltas"], facts["onset_block"], facts["blocks"]) for values, facts in items]
    dim = 39 if deltas else 13
    if not items:
        return np.zeros((0, 0, dim), np.int16 if raw else np.float32)
    counts = [len(values) for values, _ in items]
    if len(set(counts)) > 1:
        first = next(i for i, c in enumerate(counts) if c != counts[0])
        raise ValueError(f"threshold = {threshold}: row {first} gives {counts[first]} vectors, row 0 gives "
                         f"{counts[0]}: the onsets differ; pass info=True for one Features per row")
    stacked: npt.NDArray[Any] = np.stack([values for values, _ in items])
    return stacked


class FeatureStream:
    """FeatureStream(deltas=True, threshold=0, *, raw=False, sample_rate=16000, channels=1, scale=None)

    The feature stream fed piecewise: push(samples) takes any number of frames
    (as mfcc takes them; (n,) or (n, channels)), converts them as mfcc does
    (mix-down, resampling from sample_rate), buffers a partial 160-sample
    block and returns the vectors completed so far as a (k, 39) (or (k, 13))
    array, float32 or int16 Q8 with raw=True. flush() ends the stream: it pads
    the last block with zeros as tamo-features does; reset() starts it
    afresh. Streaming a signal in chunks of any size gives exactly mfcc of the
    whole signal. onset_block, rows and times() place the rows in time.
    Streams are independent; one stream serves one thread at a time (others
    wait).
    """

    def __init__(self, deltas: bool = True, threshold: int = 0, *, raw: bool = False, sample_rate: int = RATE,
                 channels: int = 1, scale: Optional[float] = None) -> None:
        self._threshold = threshold
        self._stream = _core._FeatureStream(bool(deltas), threshold, bool(raw), sample_rate, channels, scale)

    def push(self, samples: npt.ArrayLike) -> npt.NDArray[Any]:
        """The vectors these samples complete, (k, dim)."""
        return self._stream.push(samples)

    def flush(self) -> npt.NDArray[Any]:
        """Completes a partial block with zeros and returns the vectors it
        completes; the stream then takes no more samples until reset()."""
        out = self._stream.flush()
        _warn_if_closed(self._stream.facts(), self._threshold, 2)
        return out

    def reset(self) -> None:
        """Back to a fresh stream with the same settings: the gate closed,
        nothing held, no rows."""
        self._stream.reset()

    @property
    def dim(self) -> int:
        """Values per vector: 39 or 13."""
        return int(self._stream.dim)

    @property
    def deltas(self) -> bool:
        return bool(self._stream.facts()["deltas"])

    @property
    def onset(self) -> bool:
        """True once the onset gate has opened."""
        return self.onset_block is not None

    @property
    def onset_block(self) -> Optional[int]:
        """The 160-sample block (at 16 kHz, from 0) that opened the gate, or None."""
        block = self._stream.facts()["onset_block"]
        return None if block is None else int(block)

    @property
    def onset_sample(self) -> Optional[int]:
        """The first sample (at 16 kHz) of the block that opened the gate, or None."""
        block = self.onset_block
        return None if block is None else block * BLOCK

    @property
    def rows(self) -> int:
        """Vectors returned since the start (or the last reset())."""
        return int(self._stream.facts()["rows"])

    @property
    def blocks(self) -> int:
        """Blocks fed since the start (or the last reset())."""
        return int(self._stream.facts()["blocks"])

    @property
    def pending(self) -> int:
        """Samples (at 16 kHz) waiting for their 160-sample block to complete."""
        return int(self._stream.facts()["pending"])

    def times(self, first_row: int = 0) -> npt.NDArray[Any]:
        """(rows - first_row, 2) float64: start and centre in seconds of the
        rows returned so far from first_row on (frame_times)."""
        facts = self._stream.facts()
        first_row = int(first_row)
        if not 0 <= first_row <= facts["rows"]:
            raise ValueError(f"first_row = {first_row}: the stream has returned {facts['rows']} rows")
        return frame_times(facts["rows"] - first_row, deltas=facts["deltas"],
                           onset_block=facts["onset_block"] or 0, first_row=first_row)

    def __repr__(self) -> str:
        facts = self._stream.facts()
        onset = "closed" if facts["onset_block"] is None else f"open at block {facts['onset_block']}"
        return f"FeatureStream(dim={self.dim}, gate {onset}, {facts['rows']} rows, {facts['pending']} pending)"


class QFormat(NamedTuple):
    """How to read a stage's integer words: `bits` wide, `fraction_bits`
    after the point, so a word w stands for w * scale (scale =
    2 ** -fraction_bits) in the unit `meaning` states. value(words) gives
    the real values."""

    bits: int
    fraction_bits: int
    meaning: str

    @property
    def scale(self) -> float:
        return 2.0 ** -self.fraction_bits

    def value(self, words: npt.ArrayLike) -> npt.NDArray[np.float64]:
        real: npt.NDArray[np.float64] = np.asarray(words, dtype=np.float64) * self.scale
        return real


# Each stage in units that compose: a = sample / 32768 is the signal's
# amplitude, p the preprocessed frame, X_k = sum_n p[n] exp(-2 pi i k n / 512)
# its unnormalised DFT, w_jk the triangular mel weights (peak 1).
STAGE_FORMATS = {
    "input": ("Q18: the int16 Q15 samples times 8, zero-padded to 512",
              QFormat(32, 18, "amplitude a (full scale 1.0)")),
    "preprocessed": ("Q18: mean removed, pre-emphasis 0.97, Hamming window",
                     QFormat(32, 18, "p: the amplitude after mean removal, pre-emphasis and window")),
    "spectrum": ("Q18, bins 0..256 as (real, imaginary)",
                 QFormat(32, 18, "X_k: the 512-point DFT of p, unnormalised")),
    "power": ("Q20: (re >> 8)^2 + (im >> 8)^2, saturated", QFormat(32, 20, "|X_k|^2")),
    "magnitudes": ("Q10: sqrt(power), clamped to 32767", QFormat(32, 10, "|X_k|")),
    "bands": ("Q12 sums of Q15-weighted magnitude words: Q22 of sum_k w_jk |X_k|",
              QFormat(32, 22, "sum_k w_jk |X_k|, the mel band's magnitude sum")),
    "log_bands": ("Q11: ln(band / 128) = ln(32768 sum_k w_jk |X_k|), 0 for band <= 128",
                  QFormat(32, 11, "ln(32768 sum_k w_jk |X_k|): the log of the band of the int16 signal")),
    "cepstra": ("Q8: c1..c12 liftered, then c0",
                QFormat(16, 8, "DCT-II of the natural-log bands (rows scaled by sqrt(2/22)), liftered; c0 = "
                               "sqrt(2/22) times their sum")),
}


def frame_stages(frame: npt.ArrayLike) -> dict[str, Any]:
    """frame_stages(frame) -> dict

    The intermediate arrays of one 30 ms frame (480 int16 Q15 samples) through
    the stream's stages: input (512,) int32, preprocessed (512,) int32,
    spectrum (257, 2) int32, power (256,) int32, magnitudes (256,) int32,
    bands (22,) int32, log_bands (22,) int32, cepstra (13,) int16 (c1..c12
    liftered, then c0). d["q_formats"] describes each array's format in
    words, d["q"] as numbers (QFormat: bits, fraction_bits, scale, meaning;
    q.value(words) gives the real values, in units that compose).
    """
    d: dict[str, Any] = _core._frame_stages(frame)
    d["q_formats"] = {name: text for name, (text, _) in STAGE_FORMATS.items()}
    d["q"] = {name: q for name, (_, q) in STAGE_FORMATS.items()}
    return d


def __dir__() -> list[str]:
    """The public names only, so completion does not offer the imports."""
    return sorted(__all__)
