"""The font dialog through the staged module: its records after
construction, the no-effect slots, the headless run, the factories and the
template object's transfer through a real dialog."""

import ctypes
import os

import pytest


@pytest.fixture
def dialog(jt):
    holder = jt.new_FontDialog()
    yield jt.FontDialog_GetFontDialog(holder)
    jt.delete_FontDialog(holder)


def records(jt, d):
    font, face, border, shadow = jt.new_FontStyle(), jt.new_FaceAttr(), jt.new_BorderAttr(), jt.new_ShadowAttr()
    assert (jt.ICFontDialog_GetFontStyle(d, font), jt.ICFontDialog_GetFaceAttr(d, face),
            jt.ICFontDialog_GetBorderAttr(d, border), jt.ICFontDialog_GetShadowAttr(d, shadow)) == (1, 1, 1, 1)
    return font, face, border, shadow


def look(jt, d):
    """The dialog's records as comparable values."""
    def fields(rec, cls):
        return tuple(getattr(jt, name)(rec) for name in sorted(dir(jt))
                     if name.startswith(cls + "_") and name.endswith("_get"))
    font, face, border, shadow = records(jt, d)
    return (fields(font, "FontStyle"), fields(face, "FaceAttr"), fields(border, "BorderAttr"),
            fields(shadow, "ShadowAttr"))


def test_fresh_dialog(jt, dialog):
    font, face, border, shadow = records(jt, dialog)
    assert jt.FontStyle_faceName_get(font) == "Helvetica" and jt.FontStyle_height_get(font) == 24.0
    assert [jt.FontStyle_bold_get(font), jt.FontStyle_italic_get(font), jt.FontStyle_underline_get(font),
            jt.FontStyle_strikeOut_get(font)] == [0, 0, 0, 0]
    assert (jt.FaceAttr_enable_get(face), jt.FaceAttr_color1_get(face), jt.FaceAttr_alpha_get(face)) == (1, 0xFFFFFF, 255)
    assert (jt.BorderAttr_size_get(border), jt.BorderAttr_color1_get(border)) == (3, 0xFF)
    assert (jt.ShadowAttr_alpha_get(shadow), jt.ShadowAttr_blurRadius_get(shadow),
            jt.ShadowAttr_offsetX_get(shadow), jt.ShadowAttr_offsetY_get(shadow)) == (128, 3, 3.0, 3.0)
    assert "ICFontDialog *" in repr(dialog)


def test_no_effect_slots_change_nothing(jt, dialog):
    before = look(jt, dialog)
    calls = [
        ("SetResourcePath", ("p",)), ("SetJexTitlePath", ("p",)), ("SetFontSizeLimit", (1, 99)),
        ("SetBackgroundColor", (0xFF,)), ("SetSampleText", ("text",)), ("ModifyStyle", (1, 2)),
    ]
    for name, args in calls:
        assert getattr(jt, "ICFontDialog_" + name)(dialog, *args) == 0, name
    assert look(jt, dialog) == before


def test_records_copy_whole_and_refuse_none(jt, dialog):
    font = jt.new_FontStyle()
    jt.FontStyle_faceName_set(font, "Liberation Sans")
    jt.FontStyle_height_set(font, 30.0)
    jt.FontStyle_bold_set(font, 1)
    assert jt.ICFontDialog_SetFontStyle(dialog, font) == 1
    back = jt.new_FontStyle()
    assert jt.ICFontDialog_GetFontStyle(dialog, back) == 1
    assert (jt.FontStyle_faceName_get(back), jt.FontStyle_height_get(back), jt.FontStyle_bold_get(back)) == \
        ("Liberation Sans", 30.0, 1)
    before = look(jt, dialog)
    for name in ("SetFontStyle", "GetFontStyle", "SetFaceAttr", "GetBorderAttr", "SetTitleAttr", "GetCharAttr"):
        assert getattr(jt, "ICFontDialog_" + name)(dialog, None) == 0, name
    assert look(jt, dialog) == before


def test_headless_run_stores_nothing(jt, dialog):
    font = jt.new_FontStyle()
    jt.FontStyle_faceName_set(font, "Liberation Serif")
    jt.ICFontDialog_SetFontStyle(dialog, font)
    before = look(jt, dialog)
    assert jt.ICFontDialog_ShowDialog(dialog, None) == 2
    assert look(jt, dialog) == before


def test_factories(jt, app_dir):
    lib = ctypes.CDLL(os.path.join(app_dir, "Modules", "_PyJexTemplate.so"))
    lib.GetTitleFontDialog.restype = ctypes.c_void_p
    lib.ReleaseTitleFontDialog.argtypes = [ctypes.c_void_p]
    lib.ReleaseTitleFontDialog.restype = ctypes.c_int8
    assert lib.ReleaseTitleFontDialog(None) == 1
    made = lib.GetTitleFontDialog()
    assert made and lib.ReleaseTitleFontDialog(made) == 1
    with pytest.raises(NotImplementedError) as err:
        jt.new_FontDialog("a", "b")
    assert "    FontDialog(WCHAR *)\n    FontDialog()\n" in str(err.value)
    holder = jt.new_FontDialog("name")
    try:
        assert int(jt.FontDialog_GetFontDialog(holder, "path")) == int(jt.FontDialog_GetFontDialog(holder))
    finally:
        jt.delete_FontDialog(holder)


def test_transfer_through_the_dialog(jt, template, dialog):
    obj, engine = template()
    jt.Qel_JexTemplate_AddNewString(obj, "Hey")
    jt.Qel_JexTemplate_SetBorderColor(obj, 0, 0x00FF00)
    jt.Qel_JexTemplate_SetFontSize(obj, 0, 40.0)
    assert jt.Qel_JexTemplate_SaveFontsToDialog(obj, dialog, 0, 1) == 1
    font, _, border, _ = records(jt, dialog)
    assert jt.BorderAttr_color1_get(border) == 0x00FF00 and jt.FontStyle_height_get(font) == 40.0
    jt.BorderAttr_color1_set(border, 0x123456)
    jt.ICFontDialog_SetBorderAttr(dialog, border)
    assert jt.Qel_JexTemplate_LoadFontsFromDialog(obj, dialog, 0, 0, 3) == 1
    assert [jt.BorderAttr_color1_get(engine.border(0, i)) for i in range(3)] == [0x123456] * 3
