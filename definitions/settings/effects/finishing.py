"""The finishing family: dehaze, defringe (whole image and per mask), grain,
the histogram and the over- and under-exposure warning."""

from effects.table import KEYS46, RESERVED, C, R, S

RECORDS = {
    "DehazeSetting": R("DehazeSetting", tag="tagDehazeSetting", fields="""
        float fAmount                // -100..100; negative values add haze
    """),
    "OvUdExposureSetting": R("OvUdExposureSetting", tag="tagtOvUdExposureSetting", fields="""
        int nOverThreshold           // luminance at or above: painted overColor
        int nUnderThreshold          // luminance at or below: painted underColor
        ColorSpace overColor
        ColorSpace underColor
    """ + RESERVED),
    "MaskGrainSetting": R("MaskGrainSetting", ctor=True, base="GrainSetting", fields="""
        int nMaskType
        int nMaskID = -1
    """ + RESERVED),
    "DefringeSetting": R("DefringeSetting", tag="tagDefringeSetting", fields="""
        int nAmount                  // fringe width, pixels; 0: no global defringe
        int nHighLight               // percent of the channel scale, 0..100
    """),
    "MaskDefringeSetting": R("MaskDefringeSetting", tag="tagMaskDefringeSetting", fields="""
        int MaskSettingArray[23*2]   // defringe amount per entry
    """ + KEYS46),
    "OutputHistogramSetting": R("OutputHistogramSetting", tag="tagOutputHistogramSetting", fields="""
        HistogramDist * pHistogram   // filled by the core; the caller's
        CropRotateSetting cropRotate // counted region, fAngle 0
    """ + RESERVED),
}

SETTINGS = [
    S("CDehazeSetting", "Dehaze.h", record="DehazeSetting", fields="fAmount"),
    S("CMaskDefringeParam", "Defringe.h", record="DefringeSetting", fields="nAmount nHighLight",
      note="the per-mask amounts are a list compared beside the table"),
    S("CGrainSetting", "Grain.h", record="MaskGrainSetting",
      fields="dAmount! dRadius~1000 dStrength~1000", make="MaskGrainSetting{}, CSettingInfo{}",
      note="the texture does not depend on the amount: its data are kept when only the amount changes"),
    S("CHistogramSetting", "HistogramCounter.h", record="OutputHistogramSetting",
      fields="fAngle=cropRotate.fAngle nLeft=cropRotate.nLeft nTop=cropRotate.nTop nWidth=cropRotate.nWidth "
             "nHeight=cropRotate.nHeight pHistogramDist=pHistogram",
      make="tagOutputHistogramSetting{}, CSettingInfo{FUNCTION_GET_HISTOGRAM}"),
]

READS = [
    ("Defringe", "DefringeSetting", [
        ("key", "STR_DEFRINGE_AMOUNT", "nAmount"),
        ("key", "STR_DEFRINGE_HIGHLIGHT", "nHighLight"),
    ]),
    # The defringe's entries are one amount each, slot i of the record's
    # array.
    ("MaskDefringe", "MaskDefringeSetting", [
        ("slot", "STR_MASK_DEFRINGE_AMOUNT", "MaskSettingArray"),
    ]),
    ("PEGrain", "MaskGrainSetting", [
        ("key", "STR_PEGRAIN_MASK_ID", "nMaskID"),
        ("key", "STR_PEGRAIN_MASK_AMOUNT", "dAmount"),
        ("key", "STR_PEGRAIN_MASK_RADIUS", "dRadius"),
        ("key", "STR_PEGRAIN_MASK_STRENGTH", "dStrength"),
    ]),
]

# The dehaze amount is read as a whole number; the per-mask defringe walks
# the mask list.
CONVERTERS = [
    C("PY_SET_DEHAZE", "FUNCTION_SET_DEHAZE", "m_fnDehazeToTrTaskInfo",
      by_hand="Converters.cpp"),
    C("PY_SET_DEFRINGE", "FUNCTION_SET_DEFRINGE", "m_fnDefringeToTrTaskInfo",
      slot="tagDefringeSetting", reads="Defringe",
      logs=[("Defringe amount : %d", ("nAmount",)), ("Defringe highlight: %d", ("nHighLight",))]),
    C("PY_SET_PEGRAIN", "FUNCTION_SET_GRAIN", "m_fnPEGrainToTrTaskInfo",
      slot="MaskGrainSetting", reads="PEGrain", sets=[("nMaskType", "MASK_BRUSH")]),
    C("PY_SET_MASK_DEFRINGE", "FUNCTION_SET_MASK_DEFRINGE", "m_fnMaskDefringeToTrTaskInfo",
      by_hand="MaskedConverters.cpp"),
]
