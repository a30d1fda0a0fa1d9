# SPDX-License-Identifier: Apache-2.0
"""tamo.read_model against `tamo-model inspect --json`, and ModelError."""

import json
import struct
import subprocess

import numpy as np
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


def test_fields_equal_the_tool_in_json_types_and_names_are_the_stored_bytes(model_exe, examples):
    path = examples["kw"]
    record = tamo.read_model(path)
    expected = inspect_json(model_exe, path)
    assert record.pop("header")["offsets_from"] == 12 and expected.pop("header")
    assert record == expected
    assert json.loads(record.to_json()) == json.loads(json.dumps(record)) == expected  # JSON types only
    names = record.names
    assert len(names) >= 2
    assert names == [bytes.fromhex(k["name_hex"]) for k in expected["keywords"]]
    image = path.read_bytes()
    assert all(isinstance(n, bytes) and n + b"\0" in image for n in names)
    assert any(not n.isascii() or not n.decode().isprintable() for n in names)  # the example has control bytes
    assert tamo.read_model(image).names == names
    assert tamo.read_model(np.frombuffer(image, np.uint8)) == tamo.read_model(image)  # a NumPy buffer


def u16_at(image, offset, count):
    return list(struct.unpack_from(f"<{count}H", image, offset))


def test_tables_are_typed_views_of_the_image(examples):
    image = examples["kw"].read_bytes()
    m = tamo.read_model(image)
    km, offsets = m.tables["keyword_model"], m["keyword_model"]["tables"]
    n = m["configuration"]["keyword_count"]
    # Each table against the bytes at its offset, read with struct.
    assert km["name_length"].tolist() == u16_at(image, offsets["name_length"], n)
    assert km["keyword_table"].shape == (n, 100)
    assert km["keyword_table"].ravel().tolist() == u16_at(image, offsets["keyword_table"], n * 100)
    assert bytes(km["names"]) == image[offsets["names"]:offsets["names"] + m["keyword_model"]["names_size"]]
    assert km["pool_a"].dtype.names == ("link", "extra", "value", "state")
    assert km["pool_a"].shape == (m["keyword_model"]["pool_sizes"]["A"],)
    assert km["pool_a"]["state"].tolist() == u16_at(image, offsets["pool_a"] + 6, 12)[::4]
    # Pool sizes are the sums of the per-keyword counts.
    assert km["count_b"].sum() == km["pool_b"].size
    ups = m.tables["user_physical_state"]
    assert ups["item_vectors"].shape == (m["user_physical_state"]["item_total"], 8)  # 5 rounded up to 8
    assert ups["items_per_state"].sum() == m["user_physical_state"]["item_total"]
    um = m.tables["user_model"]
    assert um["extended_values"].size == np.count_nonzero(um["extended_flags"])
    assert not km["names"].flags.writeable
    assert tamo.read_model(examples["acd"]).tables == {}


def test_image_size_is_checked_against_model_size(model_exe, examples, tmp_path):
    image = examples["kw"].read_bytes()
    with pytest.raises(tamo.ModelError, match="model_size = 922, but the file has 921 bytes: 1 missing"):
        tamo.read_model(image[:-1])
    with pytest.warns(tamo.ModelWarning, match="3 bytes after model_size = 922 are not part of the model"):
        assert tamo.read_model(image + b"abc")["size"] == 925
    # The same rule in tamo-model.
    short, long = tmp_path / "short.bin", tmp_path / "long.bin"
    short.write_bytes(image[:-1])
    long.write_bytes(image + b"abc")
    r = subprocess.run([model_exe, "inspect", str(short)], capture_output=True, text=True)
    assert r.returncode != 0 and "1 missing at its end" in r.stderr
    r = subprocess.run([model_exe, "inspect", str(long)], capture_output=True, text=True)
    assert r.returncode == 0 and "warning: 3 bytes after model_size = 922" in r.stderr


def poke(image, offset, fmt, value):
    b = bytearray(image)
    struct.pack_into(fmt, b, offset, value)
    return bytes(b)


def test_refused_checks_name_the_field_its_value_and_the_limit(model_exe, examples, tmp_path):
    image = examples["kw"].read_bytes()
    c = 12 + struct.unpack_from("<I", image, 16)[0]  # the configuration section
    cases = [  # (planted fault, text of the message)
        (poke(image, 0, "<I", 0x12345678), "global header: magic = 0x12345678, expected 0x54783601"),
        (poke(image, 4, "<I", 1000001), "model_size = 1000001, at most 1000000"),
        (poke(image, 12, "<I", 0x20000), "header: header_word = 0x20000, expected below 0x20000"),
        (poke(image, 12, "<I", 0x10002), "its low 16 bits must be 0 or end in 1"),
        (poke(image, 16, "<I", 70), "configuration_offset = 70 is past keyword_physical_state_offset = 68"),
        (poke(image, c, "<h", 0), "configuration: keyword_count = 0, expected at least 1"),
        (poke(image, c + 4, "<h", 99), "keyword_table_length = 99, expected 100"),
        (poke(image, c + 6, "<h", 7), "fixed_value = 7, expected 100"),
        (poke(image, c + 12, "<i", -2), "param_1 = -2, expected at least 0"),
        (poke(image, c + 24, "<h", -1), "param_4 = -1, expected at least 0"),
        (poke(image, c + 26, "<H", 4), "range_low = 4, expected at most range_high = 3"),
        (poke(image, c + 28, "<H", 4), "range_high = 4, expected at most 3"),
    ]
    for data, text in cases:
        with pytest.raises(tamo.ModelError) as e:
            tamo.read_model(data, kind="kw")  # by the magic word, a bad one is no keyword model
        assert text in str(e.value), (text, str(e.value))
        path = tmp_path / "bad.bin"
        path.write_bytes(data)
        r = subprocess.run([model_exe, "inspect", "--kind", "kw", str(path)], capture_output=True, text=True)
        assert r.returncode != 0 and text in r.stderr


def test_hints_are_in_python_terms_and_metainfo_needs_an_acd_model(examples):
    with pytest.raises(tamo.ModelError, match='pass kind="acd"'):
        tamo.read_model(b"\0" * 64)
    with pytest.raises(ValueError, match="metainfo_offset: applies to acoustic-context models only"):
        tamo.read_model(examples["kw"], metainfo_offset=100)
    with pytest.raises(TypeError, match="1-D uint8 array"):
        tamo.read_model(np.zeros(10, np.int16))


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
