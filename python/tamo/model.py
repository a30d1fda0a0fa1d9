# SPDX-License-Identifier: Apache-2.0
"""Model files through the library's checked decoders."""

from __future__ import annotations

import json
import os
import warnings
from typing import Any, Callable, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _core
from ._errors import ModelError, ModelWarning

__all__ = ["Model", "read_model"]

# tamo-model refuses files larger than this as model images.
_MAX_FILE_SIZE = 64 << 20

Source = Union[bytes, bytearray, memoryview, npt.NDArray[np.uint8], str, "os.PathLike[str]"]

# A keyword model's tables: (dtype, shape from the record). N keywords, U
# users; the pool sizes A..E sum the per-keyword counts; F user flags set.
_Count = Callable[[dict[str, Any]], tuple[int, ...]]


def _n(r: dict[str, Any]) -> int:
    return int(r["configuration"]["keyword_count"]) & 0xFFFF


def _u(r: dict[str, Any]) -> int:
    return int(r["configuration"]["user_count"])


def _pool(name: str) -> _Count:
    return lambda r: (int(r["keyword_model"]["pool_sizes"][name]),)


def _per_keyword(r: dict[str, Any]) -> tuple[int, ...]:
    return (_n(r),)


_POOL_A = np.dtype([("link", "<i2"), ("extra", "<u2"), ("value", "<u2"), ("state", "<u2")])
_KEYWORD_TABLES: dict[str, dict[str, tuple[npt.DTypeLike, _Count]]] = {
    "keyword_physical_state": {
        "items_per_state": ("<u4", lambda r: (int(r["keyword_physical_state"]["state_count"]),)),
    },
    "user_physical_state": {
        "items_per_state": ("<u4", lambda r: (int(r["user_physical_state"]["state_count"]),)),
        "item_words": ("<u4", lambda r: (int(r["user_physical_state"]["item_total"]),)),
        "item_vectors": ("<i2", lambda r: (int(r["user_physical_state"]["item_total"]),
                                           (int(r["user_physical_state"]["vector_length"]) + 3) & ~3)),
    },
    "keyword_model": {
        "lower_bound": ("<u2", _per_keyword),
        "upper_bound": ("<u2", _per_keyword),
        "name_length": ("<u2", _per_keyword),
        "names": ("u1", lambda r: (int(r["keyword_model"]["names_size"]),)),
        "param_a": ("<u2", _per_keyword),
        "keyword_table": ("<u2", lambda r: (_n(r), int(r["configuration"]["keyword_table_length"]))),
        "param_b": ("<u2", _per_keyword),
        "count_a": ("<u2", _per_keyword),
        "count_b": ("<u2", _per_keyword),
        "count_c": ("<u2", _per_keyword),
        "count_d": ("<u2", _per_keyword),
        "count_e": ("<u2", _per_keyword),
        "pool_a": (_POOL_A, _pool("A")),
        "pool_b": ("<i2", _pool("B")),
        "pool_c": ("<u2", _pool("C")),
        "pool_d": ("<u2", _pool("D")),
        "pool_e": ("u1", lambda r: (int(r["keyword_model"]["pool_sizes"]["E"]), 16)),
        "param_c": ("<u2", _per_keyword),
        "state_ref_count": ("<i2", _per_keyword),
        "state_ref": ("<u2", _per_keyword),
        "keyword_entry": ("u1", lambda r: (_n(r), 8)),
        "param_d": ("<u2", _per_keyword),
    },
    "user_model": {
        "user_param": ("<u2", lambda r: (_u(r),)),
        "user_area": ("u1", lambda r: (int(r["user_model"]["user_area_size"]),)),
        "user_flags": ("<u2", lambda r: (_n(r), _u(r))),
        "flag_values_a": ("<u2", lambda r: (int(r["configuration"]["user_flag_count"]),)),
        "extended_flags": ("<u2", lambda r: (_u(r) + 1, _n(r))),
        "flag_values_b": ("<u2", lambda r: (int(r["configuration"]["user_flag_count"]),)),
    },
}


class Model(dict[str, Any]):
    """The fields of `tamo-model inspect --json` (without "file" and
    "file_hex"), in JSON types only, so json.dumps(model) (or to_json())
    works; a keyword's "name" is the tool's printable form, "name_hex" its
    bytes in hex. Beside them:

    names: the keyword names' bytes exactly as stored (without the C
        terminator; None when outside the image).
    tables: {section: {table: ndarray}}, the tables of a keyword model as
        read-only typed views of the image (little-endian, shaped by the
        record's counts; pool_a a structured array). Acoustic-context
        models give their table offsets only.

    Offsets: the header's *_offset fields count from byte 12 (the
    version-5 body, header["offsets_from"]); every other offset, including
    each section's "offset" and its "tables", from byte 0 of the image.
    """

    names: list[Optional[bytes]]
    tables: dict[str, dict[str, npt.NDArray[Any]]]

    def to_json(self, **options: Any) -> str:
        """json.dumps of the record (options as json.dumps takes them)."""
        return json.dumps(self, **options)


def _image_bytes(source: Source) -> bytes:
    if isinstance(source, np.ndarray):
        if source.dtype != np.uint8 or source.ndim != 1:
            raise TypeError(f"source: expected a 1-D uint8 array (the image's bytes), got {source.dtype} "
                            f"shape {source.shape}")
        return source.tobytes()
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source)
    if not isinstance(source, (str, os.PathLike)):
        raise TypeError(f"source: expected the image (bytes, bytearray, memoryview, a uint8 array) or a path, got "
                        f"{type(source).__name__}")
    path = os.fspath(source)
    with open(path, "rb") as f:
        data = f.read(_MAX_FILE_SIZE + 1)
    if len(data) > _MAX_FILE_SIZE:
        raise ModelError(f"{path}: larger than 64 MiB, not a model image", 9, "global header")
    return data


def _tables(data: bytes, record: dict[str, Any]) -> dict[str, dict[str, npt.NDArray[Any]]]:
    out: dict[str, dict[str, npt.NDArray[Any]]] = {}
    for section, layout in _KEYWORD_TABLES.items():
        offsets = record[section]["tables"]
        views: dict[str, npt.NDArray[Any]] = {}
        for name, (dtype, shape_of) in layout.items():
            offset = offsets.get(name)
            shape = shape_of(record)
            dt = np.dtype(dtype)
            count = int(np.prod(shape))
            if offset is None or offset + count * dt.itemsize > len(data):
                continue  # outside the image: the decoders never read it
            views[name] = np.frombuffer(data, dtype=dt, count=count, offset=offset).reshape(shape)
        out[section] = views
    extended = out["user_model"].get("extended_flags")
    values = record["user_model"]["tables"].get("extended_values")
    if extended is not None and values is not None:
        count = int(np.count_nonzero(extended))
        if values + 2 * count <= len(data):
            out["user_model"]["extended_values"] = np.frombuffer(data, "<u2", count, values)
    return out


def read_model(source: Source, *, kind: str = "auto", metainfo_offset: Optional[int] = None) -> Model:
    """read_model(source, *, kind="auto", metainfo_offset=None) -> Model

    Decodes a model image with the checked decoders and returns the fields
    `tamo-model inspect --json` prints (a Model: a dict of JSON types, with
    the keyword names' bytes in .names and a keyword model's tables as typed
    arrays in .tables).

    source: the image (bytes, bytearray, memoryview, a 1-D uint8 array) or a
    path. kind: "auto" (by the magic word), "kw" (keyword model) or "acd"
    (acoustic-context model). metainfo_offset: also decode the metainfo
    section at this byte offset (acoustic-context models only).

    A keyword model's image holds model_size bytes: a shorter one raises
    ModelError, trailing bytes give a ModelWarning (as tamo-model inspect).
    Raises ModelError (a ValueError) with .code (the decoder's result code)
    and .section (the failing section) for an image the decoders refuse;
    for a failed check of the global header, header or configuration the
    message names the field, its value and the limit.
    """
    data = _image_bytes(source)
    if metainfo_offset is not None and (not isinstance(metainfo_offset, int) or metainfo_offset < 0):
        raise ValueError(f"metainfo_offset = {metainfo_offset!r}: expected a non-negative byte offset")
    code, section, message, description, warning = _core._inspect_model(data, kind, metainfo_offset)
    prefix = "" if not isinstance(source, (str, os.PathLike)) else f"{os.fspath(source)}: "
    if code != 0:
        raise ModelError(prefix + message, code, section)
    if warning:
        warnings.warn(prefix + warning, ModelWarning, stacklevel=2)
    record = Model(json.loads(description))
    record.names = [None if k.get("name_hex") is None else bytes.fromhex(k["name_hex"])
                    for k in record.get("keywords", [])]
    if record["kind"] == "keyword model":
        record["header"]["offsets_from"] = 12
        record.tables = _tables(data, record)
    else:
        record.tables = {}
    return record


def __dir__() -> list[str]:
    """The public names only, so completion does not offer the imports."""
    return sorted(__all__)
