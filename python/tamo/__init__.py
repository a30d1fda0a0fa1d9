# SPDX-License-Identifier: Apache-2.0
"""tamo: the TAMOCmnModule library on NumPy arrays.

The device's exact MFCC features (mfcc, FeatureStream, features_from_file),
each frame stage (frame_stages, stages), the transforms (fft), the
fixed-point arithmetic (fixedpoint), the sample-format converters (format),
model files (read_model) and corpora on Dask (corpus).
"""

import sys as _sys

from . import _core, corpus
from ._core import fft, fixedpoint, format, stages
from ._errors import AudioError, GateWarning, ModelError, ModelWarning, ResultError, TruncationWarning
from .audio import features_from_file, load
from .features import FeatureStream, Features, QFormat, frame_stages, frame_times, mfcc, mfcc_batch
from .model import Model, read_model

__version__ = _core.__version__

# The compiled submodules, importable as tamo.fft and so on, each with its
# public names as __all__.
for _name in ("fft", "fixedpoint", "format", "stages"):
    _module = getattr(_core, _name)
    _module.__all__ = sorted(n for n in vars(_module) if not n.startswith("_"))
    _sys.modules[f"{__name__}.{_name}"] = _module
del _name, _module

# tamo.format is left out: `from tamo import *` must not hide the builtin format.
__all__ = [
    "AudioError",
    "FeatureStream",
    "Features",
    "GateWarning",
    "Model",
    "ModelError",
    "ModelWarning",
    "QFormat",
    "ResultError",
    "corpus",
    "fft",
    "fixedpoint",
    "features_from_file",
    "frame_stages",
    "frame_times",
    "load",
    "mfcc",
    "mfcc_batch",
    "read_model",
    "stages",
    "TruncationWarning",
]
