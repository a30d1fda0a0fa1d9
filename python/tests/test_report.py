# SPDX-License-Identifier: Apache-2.0
"""The report of what the arithmetic did: counted without changing a
word, against an independent count from each frame's stage outputs, the
same in tamo-features --report."""

import ctypes
import json
import subprocess

import numpy as np
import pytest
import soundfile

import tamo
from conftest import SOURCE_DIR, speech_like

INT32_MAX = 2**31 - 1


def fits16(v):
    return (v >= -32768) & (v <= 32767)


def independent_report(clib, x, threshold=0):
    """The report's counts from frame_stages of every frame the delta-delta
    stream computes, in plain integer arithmetic."""
    dct_rows = np.ctypeslib.as_array((ctypes.c_int16 * 264).in_dll(clib, "aDctTableL16Q15")).reshape(12, 22)
    lifter = np.ctypeslib.as_array((ctypes.c_int16 * 12).in_dll(clib, "aCepsWindowL16Q11")).astype(np.int64)
    padded = np.concatenate([x, np.zeros(-x.size % 160, np.int16)])
    blocks = padded.reshape(-1, 160)
    peaks = np.abs(blocks.astype(np.int32)).max(axis=1)
    onset = tamo.mfcc(x, threshold=threshold, info=True).onset_block
    onset = len(blocks) if onset is None else onset
    frames = max(0, len(blocks) - onset - 2)
    r = dict(blocks=len(blocks), gated_blocks=onset, frames=frames, vectors=max(0, frames - 4), peak=int(peaks.max()),
             histogram=np.bincount([int(p).bit_length() for p in peaks], minlength=17).tolist(),
             power=0, magnitudes=0, bands=0, dct=0, lifter=0, c0=0)
    cepstra = []
    for n in range(frames):
        d = tamo.frame_stages(padded[(onset + n) * 160:(onset + n) * 160 + 480])
        parts = d["spectrum"][:256].astype(np.int64) >> 8
        r["power"] += int(np.sum((parts ** 2).sum(axis=1) > INT32_MAX))
        r["magnitudes"] += int(np.sum(tamo.fixedpoint.sqrt_compute(d["power"][1:], 41, 36) > 32767))
        r["bands"] += int(np.sum(d["bands"] == INT32_MAX))
        logs = d["log_bands"].astype(np.int64)
        for row, lift in zip(dct_rows.astype(np.int64), lifter):
            acc, saturated = 0, False
            for term in (row * logs) >> 18:
                saturated |= not fits16(term) or not fits16(acc + np.clip(term, -32768, 32767))
                acc = int(np.clip(acc + np.clip(term, -32768, 32767), -32768, 32767))
            r["dct"] += saturated
            r["lifter"] += not fits16((acc * lift) >> 11)
        c0_sum = int(np.clip(logs >> 5, -32768, 32767).sum())
        r["c0"] += not fits16(c0_sum) or not fits16(((c0_sum + 32768) % 65536 - 32768) * 9880 >> 13)
        cepstra.append(d["cepstra"].astype(np.int64))
    # The differences of the vectors returned: 32-bit sums of frames f - 2 .. f + 2
    # (the two before the first frame equal to it), first over c, then over the
    # stored first differences, which wrap at 16 bits and truncate by 10.
    def sums(v, f):
        at = lambda i: v[max(i, 0)]
        return at(f + 1) - at(f - 1) + 2 * (at(f + 2) - at(f - 2))

    def wrap(s):
        return (s + 32768) % 65536 - 32768

    deltas = [np.trunc(wrap(sums(cepstra, f)) / 10).astype(np.int64) for f in range(frames - 2)]
    r["deltas"] = sum((~fits16(sums(cepstra, f))).astype(int) for f in range(r["vectors"]))
    r["delta_deltas"] = sum((~fits16(sums(deltas, f))).astype(int) for f in range(r["vectors"]))
    return r


def loud(seconds, gain):
    return np.clip(speech_like(seconds) * 32767 * gain, -32768, 32767).astype(np.int16)


def clipped():
    """Silence, a full-scale 1 kHz tone (its bin's power saturates), then the
    bundled speech 18 dB too loud, clipped."""
    tone = (32767 * np.sin(2 * np.pi * 1000 * np.arange(4000) / 16000)).astype(np.int16)
    speech = soundfile.read(SOURCE_DIR / "data" / "speech16k.wav", dtype="int16")[0][:24000]
    return np.concatenate([np.zeros(1600, np.int16), tone, np.clip(speech.astype(np.int32) * 8, -32768, 32767)
                           .astype(np.int16)])


# (signal, threshold): a tone and clipped speech (the power, magnitudes and
# differences saturate or wrap), speech, a quiet start held back by the gate.
CASES = {
    "clipped": (clipped(), 0),
    "speech": (loud(1.0, 1), 0),
    "gated": (np.concatenate([np.zeros(3000, np.int16), loud(1.0, 1) // 64]), 200),
}


@pytest.mark.parametrize("name", CASES)
def test_report_equals_an_independent_count_from_the_stage_outputs(clib, name):
    x, threshold = CASES[name]
    f = tamo.mfcc(x, threshold=threshold, report=True)
    r, expected = f.report, independent_report(clib, x, threshold)
    for key in ("blocks", "gated_blocks", "frames", "vectors"):
        assert r[key] == expected[key], key
    assert r["signal"]["peak"] == expected["peak"]
    assert [b["blocks"] for b in r["signal"]["peak_histogram"]] == expected["histogram"]
    for stage in ("power", "magnitudes", "bands", "dct", "lifter", "c0"):
        assert r["saturated"][stage] == expected[stage], stage
    names = [f"c{k}" for k in range(1, 13)] + ["c0"]
    assert [r["wrapped"]["deltas_by_coefficient"][n] for n in names] == list(expected["deltas"])
    assert [r["wrapped"]["delta_deltas_by_coefficient"][n] for n in names] == list(expected["delta_deltas"])
    assert r["wrapped"]["deltas"] == sum(expected["deltas"])
    if name == "clipped":  # the case exercises the counts
        assert r["saturated"]["power"] > 0 and r["saturated"]["magnitudes"] > 0 and r["wrapped"]["deltas"] > 0
    if name == "gated":
        assert r["gated_blocks"] > 15 and r["signal"]["peak_histogram"][0]["blocks"] >= 18


@pytest.mark.parametrize("name", CASES)
@pytest.mark.parametrize("deltas", [True, False])
def test_the_features_are_the_same_words_with_the_report(name, deltas):
    x, threshold = CASES[name]
    with_report = tamo.mfcc(x, deltas=deltas, threshold=threshold, raw=True, report=True)
    assert np.array_equal(with_report.values, tamo.mfcc(x, deltas=deltas, threshold=threshold, raw=True))
    assert with_report.report["vectors"] == len(with_report)
    if not deltas:
        assert with_report.report["wrapped"]["deltas"] == 0


def test_the_bundled_speech_wraps_48_delta_sums_mostly_c0():
    r = tamo.mfcc(tamo.load(SOURCE_DIR / "data" / "speech16k.wav"), report=True).report
    assert r["wrapped"]["deltas"] == 48 and r["wrapped"]["deltas_by_coefficient"]["c0"] == 34


def test_tamo_features_report_equals_the_python_report(features_exe, tmp_path):
    inputs = []
    for name, (x, _) in CASES.items():
        path = tmp_path / f"{name}.wav"
        soundfile.write(path, x, 16000, subtype="PCM_16")
        inputs.append((path, x))
    report = tmp_path / "report.json"
    out = subprocess.run([features_exe, "-q", "-j", "2", "-d", str(tmp_path / "out"), "--threshold", "200",
                          "--report", str(report), *[str(p) for p, _ in inputs]], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    doc = json.loads(report.read_text())
    assert [f["input"] for f in doc["files"]] == [str(p) for p, _ in inputs]
    for entry, (path, x) in zip(doc["files"], inputs):
        python = tamo.mfcc(x, threshold=200, report=True).report
        assert {k: v for k, v in entry.items() if k not in ("input", "input_hex")} == python
        assert tamo.features_from_file(path, threshold=200, report=True).report == python
        # The tool's features are those of the stream without the report.
        written = np.loadtxt(tmp_path / "out" / (path.stem + ".csv"), delimiter=",", skiprows=1, ndmin=2)
        assert np.array_equal(written[:, 1:].astype(np.float32), tamo.mfcc(x, threshold=200))
    total = doc["total"]
    assert total["vectors"] == sum(f["vectors"] for f in doc["files"])
    assert total["signal"]["peak"] == max(f["signal"]["peak"] for f in doc["files"])
    refused = subprocess.run([features_exe, "-q", str(inputs[0][0]), "--report", str(inputs[0][0])],
                             capture_output=True, text=True)
    assert refused.returncode == 2 and "would overwrite the input" in refused.stderr
