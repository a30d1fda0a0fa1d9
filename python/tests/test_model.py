# SPDX-License-Identifier: Apache-2.0
"""tamo.read_model against `tamo-model inspect --json`, and ModelError."""

import json
import subprocess

import pytest

import tamo


@pytest.fixture(scope="module")
def examples(model_exe, tmp_path_factory):
    d = tmp_path_factory.mktemp("models")
    paths = {}
    for kind in ("kw", "acd"):
        paths[kind] = d / f"{kind}.bin"
        subprocess.run([model_exe, "example", "-o", str(paths[kind]), "--kind", kind], check=True,
                       capture_output=True)
    return paths


def inspect_json(model_exe, path, *extra):
    out = subprocess.run([model_exe, "inspect", "--json", str(path), *extra], check=True, capture_output=True)
    doc = json.loads(out.stdout)
    del doc["file"], doc["file_hex"]
    return doc


def test_fields_equal_the_tool_and_names_are_the_stored_bytes(model_exe, examples):
    path = examples["kw"]
    record = tamo.read_model(path)
    expected = inspect_json(model_exe, path)
    names = [k.pop("name") for k in record["keywords"]]
    tool_names = [k.pop("name") for k in expected["keywords"]]
    assert record == expected
    assert len(names) == len(tool_names) >= 2
    assert names == [bytes.fromhex(k["name_hex"]) for k in expected["keywords"]]
    image = path.read_bytes()
    assert all(isinstance(n, bytes) and n + b"\0" in image for n in names)
    assert any(not n.isascii() or not n.decode().isprintable() for n in names)  # the example has control bytes
    assert tamo.read_model(image)["keywords"][0]["name"] == names[0]


def test_acoustic_context_model_equals_the_tool(model_exe, examples):
    path = examples["acd"]
    assert tamo.read_model(path) == inspect_json(model_exe, path)
    assert tamo.read_model(path.read_bytes(), kind="acd") == inspect_json(model_exe, path, "--kind", "acd")


def test_truncated_and_corrupt_images_raise_model_error(examples):
    image = examples["kw"].read_bytes()
    cases = [
        (image[: len(image) // 2], 9),  # truncated inside a section
        (image[:8], 9),  # shorter than the global header
        (image[:8] + b"\x07\x00\x00\x00" + image[12:], 1),  # version 7
        (image[:4] + b"\xff\xff\xff\xff" + image[8:], 9),  # model_size too large
    ]
    for data, code in cases:
        with pytest.raises(tamo.ModelError) as e:
            tamo.read_model(data)
        assert e.value.code == code, str(e.value)
        assert e.value.section and e.value.section in str(e.value)
    with pytest.raises(tamo.ModelError) as e:
        tamo.read_model(b"\0" * 64)
    assert e.value.code == 9 and "not a recognised model" in str(e.value)
    with pytest.raises(FileNotFoundError):
        tamo.read_model(examples["kw"].parent / "missing.bin")
