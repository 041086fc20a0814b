"""The font dialog on a display: the desktop's font chooser with the
accessory view's check boxes, colour buttons and push buttons, shown as a
window and answered by the test GTK module; what the dialog showed and what
the records hold after the run."""

import pytest


@pytest.fixture
def dialog(jt, desktop):
    holder = jt.new_FontDialog()
    yield jt.FontDialog_GetFontDialog(holder)
    jt.delete_FontDialog(holder)


def records(jt, d):
    font, face, border, shadow = jt.new_FontStyle(), jt.new_FaceAttr(), jt.new_BorderAttr(), jt.new_ShadowAttr()
    jt.ICFontDialog_GetFontStyle(d, font)
    jt.ICFontDialog_GetFaceAttr(d, face)
    jt.ICFontDialog_GetBorderAttr(d, border)
    jt.ICFontDialog_GetShadowAttr(d, shadow)
    return font, face, border, shadow


def set_font(jt, d, name, height):
    font = jt.new_FontStyle()
    jt.ICFontDialog_GetFontStyle(d, font)
    jt.FontStyle_faceName_set(font, name)
    jt.FontStyle_height_set(font, height)
    assert jt.ICFontDialog_SetFontStyle(d, font) == 1


def test_confirmed_run_stores_the_chosen_font_toggles_and_colours(jt, dialog, desktop):
    set_font(jt, dialog, "Liberation Sans", 18.0)
    desktop.answer("font Liberation Serif Bold 30; check Text off; well Border 0 1 0; press Confirm")
    assert jt.ICFontDialog_ShowDialog(dialog, None) == 1
    font, face, border, shadow = records(jt, dialog)
    assert (jt.FontStyle_faceName_get(font), jt.FontStyle_height_get(font)) == ("LiberationSerif-Bold", 30.0)
    assert (jt.FaceAttr_enable_get(face), jt.FaceAttr_color1_get(face)) == (0, 0xFFFFFF)
    assert (jt.BorderAttr_enable_get(border), jt.BorderAttr_color1_get(border)) == (1, 0x00FF00)
    assert (jt.ShadowAttr_enableFace_get(shadow), jt.ShadowAttr_color1_get(shadow)) == (1, 0)
    [shown] = desktop.shown()
    # The panel as prepared: the font it was given, face, style and size to
    # choose, the accessory's controls by the rows and columns of their
    # frames (the wells showing white, black and red).
    assert (shown["title"], shown["font"], shown["level"]) == ("Fonts", "Liberation Sans 18", 3)
    controls = sorted(shown["controls"], key=lambda c: (c[-1], c[-2]))
    assert controls == [
        ["check", "Text", True, 0, 0], ["well", [1, 1, 1], 1, 0],
        ["check", "Shadow", True, 0, 1], ["well", [0, 0, 0], 1, 1],
        ["check", "Border", True, 0, 2], ["well", [1, 0, 0], 1, 2],
        ["button", "Cancel", 2, 2], ["button", "Confirm", 3, 2]]


@pytest.mark.parametrize("answer", ["font Liberation Serif 40; check Border off; press Cancel", "close",
                                    "font Liberation Serif 40; check Border off; key Escape"])
def test_cancelled_or_closed_runs_store_nothing(jt, dialog, desktop, answer):
    set_font(jt, dialog, "Liberation Sans", 18.0)
    before = [[getattr(jt, n)(r) for n in sorted(dir(jt)) if n.startswith(c + "_") and n.endswith("_get")]
              for r, c in zip(records(jt, dialog), ("FontStyle", "FaceAttr", "BorderAttr", "ShadowAttr"))]
    desktop.answer(answer)
    assert jt.ICFontDialog_ShowDialog(dialog, None) == 2
    after = [[getattr(jt, n)(r) for n in sorted(dir(jt)) if n.startswith(c + "_") and n.endswith("_get")]
             for r, c in zip(records(jt, dialog), ("FontStyle", "FaceAttr", "BorderAttr", "ShadowAttr"))]
    assert after == before
    assert len(desktop.shown()) == 1
