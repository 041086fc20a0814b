"""The detail family: clarity, HDR, the light details, noise reduction,
sharpening and the engine property record."""

from effects.table import RESERVED, C, R, S

RECORDS = {
    "ClaritySetting": R("ClaritySetting", tag="tagClaritySetting", fields="""
        int nClarity                 // -100..100
    """ + RESERVED),
    "HDRSetting": R("HDRSetting", tag="tagHDRSetting", fields="""
        int nGlow_strength           // 0..100
        int nGlow_radius = 1         // 1..50
        int nGlow_balance            // -100..100
        float fEdge_strength = 1.0f  // 0..5; 1 with no glow is neutral
        int nEdge_radius = 1         // 1..50
        int nEdge_balance            // -100..100
    """ + RESERVED),
    "SharpenSetting": R("SharpenSetting", tag="tagSharpenSetting", fields="""
        int nAmount                  // 0..100; <= 0: no effect
        float fRadius                // pixels, 1..15
        float fMidRadius = 8.0f      // pixels, blur radius of the edge statistics
        int nDetail                  // edge threshold, percent, 0..100
        int nMask                    // edge masking, 0..100
        int nOutputMode              // SHARP_DEFAULT_OUTPUT .. SHARP_DIFF_MASK_OUTPUT
        int nOutputDiffGrayLevel     // 0: 70 % of the channel maximum
    """ + RESERVED),
    "DeNoiseSetting": R("DeNoiseSetting", tag="tagDeNoiseSetting", fields="""
        int nLAmount                 // luminance amount; <= 0: none
        int nLRadius
        int nLDetail
        int nLMask
        int nLContrast
        eNoiseReductionMode eLMode = VxDENOISE
        int nCAmount                 // colour amount; <= 0: none
        int nCRadius
        int nCDetail
        int nCMask
        eNoiseReductionMode eCMode = VxDENOISE
        float fResizeRatio = 1.0f    // processed size / full size
        int nISO
    """ + RESERVED),
    "GosmerProertySetting": R("GosmerProertySetting", ctor=True, fields="""
        LONGLONG llTimeStamp
    """),
}

SETTINGS = [
    S("CClaritySetting", "ClarityAdjuster.h", record="ClaritySetting", fields="nClarity"),
    S("CGosmerProertySetting", "GosmerControl.h", record="GosmerProertySetting",
      fields="llTimeStamp"),
    S("CHDRSetting", "HDRControl.h", record="HDRSetting",
      fields="nGlow_strength nGlow_radius nGlow_balance fEdge_strength nEdge_radius nEdge_balance"),
    S("CLightDetailSetting", "LightDetailConfig.h", record="ToneSetting",
      fields="nRecovery nFillLight -fResizeRatio=",
      note="the resize ratio is the render's, not the task's"),
    S("CNoiseSetting", "NoiseSetting.h", record="DeNoiseSetting",
      fields="nLAmount nLRadius nLDetail nLMask nLContrast eLMode! nCAmount nCRadius nCDetail nCMask eCMode! "
             "fResizeRatio! nISO",
      note="the modes and the resize ratio are not part of an entry of the masked noise list's comparison "
           "(its entries compare by the data key)"),
    S("CSharpenSetting", "Sharpness.h", record="SharpenSetting", within="m_Setting", fields="*"),
]

READS = [
    ("Sharpness", "SharpenSetting", [
        ("key", "STR_SHARP_AMOUNT", "nAmount"),
        ("key", "STR_SHARP_RADIUS", "fRadius"),
        ("key", "STR_SHARP_DETAIL", "nDetail"),
        ("key", "STR_SHARP_MASK", "nMask"),
        ("key", "STR_SHARP_OUTPUT", "nOutputMode"),
    ]),
    ("Noise", "DeNoiseSetting", [
        ("key", "STR_LNOISE_AMOUNT", "nLAmount"),
        ("key", "STR_LNOISE_DETAIL", "nLDetail"),
        ("key", "STR_LNOISE_CONTRAST", "nLContrast"),
        ("key", "STR_CNOISE_AMOUNT", "nCAmount"),
        ("key", "STR_CNOISE_DETAIL", "nCDetail"),
        ("key", "STR_NOISE_ISO", "nISO"),
    ]),
    ("Clarity", "ClaritySetting", [
        ("key", "STR_CLARITY", "nClarity"),
    ]),
    ("HDR", "HDRSetting", [
        ("key", "STR_HDR_GLOW_STRENGTH", "nGlow_strength"),
        ("key", "STR_HDR_GLOW_RADIUS", "nGlow_radius"),
        ("key", "STR_HDR_GLOW_BALANCE", "nGlow_balance"),
        ("key", "STR_HDR_EDGE_STRENGTH", "fEdge_strength"),
        ("key", "STR_HDR_EDGE_RADIUS", "nEdge_radius"),
        ("key", "STR_HDR_EDGE_BALANCE", "nEdge_balance"),
    ]),
]

CONVERTERS = [
    C("PY_SET_SHARPNESS", "FUNCTION_SET_SHARP", "m_fnSharpnessToTrTaskInfo",
      slot="tagSharpenSetting", reads="Sharpness"),
    C("PY_SET_CLARITY", "FUNCTION_SET_CLARITY", "m_fnClarityToTrTaskInfo",
      slot="tagClaritySetting", reads="Clarity"),
    C("PY_SET_NOISE", "FUNCTION_SET_NOISE", "m_fnNoiseToTrTaskInfo",
      slot="tagDeNoiseSetting", reads="Noise",
      logs=[("LN amount/detail/contrast : (%d/ %d/ %d), CN amount/detail : (%d/ %d), Noise ISO(%d)",
             ("nLAmount", "nLDetail", "nLContrast", "nCAmount", "nCDetail", "nISO"))]),
    C("PY_SET_HDR", "FUNCTION_SET_HDR", "m_fnHDRToTrTaskInfo",
      slot="tagHDRSetting", reads="HDR"),
]
