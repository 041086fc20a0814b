"""The polygon operations through the clipping library and the hit-position
tests: areas and boxes, truncation at the scale, the refusals."""

import pytest

SQUARE_A = [[(0, 0), (10, 0), (10, 10), (0, 10)]]
SQUARE_B = [[(5, 0), (15, 0), (15, 10), (5, 10)]]


def area(polygon):
    return abs(sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(polygon, polygon[1:] + polygon[:1]))) / 2


def box(polygon):
    xs, ys = [x for x, _ in polygon], [y for _, y in polygon]
    return min(xs), min(ys), max(xs), max(ys)


@pytest.mark.parametrize("function, expected", [
    ("polygonUnionPolygon", [(150, (0, 0, 15, 10))]),
    ("polygonSubtractPolygon", [(50, (0, 0, 5, 10))]),
    ("polygonIntersectPolygon", [(50, (5, 0, 10, 10))]),
    ("polygonExclusiveorPolygon", [(50, (0, 0, 5, 10)), (50, (10, 0, 15, 10))]),
])
def test_boolean_operations(cs, function, expected):
    result = getattr(cs, function)(SQUARE_A, SQUARE_B)
    assert sorted((area(p), box(p)) for p in result) == expected
    assert SQUARE_A == [[(0, 0), (10, 0), (10, 10), (0, 10)]]


def test_empty_results_and_scale(cs):
    assert cs.polygonSubtractPolygon(SQUARE_A, SQUARE_A) == []
    assert cs.polygonIntersectPolygon(SQUARE_A, [[(20, 0), (30, 0), (30, 10), (20, 10)]]) == []
    triangle = [[(0, 0), (1, 0), (0.3, 0.7)]]
    points = {p for polygon in cs.polygonUnionPolygon(triangle, []) for p in polygon}
    assert (0.2998046875, 0.69921875) in points
    points = {p for polygon in cs.polygonUnionPolygon([[(2.9, -2.9), (5, 0), (5, 5)]], [], 1) for p in polygon}
    assert (2.0, -2.0) in points
    assert cs.polygonUnionPolygon(SQUARE_A, SQUARE_B, 0) == []


@pytest.mark.parametrize("args, error", [
    ((SQUARE_A, [[(1e30, 0), (1, 1), (0, 1)]]), (ValueError, "in method 'polygonUnionPolygon', argument 2 of type 'PyObject *'")),
    (([[(float("nan"), 0), (1, 1), (0, 1)]], SQUARE_A), (ValueError, "in method 'polygonUnionPolygon', argument 1 of type 'PyObject *'")),
    ((5, SQUARE_A), (TypeError, "in method 'polygonUnionPolygon', argument 1 of type 'PyObject *'")),
    ((SQUARE_A, [[(1, 2, 3)]]), (TypeError, "in method 'polygonUnionPolygon', argument 2 of type 'PyObject *'")),
    ((SQUARE_A, [[("a", 2)]]), (TypeError, "in method 'polygonUnionPolygon', argument 2 of type 'PyObject *'")),
    ((SQUARE_A, SQUARE_B, -1), (OverflowError, "in method 'polygonUnionPolygon', argument 3 of type 'unsigned int'")),
    ((SQUARE_A, SQUARE_B, 1.5), (TypeError, "in method 'polygonUnionPolygon', argument 3 of type 'unsigned int'")),
    ((SQUARE_A, SQUARE_B, 1, 2), (NotImplementedError,
                                  "Wrong number of arguments for overloaded function 'polygonUnionPolygon'.\n"
                                  "  Possible C/C++ prototypes are:\n"
                                  "    polygonUnionPolygon(PyObject *,PyObject *,unsigned int)\n"
                                  "    polygonUnionPolygon(PyObject *,PyObject *)\n")),
])
def test_refusals(cs, args, error):
    with pytest.raises(error[0]) as caught:
        cs.polygonUnionPolygon(*args)
    assert str(caught.value) == error[1]


@pytest.mark.parametrize("hp, expected", [
    (0x202, (True, False, True)), (0x404, (False, False, True)), (0x808, (False, True, False)),
    (0x408, (False, True, False)), (0, (True, False, True)),
])
def test_hit_positions(cs, hp, expected):
    assert (cs.IsInside(hp), cs.IsOutside(hp), cs.IsOnBoundary(hp)) == expected


def test_hit_position_range(cs):
    with pytest.raises(OverflowError, match=r"^in method 'IsInside', argument 1 of type 'Dorvik::HIT_POSITION'$"):
        cs.IsInside(-1)
