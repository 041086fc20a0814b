"""The tone family: exposure and tone, levels, tone curves (all channels
and each channel) and split toning."""

from effects.table import RESERVED, C, R, S

RECORDS = {
    "ToneSetting": R("ToneSetting", tag="tagToneSetting", fields="""
        double dExposure             // stops, -4..4 (-5..5 from effect version 8)
        int nRecovery                // -100..100
        int nFillLight               // -100..100
        int nWhites                  // -100..100
        int nBlacks                  // -100..100
        int nBrightness              // -100..100
        int nContrast                // -100..100
        bool bUsePivotPoint          // the retouch module always writes false
        int nPivotPointX[TONE_PIVOT_COUNT]
        int nPivotPointY[TONE_PIVOT_COUNT]
    """ + RESERVED),
    "ToneLevelSetting_ChannelPivot": R("ToneLevelSetting_ChannelPivot", ctor=True, fields="""
        int nPivotX[TONE_LEVEL_MAX_PIVOT]   // input levels, 0..255
        int nPivotY[TONE_LEVEL_MAX_PIVOT]   // output levels, 0..255
    """),
    "ToneLevelSetting": R("ToneLevelSetting", tag="tagToneLevelSetting", immutable=("ChannelPivot",), fields="""
        int nPivotCount              // pivots used in each channel, 0..5
        ToneLevelSetting_ChannelPivot ChannelPivot[COLOR_CHANNEL_COUNT]  // red, green, blue
    """ + RESERVED),
    "ToneLevelRGBSetting": R("ToneLevelRGBSetting", tag="tagToneLevelRGBSetting", fields="""
        int nPivotCount              // 0..5
        int nPivotX[TONE_LEVEL_MAX_PIVOT]
        int nPivotY[TONE_LEVEL_MAX_PIVOT]
    """ + RESERVED),
    "ToneCurveRGBSetting": R("ToneCurveRGBSetting", tag="tagToneCurveRGBSetting", fields="""
        int nHighlights              // -100..100
        int nLights                  // -100..100
        int nDarks                   // -100..100
        int nShadows                 // -100..100
        float fQ1Pivot = 0.25f       // shadows/darks split, 0.1..0.7 of the input range
        float fQ2Pivot = 0.5f        // darks/lights split, 0.2..0.8
        float fQ3Pivot = 0.75f       // lights/highlights split, 0.3..0.9
        int nMaxValue = 65535        // largest input value of the curve's table
        int nPivotCount              // free pivots used, 0..20
        float fPivotX[FREE_TONECURVE_PIVOT_COUNT]   // 0..1, strictly increasing
        float fPivotY[FREE_TONECURVE_PIVOT_COUNT]   // 0..1
        bool bManualMode             // the curve is the given table below
        int nTableBoundary           // largest input value of the given table
        int nTableSize               // entries of the given table
        int * pnMappingTable         // the given table; the caller's, copied by the core
    """ + RESERVED),
    "ToneCurveSetting": R("ToneCurveSetting", tag="tagToneCurveSetting", ctor=True, fields="""
        ToneCurveRGBSetting ChannelSetting[COLOR_CHANNEL_COUNT]   // red, green, blue
    """),
    "ToneMappingInfo": R("ToneMappingInfo", tag="tagToneMappingInfo",
      note="MappingTable is owned by the record: whoever fills it allocates it "
           "with new int[] and deleting the record frees it (ReleaseToneMappingInfo).",
      fields="""
        int * MappingTable           // at least boundary + 1 entries; owned, see above
        int nMappingTableSize        // on return: the curve's boundary
    """ + RESERVED),
    "SplitToneEffectSetting": R("SplitToneEffectSetting", tag="tagSplitToneEffectSetting",
      eq=["fLightHue", "fLightSaturation", "fBalance", "fDarkHue", "fDarkSaturation"],
      fields="""
        float fLightHue              // degrees, 0..360
        float fLightSaturation       // 0..100
        float fBalance               // -100..100
        float fDarkHue               // degrees, 0..360
        float fDarkSaturation        // 0..100
    """),
}

SETTINGS = [
    S("CToneSetting", "ToneControl.h", record="ToneSetting",
      fields="nWhites nBlacks nBrightness nContrast"),
    S("CToneCurveRGBSetting", "ToneCurveControl.h", record="ToneCurveRGBSetting",
      fields="nHighlights nLights nDarks nShadows fQ1Pivot fQ2Pivot fQ3Pivot nMaxValue nPivotCount "
             "-bManualMode -nTableBoundary -nTableSize",
      note="the free pivots (as many as are used) and the manual table are copied and compared beside the table; "
           "a manual table in force never compares equal"),
    S("CToneLevelSetting", "ToneLevelControl.h",
      fields="nPivotCount= nPivotX= nPivotY="),
    S("CToneLevelRGBSetting", "ToneLevelControl.h", record="ToneLevelRGBSetting",
      fields="nPivotCount nPivotX nPivotY"),
    S("CSplitToneEffectSetting", "SplitToneEffect.h", record="SplitToneEffectSetting",
      fields="fLightHue fLightSaturation fBalance fDarkHue fDarkSaturation"),
]

READS = [
    ("Tone", "ToneSetting", [
        ("key", "STR_TONE_EXPOSURE", "dExposure"),
        ("key", "STR_TONE_RECOVERY", "nRecovery"),
        ("key", "STR_TONE_FILLLIGHT", "nFillLight"),
        ("key", "STR_TONE_WHITES", "nWhites"),
        ("key", "STR_TONE_BLACKS", "nBlacks"),
        ("key", "STR_TONE_BRIGHTNESS", "nBrightness"),
        ("key", "STR_TONE_CONTRAST", "nContrast"),
    ]),
    ("ToneCurve", "ToneCurveRGBSetting", [
        ("key", "STR_TONE_CURVE_HIGHLIGHTS", "nHighlights"),
        ("key", "STR_TONE_CURVE_LIGHTS", "nLights"),
        ("key", "STR_TONE_CURVE_DARKS", "nDarks"),
        ("key", "STR_TONE_CURVE_SHADOWS", "nShadows"),
        ("key", "STR_TONE_CURVE_PQ1", "fQ1Pivot"),
        ("key", "STR_TONE_CURVE_PQ2", "fQ2Pivot"),
        ("key", "STR_TONE_CURVE_PQ3", "fQ3Pivot"),
    ]),
    ("SplitTone", "SplitToneEffectSetting", [
        ("key", "STR_SPLITTONE_LIGHT_HUE", "fLightHue"),
        ("key", "STR_SPLITTONE_LIGHTS_SATURATION", "fLightSaturation"),
        ("key", "STR_SPLITTONE_BALANCE", "fBalance"),
        ("key", "STR_SPLITTONE_DARK_HUE", "fDarkHue"),
        ("key", "STR_SPLITTONE_DARK_SATURATION", "fDarkSaturation"),
    ]),
] + [
    # The curve of one channel, in its own dictionary.
    ("ToneCurve" + c, "ToneCurveRGBSetting", [
        ("key", "STR_TONE_CURVE_CHANNEL_%s_HIGHLIGHTS" % c, "nHighlights"),
        ("key", "STR_TONE_CURVE_CHANNEL_%s_LIGHTS" % c, "nLights"),
        ("key", "STR_TONE_CURVE_CHANNEL_%s_DARKS" % c, "nDarks"),
        ("key", "STR_TONE_CURVE_CHANNEL_%s_SHADOWS" % c, "nShadows"),
        ("key", "STR_TONE_CURVE_CHANNEL_%s_PQ1" % c, "fQ1Pivot"),
        ("key", "STR_TONE_CURVE_CHANNEL_%s_PQ2" % c, "fQ2Pivot"),
        ("key", "STR_TONE_CURVE_CHANNEL_%s_PQ3" % c, "fQ3Pivot"),
    ]) for c in "RGB"
]

# The levels, the free pivots of the curves and the channel dictionaries
# are read by hand.
CONVERTERS = [
    C("PY_SET_TONE", "FUNCTION_SET_TONE", "m_fnToneToTrTaskInfo",
      slot="tagToneSetting", reads="Tone", sets=[("bUsePivotPoint", "false")]),
    C("PY_SET_LEVEL", "FUNCTION_SET_LEVEL", "m_fnLevelToTrTaskInfo",
      by_hand="Converters.cpp"),
    C("PY_SET_LEVEL_RGB", "FUNCTION_SET_LEVEL_RGB", "m_fnLevelRGBToTrTaskInfo",
      by_hand="Converters.cpp"),
    C("PY_SET_TONE_CURVE", "FUNCTION_SET_TONECURVE_RGB", "m_fnToneCurveToTrTaskInfo",
      by_hand="Converters.cpp"),
    C("PY_SET_TONE_CURVE_CHANNEL", "FUNCTION_SET_TONECURVE", "m_fnToneCurveChannelToTrTaskInfo",
      by_hand="Converters.cpp"),
    C("PY_SET_SPLITTONE", "FUNCTION_SET_SPLITTONE", "m_fnSplitToneTrTaskInfo",
      slot="tagSplitToneEffectSetting", reads="SplitTone"),
]
