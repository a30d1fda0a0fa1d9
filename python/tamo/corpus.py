# SPDX-License-Identifier: Apache-2.0
"""Features of a corpus, one output file per input, on a Dask cluster or a
local process pool.

    summary = tamo.corpus.extract(paths, "features/", client=client)

gives the files `tamo-features -d features/ PATHS...` writes (NumPy .npy,
named after each input, directories walked as with -r), each written
atomically, and a Summary: files, hours of audio, vectors, the failures
named. Paths are made absolute here, before any task leaves, so relative
names mean the same on every worker. To run on a real cluster, start a
scheduler and workers on the machines (each with the package installed):

    dask scheduler                          # prints tcp://HOST:8786
    dask worker tcp://HOST:8786 --nthreads 1 --nworkers 4

and pass distributed.Client("tcp://HOST:8786"). Inputs and out_dir must be
paths every worker can reach (a shared file system).
"""

import dataclasses
import os
import pathlib
import re
import secrets
import time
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
    """One input: its output, audio seconds and vectors, or what went wrong;
    skipped when resume found its output already written."""

    input: str
    output: str
    seconds: float = 0.0
    vectors: int = 0
    warning: str = ""
    error: str = ""
    skipped: bool = False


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
    def skipped(self):
        """Inputs whose output an earlier run had written (resume=True)."""
        return [r.input for r in self.results if r.skipped]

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
    """(path, relative name, problem) of every input, paths absolute: files as
    given, named by their base name; directories walked for audio files,
    named below them. A link that leads nowhere is kept with its problem,
    to be reported, not dropped."""
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    found = []
    for p in (pathlib.Path(os.path.abspath(p)) for p in paths):
        if p.is_dir():
            for f in sorted(p.rglob("*")):
                if f.suffix.lower() not in _AUDIO_EXTENSIONS:
                    continue
                if f.is_symlink() and not f.exists():
                    found.append((str(f), f.relative_to(p), f"{f}: dangling symbolic link"))
                elif f.is_file():
                    found.append((str(f), f.relative_to(p), ""))
        else:
            found.append((str(p), pathlib.Path(p.name), ""))
    return found


# The temporaries _write_atomically names: "." NAME "." 12 hex digits ".tmp".
_TEMPORARY = re.compile(r"^\.(?P<name>.+)\.[0-9a-f]{12}\.tmp$")


def _remove_stale_temporaries(outputs):
    """Removes the temporaries a killed run left for OUTPUTS; returns how many."""
    by_dir = {}
    for o in outputs:
        by_dir.setdefault(os.path.dirname(o), set()).add(os.path.basename(o))
    removed = 0
    for d, names in by_dir.items():
        try:
            entries = os.listdir(d)
        except OSError:
            continue
        for e in entries:
            m = _TEMPORARY.match(e)
            path = os.path.join(d, e)
            if m and m.group("name") in names and os.path.isfile(path) and not os.path.islink(path):
                try:
                    os.unlink(path)
                    removed += 1
                except FileNotFoundError:
                    pass
    return removed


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
        # The new name reaches the disk with its folder.
        folder = os.open(path.parent, os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fsync(folder)
        finally:
            os.close(folder)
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


def _run_local(args, workers, mp_context, timeout, retries):
    """ARGS through a process pool; a worker that dies (killed, out of
    memory) breaks the pool: what was not finished runs again in a new one,
    up to RETRIES times, then fails naming the cause."""
    import concurrent.futures
    import multiprocessing
    from concurrent.futures.process import BrokenProcessPool

    count = workers or _usable_cpus()
    deadline = None if timeout is None else time.monotonic() + timeout
    done, pending, rounds = {}, list(range(len(args))), 0
    while pending:
        pool = concurrent.futures.ProcessPoolExecutor(max_workers=min(count, len(pending)),
                                                      mp_context=multiprocessing.get_context(mp_context))
        try:
            futures = {pool.submit(_extract_one, *args[i]): i for i in pending}
            left = None if deadline is None else max(0.0, deadline - time.monotonic())
            for f in concurrent.futures.as_completed(futures, timeout=left):
                try:
                    done[futures[f]] = f.result()
                except BrokenProcessPool:
                    pass  # its worker, or another, died: run again below
        except concurrent.futures.TimeoutError as e:
            for process in list(getattr(pool, "_processes", {}).values()):
                process.kill()
            pool.shutdown(wait=False, cancel_futures=True)
            raise TimeoutError(f"corpus.extract: not done after {timeout} s ({len(done)} of {len(args)} "
                               f"inputs done; run again with resume=True to skip the outputs written)") from e
        pool.shutdown(wait=True)
        pending = [i for i in pending if i not in done]
        if pending and rounds == retries:
            for i in pending:
                path, output, _ = args[i]
                done[i] = Result(path, output, error=f"{path}: the worker processing it died "
                                                     f"{retries + 1} times")
            pending = []
        rounds += 1
    return [done[i] for i in range(len(args))]


def _usable_cpus():
    """The CPUs this process may use (its affinity mask), as the tool counts them."""
    try:
        return len(os.sched_getaffinity(0)) or 1
    except AttributeError:
        return os.cpu_count() or 1


def extract(paths, out_dir, client=None, format="npy", *, deltas=True, threshold=0, raw=False, channel=0,
            strict=False, workers=None, mp_context=None, timeout=None, resume=False, retries=2):
    """extract(paths, out_dir, client=None, format="npy", *, deltas=True, threshold=0, raw=False,
    channel=0, strict=False, workers=None, mp_context=None, timeout=None, resume=False, retries=2) -> Summary

    Writes the features of each input (a file, or a directory walked for
    audio files) to out_dir, named as `tamo-features -d out_dir` names them
    (out_dir/<name below the directory or the file's name>.npy), through
    features_from_file with the given options. Relative paths are made
    absolute first, from this process's working directory. With a Dask
    distributed client the files are mapped over its workers (a task whose
    worker dies is run again, up to `retries` times); otherwise over a local
    process pool of `workers` processes (default: the CPUs this process may
    use), started the platform's default way or by the multiprocessing start
    method named by mp_context ("spawn" and "forkserver" re-import the
    caller's main module: guard it with `if __name__ == "__main__":`); a
    worker that dies breaks the pool, and what was not done runs again in a
    new one, up to `retries` times. Outputs are written atomically; inputs
    whose output names collide fail, each named, and so do links that lead
    nowhere. resume=True skips inputs whose output exists (an output exists
    only once complete) and removes the temporaries a killed run left.
    timeout (seconds) bounds the whole run: past it, TimeoutError (run again
    with resume=True to keep what was done).
    Returns a Summary (files, audio_hours, vectors, failures, truncated, skipped).
    """
    if format != "npy":
        raise ValueError(f"format = {format!r}: the package writes npy; tamo-features writes csv, htk, kaldi")
    out_dir = pathlib.Path(os.path.abspath(out_dir))
    options = dict(deltas=bool(deltas), threshold=int(threshold), raw=bool(raw), channel=int(channel),
                   strict=bool(strict))
    jobs, results = [], {}
    inputs = _inputs(paths)
    outputs = [str(out_dir / rel.with_suffix(".npy")) for _, rel, _ in inputs]
    if resume:
        _remove_stale_temporaries(outputs)
    seen = {}
    for i, o in enumerate(outputs):
        seen.setdefault(os.path.normpath(o), []).append(i)
    for i, ((path, _, problem), output) in enumerate(zip(inputs, outputs)):
        others = [inputs[j][0] for j in seen[os.path.normpath(output)] if j != i]
        if problem:
            results[i] = Result(path, output, error=problem)
        elif others:
            results[i] = Result(path, output, error=f"{path}: its output {output} would also be written for "
                                                   f"{', '.join(others)}")
        elif resume and os.path.exists(output):
            results[i] = Result(path, output, skipped=True)
        else:
            jobs.append(i)
    if jobs:
        args = [(inputs[i][0], outputs[i], options) for i in jobs]
        if client is not None:
            import distributed

            futures = client.map(_extract_one, *zip(*args), pure=False, retries=retries)
            try:
                distributed.wait(futures, timeout=timeout)
            except distributed.TimeoutError as e:
                client.cancel(futures)
                raise TimeoutError(f"corpus.extract: not done after {timeout} s (run again with resume=True "
                                   f"to skip the outputs written)") from e
            done = []
            for f, (path, output, _) in zip(futures, args):
                try:
                    done.append(f.result())
                except Exception as e:  # the task itself failed, e.g. its worker died too often
                    done.append(Result(path, output, error=f"{path}: the task failed: {e!r}"))
        else:
            done = _run_local(args, workers, mp_context, timeout, retries)
        results.update(zip(jobs, done))
    return Summary([results[i] for i in range(len(inputs))])
