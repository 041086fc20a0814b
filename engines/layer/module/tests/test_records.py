"""The geometry, colour, buffer and switch records: constructors by
argument count, defaults, field kinds and their messages, views into a
record, the operators and the None rules."""

import math

import pytest

from conftest import raised, this

RECT_FORMS = ("Wrong number of arguments for overloaded function 'new_Rect'.\n  Possible C/C++ prototypes are:\n"
              "    Dorvik::Rect()\n    Dorvik::Rect(long,long,long,long)\n    Dorvik::Rect(Dorvik::Rect const &)\n")


def fields(cs, cls, record, names):
    return tuple(getattr(cs, f"{cls}_{name}_get")(record) for name in names.split())


def test_constructors_by_count(cs):
    assert fields(cs, "Rect", cs.new_Rect(), "left top right bottom") == (0, 0, 0, 0)
    assert fields(cs, "Rect", cs.new_Rect(1, 2, 3, 4), "left top right bottom") == (1, 2, 3, 4)
    assert fields(cs, "Rect", cs.new_Rect(cs.new_Rect(5, 6, 7, 8)), "left top right bottom") == (5, 6, 7, 8)
    assert fields(cs, "RectF", cs.new_RectF(0.5, 1, 2, 3), "left top right bottom") == (0.5, 1.0, 2.0, 3.0)
    assert fields(cs, "Point", cs.new_Point(cs.new_Point(1.5, 2)), "x y") == (1.5, 2.0)
    color = cs.new_Color(10, 20, 30, 255)
    assert fields(cs, "Color", color, "B G R A") == (10, 20, 30, 255)
    copy = cs.new_Color(color)
    assert cs.Color___eq__(color, copy) is True
    cs.Color_A_set(copy, 0)
    assert cs.Color___eq__(color, copy) is False
    assert fields(cs, "Configure", cs.new_Configure(), "bEnableDebug bEnableThread bEnableSIMD") == (False, True, True)
    assert fields(cs, "_Point", cs.new__Point(), "x y") == (0.0, 0.0)


@pytest.mark.parametrize("call, error", [
    ("cs.new_Rect(1, 2)", (NotImplementedError, RECT_FORMS)),
    ("cs.new_Point(1, 2, 3)", (NotImplementedError, "Wrong number of arguments for overloaded function 'new_Point'.\n"
                               "  Possible C/C++ prototypes are:\n    Dorvik::Point()\n"
                               "    Dorvik::Point(Dorvik::Point const &)\n    Dorvik::Point(float,float)\n")),
    ("cs.new_RectF(1)", (TypeError, "in method 'new_RectF', argument 1 of type 'Dorvik::RectF const &'")),
    ("cs.new_Rect(None)", (ValueError, "invalid null reference in method 'new_Rect', argument 1 of type "
                           "'Dorvik::Rect const &'")),
    ("cs.new_Rect(1, 'b', 3, 4)", (TypeError, "in method 'new_Rect', argument 2 of type 'long'")),
    ("cs.new_Color(1, 2, 3, 2 ** 31)", (OverflowError, "in method 'new_Color', argument 4 of type 'int'")),
    ("cs.new__Point(1)", (TypeError, "_PyCanvasStack.new__Point() takes no arguments (1 given)")),
])
def test_constructor_errors(cs, call, error):
    assert raised(lambda: eval(call, {"cs": cs})) == error


def test_field_kinds(cs):
    color = cs.new_Color()
    assert raised(lambda: cs.Color_B_set(color, 2147483648)) == (
        OverflowError, "in method 'Color_B_set', argument 2 of type 'int'")
    cs.Color_B_set(color, 300)
    cs.Color_G_set(color, -5)
    assert fields(cs, "Color", color, "B G") == (300, -5)
    assert raised(lambda: cs.Color_B_set(color, "x")) == (TypeError, "in method 'Color_B_set', argument 2 of type 'int'")
    rect = cs.new_Rect()
    cs.Rect_left_set(rect, 2 ** 40)
    assert cs.Rect_left_get(rect) == 2 ** 40
    assert raised(lambda: cs.Rect_left_set(rect, 2 ** 64)) == (
        TypeError, "in method 'Rect_left_set', argument 2 of type 'long'")
    assert cs.Rect_left_get(rect) == 2 ** 40
    point = cs.new_Point()
    assert raised(lambda: cs.Point_x_set(point, 1e39)) == (
        OverflowError, "in method 'Point_x_set', argument 2 of type 'float'")
    cs.Point_x_set(point, True)
    cs.Point_y_set(point, 0.1)
    assert fields(cs, "Point", point, "x y") == (1.0, 0.10000000149011612)
    assert raised(lambda: cs.RectF_left_set(cs.new_RectF(), "1")) == (
        TypeError, "in method 'RectF_left_set', argument 2 of type 'float'")
    config = cs.new_Configure()
    cs.Configure_bEnableDebug_set(config, 2)
    assert cs.Configure_bEnableDebug_get(config) is True
    assert raised(lambda: cs.Configure_bEnableDebug_set(config, "x")) == (
        TypeError, "in method 'Configure_bEnableDebug_set', argument 2 of type 'bool'")


def test_buffer_data(cs):
    buffer = cs.new_BufferData()
    assert fields(cs, "BufferData", buffer, "pBuffer nWidth nHeight nStride nChannelNumber nChannelBoundary "
                  "nColorDepth ePixelFormat eColorSpace") == (None, 0, 0, 0, 4, 255, 0, 0, 1)
    roi = cs.BufferData_rectROI_get(buffer)
    assert fields(cs, "Rect", roi, "left top right bottom") == (0, 0, 0, 0) and this(roi).own() is False
    cs.Rect_right_set(roi, 640)
    assert cs.Rect_right_get(cs.BufferData_rectROI_get(buffer)) == 640
    cs.BufferData_rectROI_set(buffer, cs.new_Rect(1, 2, 3, 4))
    assert fields(cs, "Rect", roi, "left top right bottom") == (1, 2, 3, 4)
    assert raised(lambda: cs.BufferData_rectROI_set(buffer, None)) == (
        ValueError, "invalid null reference in method 'BufferData_rectROI_set', argument 2 of type 'Dorvik::Rect *'")
    assert raised(lambda: cs.BufferData_rectROI_set(buffer, cs.new_Point())) == (
        TypeError, "in method 'BufferData_rectROI_set', argument 2 of type 'Dorvik::Rect *'")
    assert fields(cs, "Rect", roi, "left top right bottom") == (1, 2, 3, 4)
    for name, kind in (("nColorDepth", "COLOR_DEPTH"), ("ePixelFormat", "PIXEL_FORMAT"), ("eColorSpace", "COLOR_SPACE")):
        getattr(cs, f"BufferData_{name}_set")(buffer, 9)
        assert getattr(cs, f"BufferData_{name}_get")(buffer) == 9
        assert raised(lambda: getattr(cs, f"BufferData_{name}_set")(buffer, "x")) == (
            TypeError, f"in method 'BufferData_{name}_set', argument 2 of type 'Dorvik::{kind}'")
    pixels = cs.new_Rect()
    cs.BufferData_pBuffer_set(buffer, pixels)
    assert this(pixels).own() is False
    stored = cs.BufferData_pBuffer_get(buffer)
    assert int(this(stored)) == int(this(pixels)) and this(stored).own() is False
    assert raised(lambda: cs.BufferData_pBuffer_set(buffer, 5)) == (
        TypeError, "in method 'BufferData_pBuffer_set', argument 2 of type 'void *'")
    cs.BufferData_pBuffer_set(buffer, None)
    assert cs.BufferData_pBuffer_get(buffer) is None
    this(pixels).acquire()  # the test's own: freed with its object


def test_point_operators(cs):
    def point(x, y):
        p = cs.new__Point()
        cs._Point_x_set(p, x)
        cs._Point_y_set(p, y)
        return p
    a, b = point(1, 2), point(3, 4)
    total = cs._Point___add__(a, b)
    assert fields(cs, "_Point", total, "x y") == (4.0, 6.0) and this(total).own() is True
    assert fields(cs, "_Point", cs._Point___mul__(a, 0.5), "x y") == (0.5, 1.0)
    assert fields(cs, "_Point", cs._Point___div__(a, 0), "x y") == (math.inf, math.inf)
    assert fields(cs, "_Point", a, "x y") == (1.0, 2.0)
    assert raised(lambda: cs._Point___add__(a, None)) == (
        ValueError, "invalid null reference in method '_Point___add__', argument 2 of type 'Dorvik::_Point const &'")
    assert raised(lambda: cs.Point___eq__(cs.new_Point(), None)) == (
        ValueError, "invalid null reference in method 'Point___eq__', argument 2 of type 'Dorvik::Point const &'")
    assert cs.Point___eq__(cs.new_Point(1, 2), cs.new_Point(1, 2)) is True


def test_proxy_classes(app_dir):
    import PyCanvasStack as proxy
    a, b = proxy._Point(), proxy._Point()
    a.x, b.y = 1, 4
    assert ((a + b).x, (a + b).y) == (1.0, 4.0)
    assert ((a / 2).x, (a * 3).x) == (0.5, 3.0)
    assert proxy.Color(1, 2, 3, 4) == proxy.Color(1, 2, 3, 4)
    roi = proxy.BufferData().rectROI
    assert isinstance(roi, proxy.Rect)


@pytest.mark.parametrize("call, error", [
    ("cs.Rect_left_get(None)", (ValueError, "invalid null reference in method 'Rect_left_get', argument 1 of type "
                                "'Dorvik::Rect *'")),
    ("cs.Color___eq__(None, cs.new_Color())", (ValueError, "invalid null reference in method 'Color___eq__', "
                                               "argument 1 of type 'Dorvik::Color const *'")),
    ("cs._Point___mul__(None, 1)", (ValueError, "invalid null reference in method '_Point___mul__', argument 1 of "
                                    "type 'Dorvik::_Point *'")),
    ("cs.Rect_left_get(cs.new_Point())", (TypeError, "in method 'Rect_left_get', argument 1 of type 'Dorvik::Rect *'")),
])
def test_null_rule(cs, call, error):
    assert raised(lambda: eval(call, {"cs": cs})) == error
    assert cs.Rect_left_set(None, 5) is None
    assert cs.delete_Rect(None) is None
