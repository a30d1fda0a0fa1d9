# SPDX-License-Identifier: Apache-2.0
"""Model files through the library's checked decoders."""

from __future__ import annotations

import json
import os
from typing import Any, Optional, Union

from . import _core
from ._errors import ModelError

# tamo-model refuses files larger than this as model images.
_MAX_FILE_SIZE = 64 << 20


def _image_bytes(source: Union[bytes, bytearray, memoryview, str, os.PathLike[str]]) -> bytes:
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source)
    path = os.fspath(source)
    with open(path, "rb") as f:
        data = f.read(_MAX_FILE_SIZE + 1)
    if len(data) > _MAX_FILE_SIZE:
        raise ModelError(f"{path}: larger than 64 MiB, not a model image", 9, "global header")
    return data


def read_model(source: Union[bytes, bytearray, memoryview, str, os.PathLike[str]], *, kind: str = "auto",
               metainfo_offset: Optional[int] = None) -> dict[str, Any]:
    """read_model(bytes_or_path, *, kind="auto", metainfo_offset=None) -> dict

    Decodes a model image with the checked decoders and returns the fields
    `tamo-model inspect --json` prints (without its "file" and "file_hex" entries): kind,
    size, one dict per section with its offset and fields, the byte offsets
    of the tables ("tables"), and for a keyword model the list "keywords"
    whose "name" is the name's bytes exactly as stored, without the C
    terminator (bytes; None when outside the image; "name_hex" as the tool
    gives it).

    source: bytes-like (the image) or a path. kind: "auto" (by the magic
    word), "kw" (keyword model) or "acd" (acoustic-context model).
    metainfo_offset: also decode the metainfo section at this byte offset
    (acoustic-context models).

    Raises ModelError (a ValueError) with .code (the decoder's result code)
    and .section (the failing section) for an image the decoders refuse.
    """
    data = _image_bytes(source)
    if metainfo_offset is not None and (not isinstance(metainfo_offset, int) or metainfo_offset < 0):
        raise ValueError("metainfo_offset: expected a non-negative byte offset")
    code, section, message, description = _core._inspect_model(data, kind, metainfo_offset)
    if code != 0:
        prefix = "" if isinstance(source, (bytes, bytearray, memoryview)) else f"{os.fspath(source)}: "
        raise ModelError(prefix + message, code, section)
    record: dict[str, Any] = json.loads(description)
    # The tool gives a name's printable form and its bytes in hex; here the
    # name is the bytes themselves.
    for keyword in record.get("keywords", []):
        exact = keyword.get("name_hex")
        keyword["name"] = None if exact is None else bytes.fromhex(exact)
    return record
