"""The font dialog through the staged module: its records after
construction, the no-effect slots, the headless and scripted runs of the
font panel, the factories and the template object's transfer through a real
dialog."""

import ctypes
import json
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


@pytest.fixture
def panel_script(tmp_path, monkeypatch):
    """Answers for the font panel's runs; returns the runs' logged states."""
    def answer(*lines):
        path = tmp_path / "answers"
        path.write_text("".join(line + "\n" for line in lines))
        monkeypatch.setenv("VX_PANEL_SCRIPT", str(path))
        log = tmp_path / "answers.log"
        return lambda: [json.loads(line) for line in log.read_text().splitlines()] if log.exists() else []
    return answer


def set_font(jt, dialog, name, height, bold=0):
    font = jt.new_FontStyle()
    jt.ICFontDialog_GetFontStyle(dialog, font)
    jt.FontStyle_faceName_set(font, name)
    jt.FontStyle_height_set(font, height)
    jt.FontStyle_bold_set(font, bold)
    assert jt.ICFontDialog_SetFontStyle(dialog, font) == 1


@pytest.mark.parametrize("answer", ["cancel", "close", "check text off; well border 0 1 0; cancel", ""])
def test_unconfirmed_runs_store_nothing(jt, dialog, panel_script, answer):
    panel_script(answer)
    set_font(jt, dialog, "Liberation Serif", 18.0)
    before = look(jt, dialog)
    assert jt.ICFontDialog_ShowDialog(dialog, None) == 2
    assert look(jt, dialog) == before


def test_confirmed_run_stores_font_toggles_and_colours(jt, dialog, panel_script):
    panel_script("font Liberation Sans Bold 30; check text off; well text 0.5 0 1; well border 1 0 0; confirm")
    set_font(jt, dialog, "Liberation Serif", 18.0)
    _, face_before, _, _ = records(jt, dialog)
    assert jt.ICFontDialog_ShowDialog(dialog, None) == 1
    font, face, border, shadow = records(jt, dialog)
    assert (jt.FontStyle_faceName_get(font), jt.FontStyle_height_get(font)) == ("LiberationSans-Bold", 30.0)
    assert jt.FontStyle_bold_get(font) == 0  # the name carries the style; the flag keeps its value
    assert jt.FaceAttr_enable_get(face) == 0
    assert jt.FaceAttr_color1_get(face) == 127 | 0xFF << 16  # 0.5 truncates to 127
    for field in ("color2", "alpha", "gradType"):
        assert getattr(jt, "FaceAttr_%s_get" % field)(face) == getattr(jt, "FaceAttr_%s_get" % field)(face_before)
    assert (jt.BorderAttr_enable_get(border), jt.BorderAttr_color1_get(border)) == (1, 0xFF)
    assert (jt.ShadowAttr_enableFace_get(shadow), jt.ShadowAttr_color1_get(shadow)) == (1, 0)


def test_confirm_keeps_traits_and_round_trips_colours(jt, dialog, panel_script):
    panel_script("confirm")
    set_font(jt, dialog, "Liberation Sans", 30.0, bold=1)
    face = jt.new_FaceAttr()
    jt.ICFontDialog_GetFaceAttr(dialog, face)
    jt.FaceAttr_color1_set(face, 0x123456)
    jt.ICFontDialog_SetFaceAttr(dialog, face)
    assert jt.ICFontDialog_ShowDialog(dialog, None) == 1
    font, face, border, _ = records(jt, dialog)
    # The bold face the panel was shown with, the colours as they were.
    assert (jt.FontStyle_faceName_get(font), jt.FontStyle_height_get(font), jt.FontStyle_bold_get(font)) == \
        ("LiberationSans-Bold", 30.0, 1)
    assert (jt.FaceAttr_color1_get(face), jt.BorderAttr_color1_get(border)) == (0x123456, 0xFF)


@pytest.mark.parametrize("red, expected", [
    (1.0, 0xFF),
    (0.5, 127),            # x 255, truncated
    (2.0, 0xFE),           # 510: the low 8 bits
    (-0.5, 0x81),          # -127: the low 8 bits
    (10000000.0, 0x80),    # 2550000000: past 32 bits, still its low 8 bits
])
def test_well_components_keep_their_low_8_bits(jt, dialog, panel_script, red, expected):
    panel_script("well text %r 0 0; confirm" % red)
    assert jt.ICFontDialog_ShowDialog(dialog, None) == 1
    _, face, _, _ = records(jt, dialog)
    assert jt.FaceAttr_color1_get(face) == expected


def test_confirm_without_a_selected_font_keeps_name_and_size(jt, dialog, panel_script):
    panel_script("check border off; confirm")
    set_font(jt, dialog, "No Such Face Anywhere", 21.0)
    assert jt.ICFontDialog_ShowDialog(dialog, None) == 1
    font, _, border, _ = records(jt, dialog)
    assert (jt.FontStyle_faceName_get(font), jt.FontStyle_height_get(font)) == ("No Such Face Anywhere", 21.0)
    assert jt.BorderAttr_enable_get(border) == 0


def test_prepared_panel(jt, dialog, panel_script):
    states = panel_script("cancel")
    shadow = jt.new_ShadowAttr()
    jt.ICFontDialog_GetShadowAttr(dialog, shadow)
    jt.ShadowAttr_enableFace_set(shadow, 0)
    jt.ShadowAttr_color1_set(shadow, 0x0080FF)
    jt.ICFontDialog_SetShadowAttr(dialog, shadow)
    assert jt.ICFontDialog_ShowDialog(dialog, None) == 2
    [state] = states()
    # "Helvetica" shows as fontconfig's match for it, at the font member's size.
    assert (state["panel"], state["size"], state["modes"]) == ("font", 24, 7) and state["font"]
    view = state["accessory"]
    assert view["frame"] == [0, 0, 445, 75]
    got = [(v["view"], v.get("title"), v.get("type"), v.get("action"), v["frame"]) for v in view["subviews"]]
    assert got == [
        ("button", "Text", 3, "", [5, 55, 90, 15]),
        ("button", "Shadow", 3, "", [5, 30, 90, 15]),
        ("button", "Border", 3, "", [5, 5, 90, 15]),
        ("well", None, None, None, [100, 55, 40, 15]),
        ("well", None, None, None, [100, 30, 40, 15]),
        ("well", None, None, None, [100, 5, 40, 15]),
        ("button", "Cancel", 1, "cancelRequest:", [295, 5, 70, 20]),
        ("button", "Confirm", 1, "confirmRequest:", [370, 5, 70, 20]),
    ]
    assert [v["state"] for v in view["subviews"][:3]] == [1, 0, 1]
    wells = [v["color"] for v in view["subviews"][3:6]]
    assert wells[0] == pytest.approx([1, 1, 1, 1]) and wells[2] == pytest.approx([1, 0, 0, 1])
    assert wells[1] == pytest.approx([1, 128 * 0.003921568859368563, 0, 1], abs=1e-6)
