"""The matrix helpers and records: single precision in the Part's order,
the inverses' singular answers, the accessors' forms, FloatArray's bounds."""

import struct

import pytest

from conftest import f32, raised, this


def array(cs, values):
    a = cs.new_FloatArray(len(values))
    for i, value in enumerate(values):
        cs.FloatArray___setitem__(a, i, value)
    return a


def values(cs, pointer, n=16):
    view = cs.FloatArray_frompointer(pointer)
    return [cs.FloatArray___getitem__(view, i) for i in range(n)]


def reference_product(a, b, out):
    """The Part's loop over three Python lists standing for float arrays,
    each product and sum rounded to float, `a` and `b` read afresh."""
    for i in range(4):
        for j in range(4):
            s = f32(a[4 * i] * b[j])
            s = f32(s + f32(a[4 * i + 1] * b[4 + j]))
            s = f32(s + f32(a[4 * i + 2] * b[8 + j]))
            s = f32(s + f32(a[4 * i + 3] * b[12 + j]))
            out[4 * i + j] = s


SAMPLE = [f32(v) for v in (0.1, 2, -3.5, 4, 1e-3, 7, 8.25, -1, 3, 0.3, 11, 12, 13, -14.75, 15, 1)]


def test_identity_and_products(cs):
    identity = cs.new_FloatArray(16)
    cs.MatIdentity(identity)
    x, out = array(cs, SAMPLE), cs.new_FloatArray(16)
    cs.MatMultiply(identity, x, out)
    assert values(cs, out) == SAMPLE
    copy = cs.new_FloatArray(16)
    cs.MatCopy(copy, x)
    assert values(cs, copy) == SAMPLE
    # An aliased out: the elements already written are read again.
    shared = list(SAMPLE)
    other = [f32(v / 3) for v in range(16)]
    reference_product(shared, other, shared)
    a = array(cs, SAMPLE)
    cs.MatMultiply(a, array(cs, other), a)
    assert values(cs, a) == shared


def test_record_inverse_and_product(cs):
    m = cs.new_TransformMatrix4x4()
    grid = [2, 1, 0, 0, 1, 3, 1, 0, 0, 1, 4, 1, 1, 0, 0, 2]
    cs.TransformMatrix4x4_ResetToIdentity(m)
    for i, v in enumerate(grid):
        cs.FloatArray___setitem__(cs.FloatArray_frompointer(cs.TransformMatrix4x4_m11(m)), i, v)
    inverse = cs.new_TransformMatrix4x4()
    cs.TransformMatrix4x4_GetInverse(m, inverse)
    product = cs.TransformMatrix4x4___mul__(m, inverse)
    assert all(abs(v - (1.0 if i % 5 == 0 else 0.0)) < 1e-5 for i, v in enumerate(values(cs, cs.TransformMatrix4x4_m11(product))))
    cs.TransformMatrix4x4_GetInverse(m, m)
    assert values(cs, cs.TransformMatrix4x4_m11(m)) == values(cs, cs.TransformMatrix4x4_m11(inverse))
    for singular in ([0.0] * 16, [1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 9, 1, 1, 2, 3]):
        record = cs.new_TransformMatrix4x4()
        cs.FloatArray___setitem__  # the record is filled through AssignTo's mirror: the accessor view
        view = cs.FloatArray_frompointer(cs.TransformMatrix4x4_m11(record))
        for i, v in enumerate(singular):
            cs.FloatArray___setitem__(view, i, v)
        out = cs.new_TransformMatrix4x4()
        cs.FloatArray___setitem__(cs.FloatArray_frompointer(cs.TransformMatrix4x4_m11(out)), 3, 9)
        cs.TransformMatrix4x4_GetInverse(record, out)
        assert values(cs, cs.TransformMatrix4x4_m11(out)) == [1.0 if i % 5 == 0 else 0.0 for i in range(16)]
    dst = cs.new_FloatArray(16)
    cs.TransformMatrix4x4_AssignTo(inverse, dst)
    assert values(cs, dst) == values(cs, cs.TransformMatrix4x4_m11(inverse))
    accessors = {"m11": 0, "m12": 1, "m21": 4, "m22": 5, "dx": 12, "dy": 13}
    for name, index in accessors.items():
        pointer = getattr(cs, f"TransformMatrix4x4_{name}")(inverse)
        assert int(pointer) == int(cs.TransformMatrix4x4_m11(inverse)) + 4 * index
    assert raised(lambda: cs.TransformMatrix4x4_m11(m, 1)) == (
        NotImplementedError, "Wrong number of arguments for overloaded function 'TransformMatrix4x4_m11'.\n"
        "  Possible C/C++ prototypes are:\n    m11()\n    m11()\n")


def text(cs, *six):
    t = cs.new_TextMatrix()
    for name, value in zip("m11 m12 m21 m22 dx dy".split(), six):
        getattr(cs, f"TextMatrix_{name}_set")(t, value)
    return t


def fields(cs, t):
    return [getattr(cs, f"TextMatrix_{name}_get")(t) for name in "m11 m12 m21 m22 dx dy".split()]


def test_text_matrix(cs):
    t = text(cs, 2, 0, 0, 4, 6, 8)
    assert cs.TextMatrix_GetDet(t) == 8.0
    inverse = cs.new_TextMatrix()
    cs.TextMatrix_GetInverse(t, inverse)
    got = fields(cs, inverse)
    assert got == [0.5, -0.0, -0.0, 0.25, -3.0, -2.0]
    assert [struct.pack("f", v) for v in got[1:3]] == [struct.pack("f", -0.0)] * 2
    assert cs.TextMatrix___eq__(inverse, text(cs, 0.5, 0, 0, 0.25, -3, -2)) is False
    assert cs.TextMatrix_GetDet(text(cs, 0, 1, 1, 0, 0, 0)) == -1.0
    translate, scale = text(cs, 1, 0, 0, 1, 1, 0), text(cs, 2, 0, 0, 2, 0, 0)
    assert cs.TextMatrix_GetTransformedX(cs.TextMatrix___mul__(translate, scale), 0, 0) == 2.0
    assert cs.TextMatrix_GetTransformedX(cs.TextMatrix___mul__(scale, translate), 0, 0) == 1.0
    assert cs.TextMatrix___eq__(cs.new_TextMatrix(), text(cs, 1, 0, 0, 1, -0.0, 0)) is False
    singular = cs.new_TextMatrix()
    cs.TextMatrix_GetInverse(text(cs, 0, 0, 0, 0, 5, 5), singular)
    assert fields(cs, singular) == [1.0, 0.0, 0.0, 1.0, 0.0, 0.0]
    m4 = cs.new_TransformMatrix4x4()
    view = cs.FloatArray_frompointer(cs.TransformMatrix4x4_m11(m4))
    for i in range(16):
        cs.FloatArray___setitem__(view, i, i + 1)
    before = fields(cs, cs.new_TextMatrix(m4))
    cs.FloatArray___setitem__(view, 2, 99)
    assert fields(cs, cs.new_TextMatrix(m4)) == before == [1.0, 2.0, 5.0, 6.0, 13.0, 14.0]
    assert raised(lambda: cs.TextMatrix_m11_set(t, 1e39)) == (
        OverflowError, "in method 'TextMatrix_m11_set', argument 2 of type 'float'")
    assert cs.TextMatrix_m11_get(t) == 2.0


def test_text_matrix_in_place_product(cs, app_dir):
    import PyCanvasStack as proxy
    a = text(cs, 1, 0, 0, 1, 1, 0)
    result = cs.TextMatrix___imul__(a, text(cs, 2, 0, 0, 2, 0, 0))
    assert this(a).own() is False and this(result).own() is True
    assert int(this(a)) == int(this(result)) and fields(cs, result) == [2.0, 0.0, 0.0, 2.0, 2.0, 0.0]
    p = proxy.TextMatrix()
    p.dx = 3
    p *= proxy.TextMatrix()
    assert isinstance(p, proxy.TextMatrix) and p.dx == 3.0


@pytest.mark.parametrize("call, error", [
    ("cs.MatIdentity(None)", (ValueError, "invalid null reference in method 'MatIdentity', argument 1 of type "
                              "'float [MATRIX_SIZE]'")),
    ("cs.MatMultiply(a, a, cs.new_Rect())", (TypeError, "in method 'MatMultiply', argument 3 of type "
                                             "'float [MATRIX_SIZE]'")),
    ("cs.TransformMatrix4x4_AssignTo(cs.new_TransformMatrix4x4(), None)",
     (ValueError, "invalid null reference in method 'TransformMatrix4x4_AssignTo', argument 2 of type 'float [4*4]'")),
    ("cs.TransformMatrix4x4_GetInverse(cs.new_TransformMatrix4x4(), None)",
     (ValueError, "invalid null reference in method 'TransformMatrix4x4_GetInverse', argument 2 of type "
                  "'Dorvik::TransformMatrix4x4 &'")),
    ("cs.new_TextMatrix(1, 2)", (NotImplementedError, "Wrong number of arguments for overloaded function "
                                 "'new_TextMatrix'.\n  Possible C/C++ prototypes are:\n    Dorvik::TextMatrix()\n"
                                 "    Dorvik::TextMatrix(Dorvik::TransformMatrix4x4 const &)\n")),
    ("cs.FloatArray___getitem__(a, 16)", (IndexError, "FloatArray index out of range")),
    ("cs.FloatArray_frompointer(None)", (ValueError, "invalid null reference in method 'FloatArray_frompointer', "
                                         "argument 1 of type 'float *'")),
    ("cs.new_FloatArray(-1)", (OverflowError, "in method 'new_FloatArray', argument 1 of type 'size_t'")),
    ("cs.new_FloatArray(2 ** 40)", (MemoryError, "in method 'new_FloatArray', no memory for the array")),
])
def test_errors(cs, call, error):
    a = cs.new_FloatArray(16)
    assert raised(lambda: eval(call, {"cs": cs, "a": a})) == error


def test_float_array_views(cs):
    a = cs.new_FloatArray(16)
    cs.FloatArray___setitem__(a, 15, 2.5)
    assert cs.FloatArray___getitem__(cs.FloatArray_frompointer(cs.FloatArray_cast(a)), 15) == 2.5
    assert cs.FloatArray___getitem__(a, 15) == 2.5
    cs.new_FloatArray(0)


# Every call and field setter that reads or writes a whole matrix (or dash
# pattern) through a FloatArray: a shorter array is refused before the call
# runs, and its elements are left as they were.
SHORT_ARRAY_CALLS = [
    ("MatIdentity", "cs.MatIdentity(s)", 1, 16),
    ("MatCopy", "cs.MatCopy(a, s)", 2, 16),
    ("MatMultiply", "cs.MatMultiply(a, a, s)", 3, 16),
    ("TransformMatrix4x4_AssignTo", "cs.TransformMatrix4x4_AssignTo(cs.new_TransformMatrix4x4(), s)", 2, 16),
    ("PyCanvasStack_SetIdentity", "cs.PyCanvasStack_SetIdentity(o, s)", 2, 16),
    ("PyCanvasStack_UpdateTranslate", "cs.PyCanvasStack_UpdateTranslate(o, s, 1, 2)", 2, 16),
    ("PyCanvasStack_UpdateRotate", "cs.PyCanvasStack_UpdateRotate(o, s, 30, 0, 0)", 2, 16),
    ("PyCanvasStack_UpdateScale", "cs.PyCanvasStack_UpdateScale(o, s, 2, 2, 0, 0)", 2, 16),
    ("PyCanvasStack_UpdateDeform", "cs.PyCanvasStack_UpdateDeform(o, s, [], [])", 2, 16),
    ("PyCanvasStack_UpdateBoundingBox", "cs.PyCanvasStack_UpdateBoundingBox(o, cs.new_Rect(0, 0, 1, 1), s)", 3, 16),
    ("PyCanvasStack_UpdateTransformPoint", "cs.PyCanvasStack_UpdateTransformPoint(o, cs.new_Point(0, 0), s)", 3, 16),
    ("PyCanvasStack_SetTextTransform", "cs.PyCanvasStack_SetTextTransform(o, s)", 2, 16),
    ("FillToolParam_TransformMatrix_set", "cs.FillToolParam_TransformMatrix_set(cs.new_FillToolParam(), s)", 2, 16),
    ("ShapeParam_DashLinePattern_set", "cs.ShapeParam_DashLinePattern_set(cs.new_ShapeParam(), s)", 2, 16),
    ("ShadowInfo_transform_matrix_set", "cs.ShadowInfo_transform_matrix_set(cs.new_ShadowInfo(), s)", 2, 16),
]


@pytest.mark.parametrize("method, call, argnum, need", SHORT_ARRAY_CALLS, ids=[r[0] for r in SHORT_ARRAY_CALLS])
@pytest.mark.parametrize("length", [0, 1, 9, 15])
def test_short_float_arrays_are_refused(cs, method, call, argnum, need, length):
    o = cs.new_PyCanvasStack()
    try:
        a = array(cs, SAMPLE)
        s = array(cs, [7.0] * length)
        error = raised(lambda: eval(call, {"cs": cs, "o": o, "a": a, "s": s}))
        assert error is not None and error[0] is ValueError, error
        assert error[1].startswith(f"in method '{method}', argument {argnum} of type 'float ")
        assert error[1].endswith(f"takes {need} elements, the array has {length}")
        assert [cs.FloatArray___getitem__(s, i) for i in range(length)] == [7.0] * length
        # The whole length, and a longer array, still pass.
        for n in (need, need + 4):
            eval(call, {"cs": cs, "o": o, "a": a, "s": array(cs, SAMPLE + [0.0] * (n - 16))})
    finally:
        cs.delete_PyCanvasStack(o)
