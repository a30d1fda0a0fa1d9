# SPDX-License-Identifier: Apache-2.0
"""Features of a corpus, one output file per input, on a Dask cluster or a
local process pool.

    summary = tamo.corpus.extract(paths, "features/", client=client)

gives the files `tamo-features -d features/ PATHS...` writes (NumPy .npy,
named after each input, directories walked as with -r), each written
atomically, and a Summary: files, hours of audio, vectors, the failures
named. To run on a real cluster, start a scheduler and workers on the
machines (each with the package installed):

    dask-scheduler                          # prints tcp://HOST:8786
    dask-worker tcp://HOST:8786 --nthreads 1 --nworkers 4

and pass distributed.Client("tcp://HOST:8786"). Inputs and out_dir must be
paths every worker can reach (a shared file system).
"""

import dataclasses
import os
import pathlib
import secrets
import warnings

import numpy as np

from ._errors import AudioError, TruncationWarning
from .audio import _read

# Extensions of the audio files a directory walk takes (libsndfile's).
_AUDIO_EXTENSIONS = {
    ".aif", ".aifc", ".aiff", ".au", ".avr", ".caf", ".flac", ".htk", ".iff", ".mat", ".mp3", ".mpc",
    ".oga", ".ogg", ".opus", ".paf", ".pvf", ".raw", ".rf64", ".sd2", ".sds", ".sf", ".snd", ".voc",
    ".w64", ".wav", ".wave", ".wve", ".xi",
}


@dataclasses.dataclass
class Result:
    """One input: its output, audio seconds and vectors, or what went wrong."""

    input: str
    output: str
    seconds: float = 0.0
    vectors: int = 0
    warning: str = ""
    error: str = ""


@dataclasses.dataclass
class Summary:
    """What extract did: results in input order and the totals."""

    results: list

    @property
    def files(self):
        return len(self.results)

    @property
    def failures(self):
        """(input, message) of every input that gave no output."""
        return [(r.input, r.error) for r in self.results if r.error]

    @property
    def truncated(self):
        return [(r.input, r.warning) for r in self.results if r.warning]

    @property
    def audio_hours(self):
        return sum(r.seconds for r in self.results) / 3600

    @property
    def vectors(self):
        return sum(r.vectors for r in self.results)

    def __str__(self):
        lines = [f"{self.files} files ({len(self.failures)} failed, {len(self.truncated)} truncated), "
                 f"{self.audio_hours:.4f} h of audio, {self.vectors} vectors"]
        lines += [f"failed: {message}" for _, message in self.failures]
        return "\n".join(lines)


def _inputs(paths):
    """(path, relative name) of every input: files as given, named by their
    base name; directories walked for audio files, named below them."""
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    found = []
    for p in map(pathlib.Path, paths):
        if p.is_dir():
            for f in sorted(p.rglob("*")):
                if f.is_file() and f.suffix.lower() in _AUDIO_EXTENSIONS:
                    found.append((str(f), f.relative_to(p)))
        else:
            found.append((str(p), pathlib.Path(p.name)))
    return found


def _write_atomically(path, array):
    """np.save into a fresh temporary beside PATH, then renamed over it."""
    path = pathlib.Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    temporary = path.parent / f".{path.name}.{secrets.token_hex(6)}.tmp"
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644)
    try:
        with os.fdopen(fd, "wb") as f:
            np.save(f, array)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
    except BaseException:
        temporary.unlink(missing_ok=True)
        raise


def _extract_one(path, output, options):
    """The task each worker runs; never raises for a bad input."""
    result = Result(path, output)
    try:
        if os.path.exists(output) and os.path.samefile(path, output):
            raise AudioError(f"{path}: the output would overwrite the input", path)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", TruncationWarning)
            features, info = _read(path, options["channel"], True, options["deltas"], options["threshold"],
                                   options["raw"], options["strict"])
        result.warning = "; ".join(str(w.message) for w in caught if issubclass(w.category, TruncationWarning))
        _write_atomically(output, features)
        result.seconds = info["samples"] / 16000
        result.vectors = int(features.shape[0])
    except (OSError, ValueError) as e:
        result.error = str(e)
    return result


def extract(paths, out_dir, client=None, format="npy", *, deltas=True, threshold=0, raw=False, channel=0,
            strict=False, workers=None, mp_context=None, timeout=None):
    """extract(paths, out_dir, client=None, format="npy", *, deltas=True, threshold=0, raw=False,
    channel=0, strict=False, workers=None, mp_context=None, timeout=None) -> Summary

    Writes the features of each input (a file, or a directory walked for
    audio files) to out_dir, named as `tamo-features -d out_dir` names them
    (out_dir/<name below the directory or the file's name>.npy), through
    features_from_file with the given options. With a Dask distributed
    client the files are mapped over its workers; otherwise over a local
    process pool of `workers` processes (default: all cores), started the
    platform's default way or by the multiprocessing start method named by
    mp_context ("spawn" and "forkserver" re-import the caller's main module:
    guard it with `if __name__ == "__main__":`). Outputs are
    written atomically; inputs whose output names collide fail, each named.
    timeout (seconds) bounds the whole run: past it, TimeoutError.
    Returns a Summary (files, audio_hours, vectors, failures, truncated).
    """
    if format != "npy":
        raise ValueError(f"format = {format!r}: the package writes npy; tamo-features writes csv, htk, kaldi")
    out_dir = pathlib.Path(out_dir)
    options = dict(deltas=bool(deltas), threshold=int(threshold), raw=bool(raw), channel=int(channel),
                   strict=bool(strict))
    jobs, results = [], {}
    inputs = _inputs(paths)
    outputs = [str(out_dir / rel.with_suffix(".npy")) for _, rel in inputs]
    seen = {}
    for i, o in enumerate(outputs):
        seen.setdefault(os.path.normpath(o), []).append(i)
    for i, ((path, _), output) in enumerate(zip(inputs, outputs)):
        others = [inputs[j][0] for j in seen[os.path.normpath(output)] if j != i]
        if others:
            results[i] = Result(path, output, error=f"{path}: its output {output} would also be written for "
                                                   f"{', '.join(others)}")
        else:
            jobs.append(i)
    if jobs:
        args = [(inputs[i][0], outputs[i], options) for i in jobs]
        if client is not None:
            import distributed

            futures = client.map(_extract_one, *zip(*args), pure=False)
            try:
                distributed.wait(futures, timeout=timeout)
            except distributed.TimeoutError as e:
                client.cancel(futures)
                raise TimeoutError(f"corpus.extract: not done after {timeout} s") from e
            done = client.gather(futures)
        else:
            import concurrent.futures
            import multiprocessing

            count = workers or os.cpu_count() or 1
            with concurrent.futures.ProcessPoolExecutor(
                    max_workers=min(count, len(args)), mp_context=multiprocessing.get_context(mp_context)) as pool:
                done = list(pool.map(_extract_one, *zip(*args), timeout=timeout,
                                     chunksize=max(1, len(args) // (8 * count))))
        results.update(zip(jobs, done))
    return Summary([results[i] for i in range(len(inputs))])
