"""Views into a record (a record held inside it, an array field, a matrix
element) once the record is destroyed, by its delete_ or by the collection
of its script object: a use of the view is refused as a deleted object (an
array copied from it as a null reference), never reading the freed record;
views into views go with them."""

import gc

import pytest

from conftest import raised

REFUSED = (TypeError, "in method '{}', argument 1 of type '{}'")
NULL_ARRAY = (ValueError, "invalid null reference in variable '{}' of type '{}'")


def first_float(cs, h):
    return cs.FloatArray___getitem__(cs.FloatArray_frompointer(h), 0)


# (owner's class, the readers from the owner inward, a use of the view `h`,
# what the use raises once the owner is gone)
VIEWS = [
    ("BlendParam", ["BlendParam_dissolve_param_get"], lambda cs, h: cs.DissolveParam_dissolve_key_get(h),
     REFUSED[0], REFUSED[1].format("DissolveParam_dissolve_key_get", "Dorvik::DissolveParam *")),
    ("FillToolParam", ["FillToolParam_prmBlend_get"], lambda cs, h: cs.BlendParam_nOpacity_get(h),
     REFUSED[0], REFUSED[1].format("BlendParam_nOpacity_get", "Dorvik::BlendParam *")),
    ("FillToolParam", ["FillToolParam_prmBlend_get", "BlendParam_dissolve_param_get"], lambda cs, h: cs.DissolveParam_dissolve_scale_set(h, 3),
     REFUSED[0], REFUSED[1].format("DissolveParam_dissolve_scale_set", "Dorvik::DissolveParam *")),
    ("FillToolParam", ["FillToolParam_prmFill_get", "FillParam_FillColor_get"], lambda cs, h: cs.Color_R_get(h),
     REFUSED[0], REFUSED[1].format("Color_R_get", "Dorvik::Color *")),
    ("FillToolParam", ["FillToolParam_ApplyROI_get"], lambda cs, h: cs.Rect_right_get(h),
     REFUSED[0], REFUSED[1].format("Rect_right_get", "Dorvik::Rect *")),
    ("LayerStylesParam", ["LayerStylesParam_shadowParam_get"], lambda cs, h: cs.DropShadowParam_size_get(h),
     REFUSED[0], REFUSED[1].format("DropShadowParam_size_get", "Dorvik::DropShadowParam *")),
    ("LayerStylesParam", ["LayerStylesParam_borderParam_get", "BorderParam_color_get"], lambda cs, h: cs.Color_A_get(h),
     REFUSED[0], REFUSED[1].format("Color_A_get", "Dorvik::Color *")),
    ("SelectionShape", ["SelectionShape_ptBegin_get"], lambda cs, h: cs.Point_x_get(h),
     REFUSED[0], REFUSED[1].format("Point_x_get", "Dorvik::Point *")),
    ("SelectionParam", ["SelectionParam_selectShape_get", "SelectionShape_RectFitShape_get"], lambda cs, h: cs.RectF_bottom_get(h),
     REFUSED[0], REFUSED[1].format("RectF_bottom_get", "Dorvik::RectF *")),
    ("BufferData", ["BufferData_rectROI_get"], lambda cs, h: cs.Rect_left_set(h, 1),
     REFUSED[0], REFUSED[1].format("Rect_left_set", "Dorvik::Rect *")),
    ("TextContour", ["TextContour_Corner_get"], lambda cs, h: cs._Point_x_get(h),
     REFUSED[0], REFUSED[1].format("_Point_x_get", "Dorvik::_Point *")),
    ("ShapeParam", ["ShapeParam_DashLinePattern_get"], lambda cs, h: cs.ShapeParam_DashLinePattern_set(cs.new_ShapeParam(), h),
     NULL_ARRAY[0], NULL_ARRAY[1].format("DashLinePattern", "float [16]")),
    ("ShadowInfo", ["ShadowInfo_transform_matrix_get"], lambda cs, h: cs.ShadowInfo_transform_matrix_set(cs.new_ShadowInfo(), h),
     NULL_ARRAY[0], NULL_ARRAY[1].format("transform_matrix", "float [16]")),
    ("FillParam", ["FillParam_bOption_get"], lambda cs, h: cs.FillParam_bOption_set(cs.new_FillParam(), h),
     NULL_ARRAY[0], NULL_ARRAY[1].format("bOption", "bool [8]")),
    ("TransformMatrix4x4", ["TransformMatrix4x4_m12"], first_float,
     ValueError, "invalid null reference in method 'FloatArray_frompointer', argument 1 of type 'float *'"),
    ("TransformMatrix4x4", ["TransformMatrix4x4_dy"], first_float,
     ValueError, "invalid null reference in method 'FloatArray_frompointer', argument 1 of type 'float *'"),
]


@pytest.mark.parametrize("end", ["delete", "collect"])
def test_views_of_a_destroyed_record_are_refused(cs, end):
    import PyCanvasStack

    got, want = [], []
    for owner, readers, use, error, text in VIEWS:
        obj = getattr(cs, "new_" + owner)() if end == "delete" else getattr(PyCanvasStack, owner)()
        h = obj
        for reader in readers:
            h = getattr(cs, reader)(h)
        assert raised(lambda: use(cs, h)) is None, (owner, readers)
        if end == "delete":
            getattr(cs, "delete_" + owner)(obj)
        else:
            del obj
            gc.collect()
        got.append((owner, readers, raised(lambda: use(cs, h))))
        want.append((owner, readers, (error, text)))
    assert got == want
