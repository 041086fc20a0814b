"""The print job's settings through the module: the paper names of the
chosen printer and the chosen paper's size and margins, with the keys'
fallbacks and the argument errors."""

import struct

import pytest

from test_catalogue import run  # noqa: F401  (the fixture)


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def test_query_property_and_paper_names(run):  # noqa: F811
    result, out = run("""
        m.GetPrinterList()
        p = m.new_PyPrinter()
        result = {"before": m.PyPrinter_QueryProperty(p, {"printer name": "Office"})}
        m.PyPrinter_Init(p, {"printer name": "Office", "ICC path": "/x.icc"})
        result["names"] = m.PyPrinter_GetPaperNameList(p)
        m.PyPrinter_SetPaperSizeByName(p, "A4")
        result["a4"] = m.PyPrinter_QueryProperty(p, {"printer name": "Office"})
        m.PyPrinter_setOrientation(p, {"printer name": "Office", "portrait": 0})
        result["landscape"] = m.PyPrinter_QueryProperty(p, {"printer name": "Office"})["portrait"]
        m.PyPrinter_setOrientation(p, {"printer name": "Office"})
        result["fallback"] = m.PyPrinter_QueryProperty(p, {"printer name": "Office"})["portrait"]
        result["unknown"] = [m.PyPrinter_QueryProperty(p, {"printer name": "OFFICE"}),
                             m.PyPrinter_GetPaperNameList(p)]
        m.PyPrinter_Init(p, {"printer name": "office"})
        result["office"] = m.PyPrinter_GetPaperNameList(p)
        m.PyPrinter_SetPaperSizeByName(p, "Legal")
        result["other paper"] = m.PyPrinter_QueryProperty(p, {"printer name": "office"})
        m.PyPrinter_SetPaperSizeByName(p, None)
        q = m.new_PyPrinter()
        result["no paper"] = m.PyPrinter_QueryProperty(q, {"printer name": "Office"})
        m.PyPrinter_SetCallback(q, print)
        m.delete_PyPrinter(q)
        m.delete_PyPrinter(p)
    """)
    assert result["before"] == {}
    assert result["names"] == ["A4", "Letter"]
    a4 = result["a4"]
    assert a4["paper name"] == "A4" and a4["portrait"] == 1
    for key, value in [("paper W", 21.0), ("paper H", 29.7), ("border_T", 0.014253647), ("border_L", 0.02015873),
                       ("printableRgn_W", 0.9596825), ("printableRgn_H", 0.9714927)]:
        assert a4[key] == f32(value), key  # the float32 of the formula
    assert (result["landscape"], result["fallback"]) == (0, 1)
    assert result["unknown"] == [{}, None]
    assert result["office"] == ["A5"]
    assert result["other paper"] == {} and result["no paper"] == {}
    assert out == ""


def test_long_text_is_cut(run):  # noqa: F811
    result, _ = run("""
        m.GetPrinterList()
        p = m.new_PyPrinter()
        m.PyPrinter_Init(p, {"printer name": "Office" + "x" * 300})
        result = [m.PyPrinter_GetPaperNameList(p)]
        m.PyPrinter_Init(p, {"printer name": 5})
        result.append(m.PyPrinter_GetPaperNameList(p))
        m.PyPrinter_Init(p, {"printer name": "Long"})
        result.append(m.PyPrinter_GetPaperNameList(p))
    """, spool="printer " + "P" * 255 + "\npaper a|A|1|1|0|0|0|0\nprinter \n"
           "printer Long\npaper b|" + "N" * 300 + "|1|1|0|0|0|0\n")
    assert result == [None, [], ["N" * 255]]


def test_argument_errors(run):  # noqa: F811
    result, _ = run("""
        p = m.new_PyPrinter()
        result = []
        for name, args in [("PyPrinter_SetResolution", (p, "600")), ("PyPrinter_SetResolution", (p, 2 ** 40)),
                           ("PyPrinter_SetResolution", (None, 600)), ("PyPrinter_Init", (p,))]:
            try:
                getattr(lo, name)(*args)
                result.append(None)
            except Exception as e:
                result.append([type(e).__name__, str(e)])
    """)
    assert result == [
        ["TypeError", "in method 'PyPrinter_SetResolution', argument 2 of type 'int'"],
        ["OverflowError", "in method 'PyPrinter_SetResolution', argument 2 of type 'int'"],
        ["TypeError", "in method 'PyPrinter_SetResolution', argument 1 of type 'PyPrinter *'"],
        ["TypeError", "PyPrinter_Init expected 2 arguments, got 1"]]
