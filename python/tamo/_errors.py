# SPDX-License-Identifier: Apache-2.0
"""Exceptions and warnings of the package."""

__all__ = ["AudioError", "GateWarning", "ModelError", "ModelWarning", "ResultError", "TruncationWarning"]


class ResultError(ValueError):
    """A library function returned a result code other than 0 (success).

    code: the result code, e.g. 2 (unusable arguments) or 3 (unsupported
    sample format) for the format converters.
    """

    def __init__(self, message: str, code: int) -> None:
        super().__init__(message)
        self.code = code


class ModelError(ValueError):
    """A model image the checked decoders refuse.

    code: the decoder's result code (1 keyword-model version other than 5,
    2 acoustic-context version other than 2, 9 malformed).
    section: the section being decoded when the decoder stopped, as
    `tamo-model inspect` names it (e.g. "configuration", "keyword model").
    """

    def __init__(self, message: str, code: int, section: str) -> None:
        super().__init__(message)
        self.code = code
        self.section = section


class AudioError(OSError):
    """An audio file the reader cannot use (missing, unreadable, not audio,
    empty, or truncated with strict=True); the message names the file as
    tamo-features does. filename: the path."""

    def __init__(self, message: str, filename: str) -> None:
        super().__init__(message)
        self.filename = filename

    def __str__(self) -> str:
        return str(self.args[0])


class TruncationWarning(UserWarning):
    """The file holds less audio than its header announces, or its decoder
    stopped part-way; the samples (or features) of what was read are returned."""


class GateWarning(UserWarning):
    """The onset gate never opened: no block reached the threshold, so there
    are no features. The message gives the highest block level seen."""


class ModelWarning(UserWarning):
    """A model image the decoders take with something to say: bytes past
    its model_size, which are not part of the model."""


def __dir__() -> list[str]:
    """The public names only, so completion does not offer the imports."""
    return sorted(__all__)
