"""The vignette family: the vignette drawn over the whole image or over the
post-crop area, with one record, one setting class and two script tasks."""

from effects.table import RESERVED, C, R, S

RECORDS = {
    "VignetteSetting": R("VignetteSetting", tag="tagVignetteSetting", fields="""
        int nAmount                  // -100..100; negative darkens the border
        int nMidPoint                // 0..100
        int nFeather = 100           // 0..100, percent of half the shorter axis
        int nRoundness               // -100..100
        Vignette_MODE nMode = VIGNETTE_POST_CROP
        INT nCropWidth               // area of the post-crop vignette, filled by the core
        INT nCropHeight
        INT nROILeft                 // rendered region in that area's coordinates
        INT nROITop
        INT nROIRight
        INT nROIBottom
    """ + RESERVED),
}

SETTINGS = [
    S("CVignetteSetting", "VignetteSetting.h", record="VignetteSetting",
      fields="nAmount! nMidPoint nFeather! nRoundness! nMode! -nCropWidth -nCropHeight -nROILeft -nROITop "
             "-nROIRight -nROIBottom",
      note="the crop frame is written by the core for each render and is not compared; the drawn shape "
           "depends on the midpoint alone"),
]

READS = [
    ("Vignette", "VignetteSetting", [
        ("key", "STR_VIGNETTE_AMOUNT", "nAmount"),
        ("key", "STR_VIGNETTE_MIDPOINT", "nMidPoint"),
        ("key", "STR_VIGNETTE_FEATHER", "nFeather"),
        ("key", "STR_VIGNETTE_ROUNDNESS", "nRoundness"),
    ]),
]

# The two tasks differ only in the mode they store.
CONVERTERS = [
    C("PY_SET_VIGNETTE", "FUNCTION_SET_VIGNETTE", "m_fnVignetteToTrTaskInfo",
      slot="tagVignetteSetting", reads="Vignette", sets=[("nMode", "Vignette_MODE(0)")]),
    C("PY_SET_POSTCROP_VIGNETTE", "FUNCTION_SET_POST_VIGNETTE", "m_fnPostCropVignetteToTrTaskInfo",
      slot="tagVignetteSetting", reads="Vignette", sets=[("nMode", "VIGNETTE_POST_CROP")]),
]
