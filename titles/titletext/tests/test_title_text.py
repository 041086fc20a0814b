"""The title text object: one string fitted into its own canvas."""

import ctypes
import math

import pytest
from image_buffer import pixels

FACE, BORDER, SHADOW = 0, 1, 2


def boxes(tt, obj, n):
    """(x, y, w, h) of every counting character box at progress 0.5."""
    out = []
    for i in range(n):
        for obj_kind in (FACE, BORDER, SHADOW):
            x, y, _alpha, w, h = tt.JexTitleText_GetCharInfo(obj, i, obj_kind)
            if w > 0 and h > 0:
                out.append((x, y, w, h))
    return out


def union(bs):
    return (min(b[0] for b in bs), min(b[1] for b in bs),
            max(b[0] + b[2] for b in bs), max(b[1] + b[3] for b in bs))


def test_strings_and_current_string(tt, title):
    assert tt.JexTitleText_GetCharInfo(title, 0, FACE) is None
    assert tt.JexTitleText_AddNewString(title, "Ab") == 0
    assert tt.JexTitleText_AddNewString(title, "Cd") == 0
    assert tt.JexTitleText_GetStringText(title, 0) == "Ab"
    assert tt.JexTitleText_GetCharInfo(title, 0, FACE) is not None
    assert tt.JexTitleText_DeleteString(title) == 1
    assert tt.JexTitleText_GetCharInfo(title, 0, FACE) is None
    s = tt.JexTitleText_AddNewString(title, "Xy")
    assert tt.JexTitleText_GetStringText(title, s) == "Xy"
    assert tt.JexTitleText_GetCharInfo(title, 0, FACE) is not None


def drawn(tt, obj):
    """(width, height, pixel bytes) of the whole title at progress 0.5."""
    buf = tt.JexTitleText_GetStringBuffer(obj)
    try:
        return pixels(buf)
    finally:
        tt.JexTitleText_ReleaseBuffer(obj, buf)


def test_a_second_string_is_refused_and_not_drawn(tt, title):
    # The object holds one string: a second AddNewString answers int 0 and
    # changes nothing, drawn or measured.
    assert tt.JexTitleText_AddNewString(title, "Ab") == 0
    tt.JexTitleText_UpdateOutputSize(title, 0, 320, 240)
    before = (drawn(tt, title), tt.JexTitleText_GetOutputSize(title), boxes(tt, title, 2))
    assert tt.JexTitleText_AddNewString(title, "Wider words") == 0
    assert tt.IJex_Title2_GetStringCount(tt.JexTitleText_GetHost(title)) == 1
    assert tt.JexTitleText_GetStringText(title, 0) == "Ab"
    assert (drawn(tt, title), tt.JexTitleText_GetOutputSize(title), boxes(tt, title, 2)) == before


def test_a_string_added_again_is_scaled_as_the_first(tt, title):
    # After DeleteString the new string is numbered 1; a scale given later
    # reaches it as it reaches a first string.
    fresh = tt.new_JexTitleText()
    try:
        assert tt.JexTitleText_AddNewString(fresh, "Xy") == 0
        tt.JexTitleText_UpdateOutputSize(fresh, 0, 640, 240)
        expected = (boxes(tt, fresh, 2), tt.JexTitleText_GetOutputSize(fresh))
    finally:
        tt.delete_JexTitleText(fresh)
    tt.JexTitleText_AddNewString(title, "Ab")
    assert tt.JexTitleText_DeleteString(title) == 1
    s = tt.JexTitleText_AddNewString(title, "Xy")
    assert s == 1
    tt.JexTitleText_UpdateOutputSize(title, s, 640, 240)
    assert (boxes(tt, title, 2), tt.JexTitleText_GetOutputSize(title)) == expected


@pytest.mark.parametrize("width, height", [(320, 240), (640, 480)])
def test_fit_moves_text_to_one_and_sizes_canvas(tt, title, width, height):
    tt.JexTitleText_AddNewString(title, "Ab")
    assert tt.JexTitleText_UpdateOutputSize(title, 0, width, height) == 1
    left, top, right, bottom = union(boxes(tt, title, 2))
    assert abs(left - 1) <= 1 and abs(top - 1) <= 1
    wr, hr = width / 320.0, height / 240.0
    # The extent plus 1 plus 1.49 (times the ratio), truncated.
    expected = (int((1 - left) + right + 1.49 * wr), int((1 - top) + bottom + 1.49 * hr))
    assert tt.JexTitleText_GetOutputSize(title) == expected


def test_twice_the_scale_draws_twice_as_large(tt, title):
    tt.JexTitleText_AddNewString(title, "Ab")
    tt.JexTitleText_UpdateOutputSize(title, 0, 320, 240)
    small = boxes(tt, title, 2)
    tt.JexTitleText_UpdateOutputSize(title, 0, 640, 480)
    large = boxes(tt, title, 2)
    for a, b in zip(small, large):
        assert abs(b[3] - 2 * a[3]) <= 1
        assert b[2] > 1.5 * a[2]


def test_minimum_font_size(tt, title):
    tt.JexTitleText_AddNewString(title, "Ab")
    tt.JexTitleText_UpdateOutputSize(title, 0, 320, 240)
    size = tt.JexTitleText_GetHost(title)
    tt.JexTitleText_SetFontSize(title, 0, 6)
    tt.JexTitleText_UpdateOutputSize(title, 0, 320, 240)
    at6 = boxes(tt, title, 2)
    # 3 points: drawn at 6 on a 640 x 480 reference, so half the scale.
    tt.JexTitleText_SetFontSize(title, 0, 3)
    tt.JexTitleText_UpdateOutputSize(title, 0, 320, 240)
    at3 = boxes(tt, title, 2)
    for a, b in zip(at6, at3):
        assert abs(2 * b[3] - a[3]) <= 2
    # 12 points: the 320 x 240 reference again, twice the 6-point height.
    tt.JexTitleText_SetFontSize(title, 0, 12)
    tt.JexTitleText_UpdateOutputSize(title, 0, 320, 240)
    at12 = boxes(tt, title, 2)
    for a, b in zip(at6, at12):
        assert abs(b[3] - 2 * a[3]) <= 2
    assert size is not None


def test_leading_space_counts_only_horizontally(tt, title):
    tt.JexTitleText_AddNewString(title, " A")
    tt.JexTitleText_UpdateOutputSize(title, 0, 320, 240)
    glyphs = boxes(tt, title, 2)
    assert glyphs  # the A has boxes; the space has none
    space = tt.JexTitleText_GetCharacterRect(title, 0, 0)
    # Horizontally the space's layout start is at 1; vertically the A's box is.
    assert abs(space[0] - 1) <= 1
    assert abs(min(b[1] for b in glyphs) - 1) <= 1
    width, height = tt.JexTitleText_GetOutputSize(title)
    assert height == int(max(b[1] + b[3] for b in glyphs) + (1 - min(b[1] for b in glyphs)) + 1.49)


def test_string_buffer_fits_and_is_inked_from_one(tt, title):
    tt.JexTitleText_AddNewString(title, "Hi")
    tt.JexTitleText_UpdateOutputSize(title, 0, 320, 240)
    width, height = tt.JexTitleText_GetOutputSize(title)
    left, top, right, bottom = union(boxes(tt, title, 2))
    for args in ((), (0.5,)):
        buf = tt.JexTitleText_GetStringBuffer(title, *args)
        try:
            w, h, data = pixels(buf)
            assert (w, h) == (width, height)
            inked = [(i % width, i // width) for i in range(width * height) if any(data[4 * i:4 * i + 4])]
            assert inked
            # The ink lies in the fitted boxes, which start at (1, 1).
            assert abs(left - 1) <= 1 and abs(top - 1) <= 1
            assert min(p[0] for p in inked) >= left - 1 and min(p[1] for p in inked) >= top - 1
            assert max(p[0] for p in inked) < right + 1 and max(p[1] for p in inked) < bottom + 1
        finally:
            tt.JexTitleText_ReleaseBuffer(title, buf)
    with pytest.raises(NotImplementedError) as err:
        tt.JexTitleText_GetStringBuffer(title, 0.5, 1)
    assert "GetStringBuffer(float)" in str(err.value) and "GetStringBuffer()" in str(err.value)


def test_rectangles_round_half_away_from_zero(tt, title):
    tt.JexTitleText_AddNewString(title, "Ab")
    tt.JexTitleText_UpdateOutputSize(title, 0, 320, 240)
    rect = tt.JexTitleText_GetStringRect(title, 0)
    assert all(isinstance(v, int) for v in rect)
    # Read the engine's own float rectangle through the shared record class.
    host = tt.JexTitleText_GetHost(title)
    raw = tt.new_FloatRect()
    tt.IJex_Title2_GetCharacterRect(host, 0, 1, raw, 0)
    fl = [tt.FloatRect_x_get(raw), tt.FloatRect_y_get(raw), tt.FloatRect_w_get(raw), tt.FloatRect_h_get(raw)]
    tt.delete_FloatRect(raw)
    away = [math.floor(v + 0.5) if v >= 0 else math.ceil(v - 0.5) for v in fl]
    assert list(tt.JexTitleText_GetCharacterRect(title, 0, 1)) == away


def test_font_attribute_record(tt, title):
    rec = tt.new_FontAttribute()
    try:
        assert tt.FontAttribute_wszFaceName_get(rec) == ""
        assert tt.FontAttribute_nCharSet_get(rec) == 0 and tt.FontAttribute_fHeight_get(rec) == 0.0
        tt.FontAttribute_wszFaceName_set(rec, "x" * 64)
        assert tt.FontAttribute_wszFaceName_get(rec) == "x" * 64
        with pytest.raises(TypeError) as err:
            tt.FontAttribute_wszFaceName_set(rec, "x" * 65)
        assert str(err.value) == "in method 'FontAttribute_wszFaceName_set', argument 2 of type 'wchar_t [LF_FACESIZE]'"
        tt.FontAttribute_nCharSet_set(rec, 255)
        with pytest.raises(OverflowError) as err:
            tt.FontAttribute_nCharSet_set(rec, 256)
        assert "'BYTE'" in str(err.value)
        tt.FontAttribute_bBold_set(rec, 0x101)
        assert tt.FontAttribute_bBold_get(rec) == 1
        # A whole-field face name is read no further than the field.
        tt.FontAttribute_fHeight_set(rec, 12.0)
        tt.JexTitleText_AddNewString(title, "Ab")
        assert tt.JexTitleText_SetFontAttr(title, 0, rec) == 1
    finally:
        tt.delete_FontAttribute(rec)
    with pytest.raises(ValueError) as err:
        tt.JexTitleText_SetFontAttr(title, 0, None)
    assert str(err.value) == ("invalid null reference in method 'JexTitleText_SetFontAttr', "
                              "argument 3 of type 'FontAttribute &'")


def test_constructor_forms_and_debug_hooks(tt, app_dir):
    import os
    for args in ((), ("a",), ("a", None)):
        obj = tt.new_JexTitleText(*args)
        tt.delete_JexTitleText(obj)
    with pytest.raises(NotImplementedError) as err:
        tt.new_JexTitleText("a", "b", "c")
    for form in ("JexTitleText(WCHAR *,WCHAR *)", "JexTitleText(WCHAR *)", "JexTitleText()"):
        assert form in str(err.value)
    lib = ctypes.CDLL(os.path.join(app_dir, "Modules", "_PyJexTitleText.so"))
    lib.OutputDebugImageBuffer.restype = ctypes.c_int32
    assert lib.OutputDebugImageBuffer(None, 0, 0, 0, 0, 0, 0) & 0xFFFFFFFF == 0x80000008
    lib.DrawOnScreen(None, 0, 0)


def test_buffers_and_engine_across_modules(tt, title):
    import _PyCodecBridge as cb
    import _PyJexTemplate as jt
    tt.JexTitleText_AddNewString(title, "Ab")
    tt.JexTitleText_UpdateOutputSize(title, 0, 320, 240)
    buf = tt.JexTitleText_GetStringBuffer(title)
    try:
        # The codec module takes the buffer as its own class.
        assert cb.CQELImageBuffer_GetRefCount(buf) >= 1
    finally:
        tt.JexTitleText_ReleaseBuffer(title, buf)
    # Given back, the buffer is gone: given back again it is a null buffer,
    # and its own calls are refused as on a deleted object.
    assert tt.JexTitleText_ReleaseBuffer(title, buf) is None
    with pytest.raises(TypeError, match="argument 1 of type 'CQELImageBuffer"):
        cb.CQELImageBuffer_GetRefCount(buf)
    host = tt.JexTitleText_GetHost(title)
    assert jt.IJex_Title2_GetStringCount(host) == 1
    assert jt.IJex_Title2_GetStringText(host, 0, None) == 2


def test_zero_scale_loses_nothing_and_zero_canvas_draws_empty(tt, title):
    tt.JexTitleText_AddNewString(title, "Ab")
    tt.JexTitleText_UpdateOutputSize(title, 0, 320, 240)
    before = (tt.JexTitleText_GetOutputSize(title), boxes(tt, title, 2))
    # A 0-wide scale keeps the character width scale and the string's start.
    assert tt.JexTitleText_UpdateOutputSize(title, 0, 0, 240) == 1
    assert tt.JexTitleText_UpdateOutputSize(title, 0, 0, 0) == 1
    tt.JexTitleText_UpdateOutputSize(title, 0, 320, 240)
    assert (tt.JexTitleText_GetOutputSize(title), boxes(tt, title, 2)) == before
    # An unfitted 0 x 0 canvas gives a buffer of no pixels; a negative one
    # gives none.
    tt.JexTitleText_UpdateOutputSize(title, -1, 0, 0)
    assert tt.JexTitleText_GetOutputSize(title) == (0, 0)
    assert drawn(tt, title) == (0, 0, b"")
    tt.JexTitleText_UpdateOutputSize(title, -1, -1, 1)
    assert tt.JexTitleText_GetOutputSize(title) == (-1, 1)
    with pytest.raises(RuntimeError, match="^Failed to CreateImageBuffer$"):
        tt.JexTitleText_GetStringBuffer(title)


def test_setters_colours_and_saved_title(tt, title):
    tt.JexTitleText_AddNewString(title, "Ab")
    host = tt.JexTitleText_GetHost(title)

    def colours(i):
        face = tt.new_FaceAttr()
        tt.IJex_Title2_GetCurrentFaceAttr(host, 0, i, face)
        out = [getattr(tt, "FaceAttr_color%d_get" % k)(face) for k in (1, 2, 3, 4)]
        tt.delete_FaceAttr(face)
        return out

    old = colours(0)
    assert tt.JexTitleText_SetFontColor(title, 0, 0x123456) == 1
    for i in (0, 1):
        assert colours(i) == [0x123456, 0x123456, old[2], old[3]]
    saved = tt.JexTitleText_SaveToBuffer(title)
    assert isinstance(saved, bytes) and len(saved) > 4
    with pytest.raises(RuntimeError, match="^LoadTitleFromBuffer Fail$"):
        tt.JexTitleText_LoadFromBuffer(title, saved[:-1])
    assert tt.JexTitleText_LoadFromBuffer(title, saved) == 1
    assert tt.JexTitleText_GetStringText(title, 0) == "Ab"
    buf = tt.JexTitleText_GetCharBuffer(title, 0, 0, 1, FACE, 0.5)
    try:
        w, h, _ = pixels(buf)
        assert (w, h) == tuple(tt.JexTitleText_GetCharInfo(title, 0, FACE)[3:])
    finally:
        tt.JexTitleText_ReleaseBuffer(title, buf)


def test_method_tables(tt):
    import types
    import _PyJexTemplate as jt

    def rows(m):
        return [n for n, v in vars(m).items() if isinstance(v, types.BuiltinFunctionType)]

    assert len(rows(jt)) == 631
    own = rows(tt)
    assert len(own) == 528
    shared = [n for n in rows(jt) if n in set(own)]
    fields = ["wszFaceName", "nCharSet", "fHeight", "bBold", "bItalic", "bUnderline", "bStrikeOut"]
    methods = ["GetHost", "GetStringText", "GetOutputSize", "GetStringRect", "GetCharacterRect", "UpdateOutputSize",
               "ReleaseBuffer", "GetStringBuffer", "GetCharBuffer", "GetCharInfo", "SaveToBuffer", "LoadFromBuffer",
               "SetFontStyle", "SetFontShapeStyle", "SetFontColor", "SetBorderColor", "SetFontAttr", "SetFontSize",
               "SetTextOpacity", "SetShadowDistance", "AddNewString", "DeleteString"]
    tail = ([f"FontAttribute_{f}_{d}" for f in fields for d in ("set", "get")]
            + ["new_FontAttribute", "delete_FontAttribute", "FontAttribute_swigregister", "FontAttribute_swiginit"]
            + ["SetDefault" + r for r in ("FloatRect", "FontStyle", "FaceAttr", "ShadowAttr", "BorderAttr", "StringAttr")]
            + ["new_JexTitleText", "delete_JexTitleText"] + ["JexTitleText_" + m for m in methods]
            + ["JexTitleText_swigregister", "JexTitleText_swiginit", "FromCOLORREF"])
    assert own[-len(tail):] == tail
    # The rest are the template module's shared rows, in its order.
    head = own[:-len(tail)]
    assert head[0].startswith("BezierCtrlV_") and head[-1].startswith("IJex_Title3")
    assert head == [n for n in shared if n in set(head)]


def test_a_missing_string_measures_at_the_modules_last_fit(tt):
    # A string number with no string measures 10 wide at the height of the
    # last string any object of the module measured; fits of other objects
    # on other threads at once leave it one of theirs.
    import threading
    sizes = ((320, 240), (640, 480), (960, 720))
    objs = [tt.new_JexTitleText() for _ in sizes]
    try:
        for o in objs:
            tt.JexTitleText_AddNewString(o, "Ab")
        heights = []
        for o, size in zip(objs, sizes):
            tt.JexTitleText_UpdateOutputSize(o, 0, *size)
            h = tt.JexTitleText_GetStringRect(o, 0)[3]
            heights.append(h)
            assert [tt.JexTitleText_GetStringRect(p, 5)[2:] for p in objs] == [(10, h)] * len(objs)
        assert len(set(heights)) == len(heights)

        def fit(o, size):
            for _ in range(20):
                tt.JexTitleText_UpdateOutputSize(o, 0, *size)
                tt.JexTitleText_GetStringRect(o, 0)

        threads = [threading.Thread(target=fit, args=pair) for pair in zip(objs, sizes)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        w, h = tt.JexTitleText_GetStringRect(objs[0], 5)[2:]
        assert w == 10 and h in heights
    finally:
        for o in objs:
            tt.delete_JexTitleText(o)


def test_two_threads_on_one_object_and_its_engine(tt, title):
    # One thread restyles (the object gives the interpreter lock up while
    # its engine works), the other loads and replaces the string through
    # the object and through its engine: every call answers or is refused
    # as busy, and none reaches a string the other has freed.
    import threading
    text = "A long title line " * 20  # long enough that the engine's work takes a while
    tt.JexTitleText_AddNewString(title, text)
    saved = tt.JexTitleText_SaveToBuffer(title)
    host = tt.JexTitleText_GetHost(title)
    wrong = []

    def drive(calls):
        for _ in range(40):
            for call in calls:
                try:
                    call()
                except RuntimeError as e:
                    if str(e) != "Busy with a call on another thread":
                        wrong.append(str(e))

    threads = [threading.Thread(target=drive, args=(calls,)) for calls in (
        [lambda: tt.JexTitleText_SetFontSize(title, 0, 20), lambda: tt.JexTitleText_UpdateOutputSize(title, 0, 640, 480)],
        [lambda: tt.JexTitleText_LoadFromBuffer(title, saved), lambda: tt.IJex_Title2_DeleteAllString(host),
         lambda: tt.IJex_Title2_InsertText(host, tt.IJex_Title2_AddNewString(host), 0, text)])]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert wrong == []


def test_calls_of_another_thread_while_the_object_is_deleted(tt):
    # The deletion gives the interpreter lock up while it waits for a
    # running call and while the engine is released; a call made meanwhile
    # answers, is refused as busy or finds no engine, and never reaches the
    # engine being released; once deleted the object is refused.
    import threading
    refused = {"Busy with a call on another thread", "Pointer NULL: m_pITitle"}
    wrong = []
    for _ in range(20):
        obj = tt.new_JexTitleText()
        tt.JexTitleText_AddNewString(obj, "A title line")
        started = threading.Event()

        def ask():
            while True:
                try:
                    answer = tt.JexTitleText_GetOutputSize(obj)
                    if not (isinstance(answer, tuple) and len(answer) == 2):
                        wrong.append(answer)
                except RuntimeError as e:
                    if str(e) not in refused:
                        wrong.append(str(e))
                except TypeError:
                    return
                started.set()

        asker = threading.Thread(target=ask)
        asker.start()
        assert started.wait(30)
        tt.delete_JexTitleText(obj)
        asker.join()
    assert wrong == []
