"""The template object through the staged module: output size, buffers,
drawing, character boxes, animations, style setters, saving and loading,
the dialog transfer and its failures."""

import ctypes
import math

import pytest
from image_buffer import pixels


@pytest.mark.parametrize("size, ratios, scale", [
    ((640, 480), (2.0, 2.0), 1.0),
    ((1920, 1080), (6.0, 4.5), 0.75),
    ((320, 240), (1.0, 1.0), 1.0),
])
def test_output_size(jt, template, size, ratios, scale):
    obj, engine = template()
    assert jt.Qel_JexTemplate_AddNewString(obj, "Hi") == 0
    assert jt.Qel_JexTemplate_UpdateOutputSize(obj, *size) == 1
    width, height, stride, wr, hr = engine.title()
    assert (width, height, stride) == (size[0], size[1], 4 * size[0])
    assert (wr, hr) == pytest.approx(ratios, rel=1e-6)
    assert engine.char_scale() == pytest.approx(scale, rel=1e-6)
    assert jt.Qel_JexTemplate_GetOutputSize(obj) == size


@pytest.mark.parametrize("width, stride", [
    (2**29, 2**31 - 1), (2**31 - 1, 2**31 - 1), (-2**29 - 1, -2**31), (-2**31, -2**31)])
def test_row_bytes_past_the_32_bit_range_are_held_at_its_ends(jt, template, width, stride):
    obj, engine = template()
    assert jt.Qel_JexTemplate_UpdateOutputSize(obj, width, 7) == 1
    assert engine.title()[:3] == (width, 7, stride)


def test_zero_width_keeps_the_character_scale(jt, template):
    obj, engine = template()
    jt.Qel_JexTemplate_AddNewString(obj, "Hi")
    jt.Qel_JexTemplate_UpdateOutputSize(obj, 1920, 1080)
    assert jt.Qel_JexTemplate_UpdateOutputSize(obj, 0, 100) == 1
    assert jt.Qel_JexTemplate_GetOutputSize(obj) == (0, 100)
    assert engine.char_scale() == pytest.approx(0.75)
    assert math.isfinite(engine.char_scale())


def test_buffers(jt, template):
    obj, _ = template()
    buf = jt.Qel_JexTemplate_CreateBuffer(obj, 8, 4)
    assert jt.Qel_JexTemplate_GetBufferSize(obj, buf) == (8, 4)
    assert pixels(buf) == (8, 4, bytes(8 * 4 * 4))
    jt.Qel_JexTemplate_ReleaseBuffer(obj, buf)
    # Given back, the buffer is gone: given back again it is a null buffer.
    assert jt.Qel_JexTemplate_ReleaseBuffer(obj, buf) is None
    assert jt.Qel_JexTemplate_ReleaseCharBuffer(obj, buf) is None
    with pytest.raises(RuntimeError, match="^Pointer NULL: pBuf$"):
        jt.Qel_JexTemplate_GetBufferSize(obj, buf)
    assert jt.Qel_JexTemplate_ReleaseBuffer(obj, None) is None
    assert jt.Qel_JexTemplate_ReleaseCharBuffer(obj, None) is None
    with pytest.raises(RuntimeError, match="^Pointer NULL: pBuf$"):
        jt.Qel_JexTemplate_GetBufferSize(obj, None)


def test_one_string_drawn_inside_its_character_boxes(jt, template):
    obj, _ = template()
    assert jt.Qel_JexTemplate_AddNewString(obj, "Hi") == 0
    assert jt.Qel_JexTemplate_AddNewString(obj, "Other") == 0
    assert jt.Qel_JexTemplate_GetStringText(obj, 0) == "Hi"
    assert jt.Qel_JexTemplate_GetStringText(obj, 7) == ""
    jt.Qel_JexTemplate_UpdateOutputSize(obj, 640, 480)
    buf = jt.Qel_JexTemplate_CreateBuffer(obj, 320, 240)
    try:
        assert jt.Qel_JexTemplate_OutputBuffer(obj, buf, 1.0) == (0, 0, 0, 0)
        # The canvas follows the buffer, whatever was set before.
        assert jt.Qel_JexTemplate_GetOutputSize(obj) == (320, 240)
        w, h, data = pixels(buf)
        inked = {(i // 4 % w, i // 4 // w) for i in range(3, len(data), 4) if data[i]}
        assert inked
        boxes = []
        for index in range(2):
            x, y, alpha = jt.Qel_JexTemplate_GetCharInfo(obj, 0, index, 0, jt.TITLE_OBJECT_FACE, 1.0)
            cut = jt.Qel_JexTemplate_GetCharBuffer(obj, 0, index, 0, jt.TITLE_OBJECT_FACE, 1.0)
            cw, ch = jt.Qel_JexTemplate_GetBufferSize(obj, cut)
            _, _, cdata = pixels(cut)
            assert any(cdata[3::4])
            jt.Qel_JexTemplate_ReleaseCharBuffer(obj, cut)
            boxes.append((x, y, cw, ch))
        # Allow the stroke and shadow around each face box.
        margin = 12
        assert all(any(bx - margin <= px < bx + bw + margin and by - margin <= py < by + bh + margin
                       for bx, by, bw, bh in boxes) for px, py in inked)
    finally:
        jt.Qel_JexTemplate_ReleaseBuffer(obj, buf)


def drawn(jt, obj, width, height):
    """The pixels OutputBuffer draws into a fresh buffer of that size."""
    buf = jt.Qel_JexTemplate_CreateBuffer(obj, width, height)
    try:
        jt.Qel_JexTemplate_OutputBuffer(obj, buf, 1.0)
        return pixels(buf)
    finally:
        jt.Qel_JexTemplate_ReleaseBuffer(obj, buf)


@pytest.mark.parametrize("face", ["", "Nimbus Sans", "Liberation Sans", "DejaVu Sans"])
@pytest.mark.parametrize("size", [(320, 240), (1280, 960)])
def test_a_title_at_the_origin_lies_whole_inside_its_canvas(jt, template, size, face):
    # Capitals and figures, face only, in the default face and in faces
    # whose ascents stand differently to their capitals (one not installed
    # stands in for another; Nimbus Sans's ascent stops short of its
    # capitals): the ink starts below the canvas's top row and ends above
    # its bottom one.
    obj, _ = template()
    text = "SUMMER 2026"
    jt.Qel_JexTemplate_AddNewString(obj, text)
    if face:
        host = jt.Qel_JexTemplate_GetHost(obj)
        style = jt.new_FontStyle()
        assert jt.IJex_Title2_GetCurrentFontStyle(host, 0, 0, style) == 0
        jt.FontStyle_faceName_set(style, face)
        assert jt.IJex_Title2_SetUIFontStyle(host, style) == 0
        assert jt.IJex_Title2_ChangeToUIFontAttr(host, 0, 0, len(text)) == 0
    assert jt.Qel_JexTemplate_SetFontStyle(obj, 0, 1, 0, 0) == 1
    assert jt.Qel_JexTemplate_SetFontSize(obj, 0, 48.0) == 1
    w, h, data = drawn(jt, obj, *size)
    rows = [y for y in range(h) if any(data[4 * w * y + 3:4 * w * (y + 1):4])]
    assert rows and 0 < rows[0] and rows[-1] < h - 1, (rows[:1], rows[-1:])


# Strings removed through the engine before the template adds its own,
# which is then numbered on from them.
RENUMBERED = [
    ("deleted", lambda jt, host: jt.IJex_Title2_DeleteString(host, 0), 1),
    ("all deleted", lambda jt, host: jt.IJex_Title2_DeleteAllString(host), 1),
    ("deleted twice", lambda jt, host: [jt.IJex_Title2_DeleteString(host, 0), jt.IJex_Title2_AddNewString(host, 1.0),
                                        jt.IJex_Title2_DeleteString(host, 1)], 2),
]


@pytest.mark.parametrize("remove, number", [r[1:] for r in RENUMBERED], ids=[r[0] for r in RENUMBERED])
def test_a_string_added_after_deleted_ones_is_scaled_as_the_first(jt, template, remove, number):
    first, first_engine = template()
    assert jt.Qel_JexTemplate_AddNewString(first, "Xy") == 0
    jt.Qel_JexTemplate_UpdateOutputSize(first, 640, 240)
    expected = (first_engine.char_scale(0), drawn(jt, first, 640, 240))
    obj, engine = template()
    jt.Qel_JexTemplate_AddNewString(obj, "Xy")
    remove(jt, jt.Qel_JexTemplate_GetHost(obj))
    assert jt.Qel_JexTemplate_AddNewString(obj, "Xy") == number
    jt.Qel_JexTemplate_UpdateOutputSize(obj, 640, 240)
    assert engine.char_scale(number) == pytest.approx(0.5)
    assert (engine.char_scale(number), drawn(jt, obj, 640, 240)) == expected


def test_output_refuses_buffers_not_four_bytes_a_pixel(jt, template):
    import _PyCodecBridge as codec
    obj, _ = template()
    jt.Qel_JexTemplate_AddNewString(obj, "Hi")
    narrow = codec.new_CQELImageBuffer()
    codec.CQELImageBuffer_Allocate(narrow, 16, 16, 3)
    before = ctypes.string_at(int(codec.CQELImageBuffer_GetData(narrow)), 16 * 16 * 3)
    with pytest.raises(RuntimeError, match="^DrawTitleEffect failed file: $"):
        jt.Qel_JexTemplate_OutputBuffer(obj, narrow, 1.0)
    assert ctypes.string_at(int(codec.CQELImageBuffer_GetData(narrow)), 16 * 16 * 3) == before
    with pytest.raises(RuntimeError, match="^pIBuffer is NULL file: $"):
        jt.Qel_JexTemplate_OutputBuffer(obj, None, 1.0)
    codec.delete_CQELImageBuffer(narrow)


def test_animation(jt, template):
    obj, engine = template()
    jt.Qel_JexTemplate_AddNewString(obj, "Hi")
    assert jt.Qel_JexTemplate_SetAnimation(obj, 0, "x" * 2000) == 1
    assert engine.path_keyframes() == 4
    assert jt.Qel_JexTemplate_SetAnimation(obj, 0, "x") == 1
    assert engine.path_keyframes() == 4
    alphas = [jt.Qel_JexTemplate_GetCharInfo(obj, 0, 0, 0, 0, t)[2] for t in (0.165, 0.5, 1.0)]
    assert alphas == [127, 255, 0]
    assert jt.Qel_JexTemplate_GetAnimation(obj, 0) == "PATH_NOEFFECT"
    assert jt.Qel_JexTemplate_GetAvailableAnimations(obj) == []


@pytest.mark.parametrize("value, stored", [(255.9, 255), (256.0, 0), (-1.0, 255), (128.0, 128)])
def test_text_opacity_keeps_the_low_byte(jt, template, value, stored):
    obj, engine = template()
    jt.Qel_JexTemplate_AddNewString(obj, "Hi")
    assert jt.Qel_JexTemplate_SetTextOpacity(obj, 0, value, 10.0, 20.0) == 1
    assert jt.FaceAttr_alpha_get(engine.face(0, 1)) == stored
    assert jt.BorderAttr_alpha_get(engine.border(0, 1)) == 10
    assert jt.ShadowAttr_alpha_get(engine.shadow(0, 1)) == 20


def test_style_setters_restyle_the_whole_string(jt, template):
    obj, engine = template()
    jt.Qel_JexTemplate_AddNewString(obj, "Abc")
    face, border, shadow = engine.face(), engine.border(), engine.shadow()
    assert (jt.FaceAttr_enable_get(face), jt.BorderAttr_enable_get(border),
            jt.ShadowAttr_enableFace_get(shadow), jt.ShadowAttr_enableBorder_get(shadow)) == (1, 1, 1, 1)
    assert jt.Qel_JexTemplate_SetFontStyle(obj, 0, 0, 1, 0) == 1
    assert jt.Qel_JexTemplate_SetShadowDistance(obj, 0, 7.5) == 1
    assert jt.Qel_JexTemplate_SetFontColor(obj, 0, 0x0000FF) == 1
    assert jt.Qel_JexTemplate_SetBorderColor(obj, 0, 0x00FF00) == 1
    face, border, shadow = engine.face(0, 2), engine.border(0, 2), engine.shadow(0, 2)
    assert jt.FaceAttr_enable_get(face) == 0 and jt.BorderAttr_enable_get(border) == 1
    assert jt.ShadowAttr_enableFace_get(shadow) == 0
    assert (jt.ShadowAttr_offsetX_get(shadow), jt.ShadowAttr_offsetY_get(shadow)) == (7.5, 7.5)
    assert [getattr(jt, "FaceAttr_color%d_get" % i)(face) for i in range(1, 5)] == [0xFF] * 4
    assert [getattr(jt, "BorderAttr_color%d_get" % i)(border) for i in range(1, 5)] == [0xFF00] * 4


def test_save_and_load(jt, template):
    obj, engine = template()
    jt.Qel_JexTemplate_AddNewString(obj, "Hi")
    jt.Qel_JexTemplate_SetBorderColor(obj, 0, 0x123456)
    saved = jt.Qel_JexTemplate_SaveToBuffer(obj)
    assert isinstance(saved, bytes) and int.from_bytes(saved[:4], "little") == len(saved) - 4
    other, other_engine = template()
    jt.Qel_JexTemplate_AddNewString(other, "Zz")
    assert jt.Qel_JexTemplate_LoadFromBuffer(other, saved) == 1
    assert jt.Qel_JexTemplate_GetStringText(other, 0) == "Hi"
    assert jt.BorderAttr_color1_get(other_engine.border()) == 0x123456
    for short in (b"", saved[:3], saved[:-1]):
        with pytest.raises(RuntimeError, match="^LoadTitleFromBuffer Fail$"):
            jt.Qel_JexTemplate_LoadFromBuffer(other, short)
    assert jt.Qel_JexTemplate_GetStringText(other, 0) == "Hi"
    with pytest.raises(TypeError):
        jt.Qel_JexTemplate_LoadFromBuffer(other, "text")
    with pytest.raises(RuntimeError, match="^Pointer NULL: pBuf$"):
        jt.Qel_JexTemplate_LoadFromBuffer(other, None)


def test_dialog_transfer_without_a_dialog(jt, template):
    obj, _ = template()
    assert jt.Qel_JexTemplate_SaveFontsToDialog(obj, None, 0, 0) == 0
    assert jt.Qel_JexTemplate_LoadFontsFromDialog(obj, None, 0, 0, 1) == 0


def test_constructor_forms(jt, template):
    for args in ((), ("a",), ("a", 2.0), ("a", 2.0, "b")):
        obj, _ = template(*args)
        assert jt.Qel_JexTemplate_UpdateOutputSize(obj, 64, 48) == 1
        assert jt.Qel_JexTemplate_GetOutputSize(obj) == (64, 48)
    with pytest.raises(NotImplementedError) as err:
        jt.new_Qel_JexTemplate("a", 1.0, "b", 4)
    assert ("    Qel_JexTemplate(WCHAR *,float,WCHAR *)\n    Qel_JexTemplate(WCHAR *,float)\n"
            "    Qel_JexTemplate(WCHAR *)\n    Qel_JexTemplate()\n") in str(err.value)


def test_without_the_allocator_plug_in(private_tree):
    out = private_tree('''
        o = jt.new_Qel_JexTemplate()
        for f in ("CreateBuffer", "GetCharBuffer"):
            args = (8, 4) if f == "CreateBuffer" else (0, 0, 0, 0, 1.0)
            try:
                getattr(jt, "Qel_JexTemplate_" + f)(o, *args)
            except RuntimeError as e:
                print(f, e)
        print(jt.Qel_JexTemplate_AddNewString(o, "Hi"), jt.Qel_JexTemplate_GetStringText(o, 0))
        jt.delete_Qel_JexTemplate(o)
    ''')
    assert out.splitlines() == ["CreateBuffer Pointer NULL: m_pBufferAllocator",
                                "GetCharBuffer Pointer NULL: m_pBufferAllocator", "0 Hi"]
