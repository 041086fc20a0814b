"""Script values crossing to native records: dictionaries, texts and id
lists."""

import pytest


def test_dictionary_conversion(probe):
    maps = probe.Probe_ParseMap({"Rating": 3, "FileType": b"JPG", "Temperature": 5.5, "Name": "x", "Flag": True,
                                 7: 9, b"Raw": 2, "Big": 2 ** 32 + 5, "List": [1], 8: True, 9: "y", None: 1,
                                 "Cut": "a\0b"})
    assert maps == {
        "string": {"FileType": b"JPG"},
        "wstring": {"Name": "x", "Cut": "a"},
        "float": {"Temperature": 5.5},
        "int": {"Rating": 3, "Flag": 1, "Raw": 2, "Big": 5},
        "intkey": {7: 9},
    }
    assert probe.Probe_ParseMap([("Rating", 3)]) == probe.Probe_ParseMap({})


@pytest.mark.parametrize("values, key, text, number", [
    ({"Color": b"red"}, "Color", "red", 0),
    ({"Color": "r\u00e9d"}, "Color", "r\u00e9d", 0),
    ({"Width": 12}, "Width", "", 12),
    ({"Width": 1.5}, "Width", "", 0),
    ({}, "Missing", "", 0),
])
def test_map_readers(probe, values, key, text, number):
    assert probe.Probe_GetStr(values, key) == text
    assert probe.Probe_GetInt(values, key) == number


@pytest.mark.parametrize("value, text", [
    (None, ""), (b"abc", "abc"), ("a\u00e9\U0001F600", "a\u00e9\U0001F600"), ("a\0b", "a"), (5, ""), ([], ""),
])
def test_object_to_text(probe, value, text):
    assert probe.Probe_ObjToString(value) == text


@pytest.mark.parametrize("ids, text, vector", [
    ([1, -2, 30], "(1,-2,30)", [1, -2, 30]),
    ([], "()", []),
    (["x", 2 ** 40, 2 ** 31 - 1, -2 ** 31], "(0,0,2147483647,-2147483648)", [0, 0, 2 ** 31 - 1, -2 ** 31]),
    ((1, 2), "()", []),
])
def test_id_lists(probe, ids, text, vector):
    assert probe.Probe_IdText(ids) == text
    assert probe.Probe_IdVector(ids) == vector
