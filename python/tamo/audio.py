# SPDX-License-Identifier: Apache-2.0
"""Audio files through tamo-features' reading path (libsndfile, libsoxr)."""

from __future__ import annotations

import os
import warnings
from typing import Any, Literal, Union, overload

import numpy.typing as npt

from . import _core
from ._errors import TruncationWarning
from .features import Features, _result

StrPath = Union[str, "os.PathLike[str]"]

__all__ = ["features_from_file", "info", "load"]


def _read(path: StrPath, channel: int, features: bool, deltas: bool = True, threshold: int = 0,
          raw: bool = False, strict: bool = False, report: bool = False) -> tuple[npt.NDArray[Any], dict[str, Any]]:
    path = os.fspath(path)
    out, truncation, info = _core._read_file(path, channel, features, deltas, threshold, raw, strict, report)
    if truncation:
        what = "features" if features else "samples"
        warnings.warn(f"{path}: truncated: {truncation}; the {what} of what was read are returned",
                      TruncationWarning, stacklevel=3)
    return out, info


def load(path: StrPath, *, channel: int = 0, strict: bool = False) -> npt.NDArray[Any]:
    """load(path, *, channel=0, strict=False) -> ndarray

    The 16 kHz mono int16 (Q15) signal of an audio file, read as
    tamo-features reads it: any format libsndfile reads, mixed down to the
    mean of the channels (or channel N, from 1), resampled to 16 kHz with
    libsoxr. A truncated file gives a TruncationWarning and the samples read
    (strict=True raises AudioError instead); an unusable file raises
    AudioError (an OSError) naming it. Returns shape (n,), dtype int16.
    """
    return _read(path, channel, False, strict=strict)[0]


@overload
def features_from_file(path: StrPath, *, deltas: bool = ..., threshold: int = ..., raw: bool = ...,
                       channel: int = ..., strict: bool = ..., info: Literal[False] = ...,
                       report: Literal[False] = ...) -> npt.NDArray[Any]: ...
@overload
def features_from_file(path: StrPath, *, deltas: bool = ..., threshold: int = ..., raw: bool = ...,
                       channel: int = ..., strict: bool = ..., info: Literal[True], report: bool = ...) -> Features: ...
@overload
def features_from_file(path: StrPath, *, deltas: bool = ..., threshold: int = ..., raw: bool = ...,
                       channel: int = ..., strict: bool = ..., info: bool = ..., report: Literal[True]) -> Features: ...
def features_from_file(path: StrPath, *, deltas: bool = True, threshold: int = 0, raw: bool = False,
                       channel: int = 0, strict: bool = False, info: bool = False,
                       report: bool = False) -> Union[npt.NDArray[Any], Features]:
    """features_from_file(path, *, deltas=True, threshold=0, raw=False, channel=0, strict=False, info=False, report=False)

    The feature vectors of an audio file, byte for byte those of
    `tamo-features -f npy` (with --mfcc-only for deltas=False, --threshold,
    --raw, --channel, --strict): shape (frames, 39) or (frames, 13), float32
    natural units, or int16 Q8 with raw=True; with info=True a Features
    (values, onset, times() as the tool's CSV times). The file is streamed:
    memory holds the features, not the audio. Warnings and errors as load();
    a gate that never opens gives a GateWarning. report=True: also what the
    arithmetic did (Features.report, as tamo-features --report writes it).
    """
    values, facts = _read(path, channel, True, deltas, threshold, raw, strict, report)
    return _result(values, facts, threshold, info or report, 2)


def info(path: StrPath, *, channel: int = 0) -> dict[str, Any]:
    """The source format, sample rate, channels and whether it was resampled."""
    return _read(path, channel, False)[1]


def __dir__() -> list[str]:
    """The public names only, so completion does not offer the imports."""
    return sorted(__all__)
