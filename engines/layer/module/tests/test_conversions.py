"""The layer module's conversions by C type, one row per case, through the
test-only module _CanvasProbe built on the module's typemaps."""

import math
import os
import sys

import pytest

from conftest import f32

sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])


@pytest.fixture(scope="module")
def probe(app_dir):
    import _CanvasProbe
    return _CanvasProbe


# (function, argument, expected value or (exception, message start))
ROWS = [
    ("EchoInt", True, 1),
    ("EchoInt", 2147483648, (OverflowError, "in method 'EchoInt', argument 1 of type 'int'")),
    ("EchoInt", 1.0, (TypeError, "in method 'EchoInt', argument 1 of type 'int'")),
    ("EchoBOOL", 256, 0),
    ("EchoBOOL", -1, -1),
    ("EchoBOOL", 0x17F, 127),
    ("EchoBOOL", 128, -128),
    ("EchoBOOL", "1", (TypeError, "in method 'EchoBOOL', argument 1 of type 'BOOL'")),
    ("EchoUnsigned", 4294967295, 4294967295),
    ("EchoUnsigned", -1, (OverflowError, "in method 'EchoUnsigned', argument 1 of type 'unsigned int'")),
    ("EchoUnsigned", 2 ** 32, (OverflowError, "in method 'EchoUnsigned', argument 1 of type 'unsigned int'")),
    ("EchoUnsignedChar", 255, 255),
    ("EchoUnsignedChar", 256, (OverflowError, "in method 'EchoUnsignedChar', argument 1 of type 'unsigned char'")),
    ("EchoSize", 2 ** 64 - 1, 2 ** 64 - 1),
    ("EchoSize", -1, (OverflowError, "in method 'EchoSize', argument 1 of type 'size_t'")),
    ("EchoLong", 2 ** 40, 2 ** 40),
    ("EchoLong", 2 ** 64, (TypeError, "in method 'EchoLong', argument 1 of type 'long'")),
    ("EchoLong", 1.5, (TypeError, "in method 'EchoLong', argument 1 of type 'long'")),
    ("EchoDouble", 1e300, 1e300),
    ("EchoDouble", "x", (TypeError, "in method 'EchoDouble', argument 1 of type 'double'")),
    ("EchoFloat", 1e38, f32(1e38)),
    ("EchoFloat", 0.1, f32(0.1)),
    ("EchoFloat", 3, 3.0),
    ("EchoFloat", 1e39, (OverflowError, "in method 'EchoFloat', argument 1 of type 'float'")),
    ("EchoFloat", -math.inf, (OverflowError, "in method 'EchoFloat', argument 1 of type 'float'")),
    ("EchoFloat", "1", (TypeError, "in method 'EchoFloat', argument 1 of type 'float'")),
    ("EchoBool", 2, True),
    ("EchoBool", 0, False),
    ("EchoBool", None, (TypeError, "in method 'EchoBool', argument 1 of type 'bool'")),
    ("EchoBool", "x", (TypeError, "in method 'EchoBool', argument 1 of type 'bool'")),
    ("EchoWideText", "a\U0001F600", [0x61, 0x1F600]),
    ("EchoWideText", "\ud800", [0xD800]),
    ("EchoWideText", "é".encode(), [0xE9]),
    ("EchoWideText", None, None),
    ("EchoWideText", "a\0b", (TypeError, "in method 'EchoWideText', argument 1 of type 'wchar_t const *'")),
    ("EchoWideText", 5, (TypeError, "in method 'EchoWideText', argument 1 of type 'wchar_t const *'")),
    ("EchoWideChar", "", 0),
    ("EchoWideChar", "\U0001F600", 0x1F600),
    ("EchoWideChar", 65, 65),
    ("EchoWideChar", None, 0),
    ("EchoWideChar", "AB", (TypeError, "in method 'EchoWideChar', argument 1 of type 'wchar_t'")),
    ("EchoWideChar", 2 ** 31, (OverflowError, "in method 'EchoWideChar', argument 1 of type 'wchar_t'")),
    ("EchoChars", b"abc", b"abc"),
    ("EchoChars", None, None),
    ("EchoChars", "abc", (TypeError, "in method 'EchoChars', argument 1 of type 'char *'")),
    ("EchoPoint", None, (ValueError, "invalid null reference in method 'EchoPoint', argument 1 of type 'Dorvik::Point'")),
    ("EchoBufferData", None, 0),
]


@pytest.mark.parametrize("function, argument, expected", ROWS, ids=[f"{r[0]}-{r[1]!r}" for r in ROWS])
def test_conversion(probe, function, argument, expected):
    call = getattr(probe, function)
    if isinstance(expected, tuple):
        error, text = expected
        with pytest.raises(error) as caught:
            call(argument)
        assert str(caught.value).startswith(text)
    else:
        result = call(argument)
        assert result == expected and type(result) is type(expected)


def test_float_passes_nan(probe):
    assert math.isnan(probe.EchoFloat(math.nan))


def test_records_by_type(probe):
    assert probe.EchoPoint(probe.SomePoint()) == 3.5
    assert probe.EchoBufferData(probe.SomeBufferData()) == 1
    with pytest.raises(TypeError, match=r"^in method 'EchoBufferData', argument 1 of type 'Dorvik::BufferData \*'$"):
        probe.EchoBufferData(probe.SomeRect())
    with pytest.raises(TypeError, match=r"^in method 'EchoPoint', argument 1 of type 'Dorvik::Point'$"):
        probe.EchoPoint(probe.SomeRect())
    rect = probe.SomeRect()
    assert probe.EchoVoid(rect) == int(rect) and probe.EchoVoid(None) == 0
    with pytest.raises(TypeError, match="argument 1 of type 'void \\*'"):
        probe.EchoVoid(5)
