"""The masks family: the adjustments inside masks (per-category mask lists
of white balance, tone, clarity, saturation, noise and sharpness), dodge
and burn, the brush blur and the blur tool, teeth whitening, skin smoothing
and skin tone, and the mask display. The mask shapes, brushes and mask
information records stay in records.py: every masked effect reads them."""

from effects.table import KEYS46, RESERVED, C, R, S

RECORDS = {
    "MaskToneSetting": R("MaskToneSetting", ctor=True, fields="""
        double dExposure             // stops
        int nBrightness              // -100..100
        int nContrast                // -100..100
    """ + RESERVED),
    "MaskToneSettingArray": R("MaskToneSettingArray", tag="tagMaskToneSettingArray", fields="""
        ToneSetting toneSetting_g    // only dExposure is ever set
        MaskToneSetting toneSettingArray[23*2]
    """ + KEYS46 + RESERVED),
    "MaskDodgeBurnSetting": R("MaskDodgeBurnSetting", ctor=True, fields="""
        double dDodgeExposure        // -4..4 for scripts, -12..12 in the core
        double dDodgeSaturation
        int nDodgeMaskType
        int nDodgeMaskID = -1        // -1: no dodge
        double dBurnExposure
        double dBurnSaturation
        int nBurnMaskType
        int nBurnMaskID = -1         // -1: no burn
    """ + RESERVED),
    "MaskToothSetting": R("MaskToothSetting", ctor=True, fields="""
        int nToothBrightness         // percent, 0..100; 0 selects 20
        int nToothThreshold = -1     // 16-bit luminance; negative: off
        int nMaskType
        int nMaskID = -1
    """ + RESERVED),
    "MaskWBSetting": R("MaskWBSetting", ctor=True, fields="""
        int nWhitePointTemperature = 5000   // reference, kelvin
        int nWhitePointTint
        int nTemperature             // target, kelvin, 2000..50000
        int nTint                    // target, -300..300
    """ + RESERVED),
    "MaskWBSettingArray": R("MaskWBSettingArray", tag="tagMaskWBSettingArray", fields="""
        MaskWBSetting wbSettingArray[23*2]
    """ + KEYS46 + RESERVED),
    "MaskSaturationSetting": R("MaskSaturationSetting", ctor=True, fields="""
        int nSaturation              // -100..100
    """ + RESERVED),
    "MaskSaturationSettingArray": R("MaskSaturationSettingArray", tag="tagMaskSaturationSettingArray", fields="""
        MaskSaturationSetting saturationSettingArray[23*2]
    """ + KEYS46 + RESERVED),
    "MaskClaritySetting": R("MaskClaritySetting", ctor=True, fields="""
        int nClarity                 // -100..100
    """ + RESERVED),
    "MaskClaritySettingArray": R("MaskClaritySettingArray", tag="tagMaskClaritySettingArray", fields="""
        MaskClaritySetting claritySettingArray[23*2]
    """ + KEYS46 + RESERVED),
    "MaskSharpnessSetting": R("MaskSharpnessSetting", ctor=True, fields="""
        int nSharpness               // -100..100
        float fSharpnessRadius = 12.0f   // pixels
    """ + RESERVED),
    "MaskSharpnessSettingArray": R("MaskSharpnessSettingArray", tag="tagMaskSharpnessSettingArray", fields="""
        MaskSharpnessSetting sharpnessSettingArray[23*2]
    """ + KEYS46 + RESERVED),
    "MaskDeNoiseSettingArray": R("MaskDeNoiseSettingArray", tag="tagMaskDeNoiseSettingArray", fields="""
        DeNoiseSetting noiseSettingArray[23*2]
    """ + KEYS46),
    "MaskBlurSetting": R("MaskBlurSetting", ctor=True, fields="""
        double dBlurLevel            // reach = longer side * level / 10000 pixels
        int nMaskType
        int nMaskID = -1
    """ + RESERVED),
    "MaskBlurSettingArray": R("MaskBlurSettingArray", tag="tagMaskBlurSettingArray", fields="""
        MaskBlurSetting maskBlurSetting[23*2]
        int nCount                   // entries in use, 0..46
    """ + RESERVED),
    "MaskLensBlurSetting": R("MaskLensBlurSetting", ctor=True, fields="""
        int nMaskType
        int nMaskID = -1
        BLUR_TYPE eBlurType          // which nested record applies
        BlurSettingNormal settingNormal
        BlurSettingBokeh settingBokeh
        BlurSettingCircular settingCircular
        BlurSettingZoom settingZoom
        BlurSettingMotion settingMotion
        BYTE bReserved[8]
    """),
    "SkinSmoothSetting": R("SkinSmoothSetting", tag="tagSkinSmoothSetting", fields="""
        int nAmount                  // percent, 0..100
        int nDetail                  // 0..100
        int nMaskType
        int nMaskID = -1
    """ + RESERVED),
    "SkinToneSetting": R("SkinToneSetting", tag="tagSkinToneSetting", fields="""
        PIXEL srcRGB[3]              // skin colour to change, ROMM RGB 16-bit
        PIXEL dstRGB[3]              // target skin colour
        float fThreshold             // colour tolerance; 0: no effect
        float fAmount
        float fWarnth
        float fTint
        float fWhiten
        int nMaskType
        int nMaskID = -1
        int nDropperX
        int nDropperY
        BOOL bShowMask
    """ + RESERVED),
    "ShowMaskSetting": R("ShowMaskSetting", tag="tagShowMaskSetting", fields="""
        int nMaskType
        int nMaskID = -1
        ColorSpace maskColor = {0, 0, 0, COLOR_DEPTH_16BIT, ROMMRGB_SPACE}
    """ + RESERVED),
}

SETTINGS = [
    S("CMaskBlurSetting", "MaskBlurAdjuster.h", record="MaskBlurSetting", fields="dBlurLevel"),
    S("CShowMaskSetting", "MaskEffectAdjustment.h", record="ShowMaskSetting",
      fields="-maskColor maskColor.nR= maskColor.nG= maskColor.nB=",
      note="the overlay's depth and colour space are not set by scripts and are not compared"),
    S("CSkinSmoothSetting", "MaskSkinSmoothAdjuster.h", record="SkinSmoothSetting",
      fields="m_nAmount=nAmount m_nDetail=nDetail"),
    S("CSkinToneSetting", "MaskSkinToneAdjuster.h", record="SkinToneSetting", within="m_skinToneSetting",
      fields="srcRGB dstRGB fThreshold fAmount fWarnth fTint fWhiten bShowMask"),
    S("CSkinToneInfoSetting", "MaskSkinToneAdjuster.h", record="SkinToneSetting",
      within="m_skinToneSetting", fields="srcRGB nDropperX nDropperY fThreshold",
      note="the analysis compares only what the skin mask and the measured centres depend on"),
    S("CMaskToothSetting", "MaskWhitenToothAdjuster.h", record="MaskToothSetting",
      fields="nToothBrightness nToothThreshold"),
    # The dodge and burn list's entries, compared by their amounts, and the
    # record's fields of each kind (the masks' keys are the list's).
    S("DodgeBurnSetting", "MaskDodgeBurnAdjuster.h", fields="dExposure= dSaturation= -nDodgeBurnType=",
      test=False),
    S("DodgeEntry", "MaskDodgeBurnAdjuster.h", of="DodgeBurnSetting", record="MaskDodgeBurnSetting",
      fields="dExposure=dDodgeExposure dSaturation=dDodgeSaturation", test=False),
    S("BurnEntry", "MaskDodgeBurnAdjuster.h", of="DodgeBurnSetting", record="MaskDodgeBurnSetting",
      fields="dExposure=dBurnExposure dSaturation=dBurnSaturation", test=False),
    # The entries of the masked arrays: records compared by the arrays.
    S("MaskClaritySetting", "MaskClarityAdjuster.h", fields="nClarity=", test=False),
    S("MaskSaturationSetting", "MaskSaturationAdjuster.h", fields="nSaturation=", test=False),
    S("MaskSharpnessSetting", "MaskSharpnessAdjuster.h", fields="nSharpness= fSharpnessRadius=",
      test=False),
    S("MaskWBSetting", "MaskWhiteBalanceAdjuster.h",
      fields="nTemperature= nTint= nWhitePointTemperature= nWhitePointTint=", test=False),
]

READS = [
    # MaskedConverters.cpp: one entry of a per-category mask list
    ("MaskWB", "MaskWBSetting", [
        ("key", "STR_MASK_WB_WPTEMPERATURE", "nWhitePointTemperature"),
        ("key", "STR_MASK_WB_WPTINT", "nWhitePointTint"),
        ("key", "STR_MASK_WB_TEMPERATURE", "nTemperature"),
        ("key", "STR_MASK_WB_TINT", "nTint"),
    ]),
    ("MaskTone", "MaskToneSetting", [
        ("key", "STR_MASK_TONE_EXPOSURE", "dExposure"),
        ("key", "STR_MASK_TONE_BRIGHTNESS", "nBrightness"),
        ("key", "STR_MASK_TONE_CONTRAST", "nContrast"),
    ]),
    ("MaskClarity", "MaskClaritySetting", [
        ("key", "STR_MASK_CLARITY_VALUE", "nClarity"),
    ]),
    ("MaskSaturation", "MaskSaturationSetting", [
        ("key", "STR_MASK_SATURATION_VALUE", "nSaturation"),
    ]),
    ("MaskDeNoise", "DeNoiseSetting", [
        ("key", "STR_MASK_DENOISE_LN_AMOUNT", "nLAmount"),
        ("key", "STR_MASK_DENOISE_LN_DETAIL", "nLDetail"),
        ("key", "STR_MASK_DENOISE_LN_CONTRAST", "nLContrast"),
        ("key", "STR_MASK_DENOISE_CN_AMOUNT", "nCAmount"),
        ("key", "STR_MASK_DENOISE_CN_DETAIL", "nCDetail"),
        ("key", "STR_MASK_DENOISE_ISO", "nISO"),
    ]),
    ("MaskSharp", "MaskSharpnessSetting", [
        ("key", "STR_MASK_SHARP_AMOUNT", "nSharpness"),
    ]),
    ("DodgeBurn", "MaskDodgeBurnSetting", [
        ("key", "STR_DODGE_MASK_ID", "nDodgeMaskID"),
        ("key", "STR_DODGE_MASK_EXPOSURE", "dDodgeExposure"),
        ("key", "STR_DODGE_MASK_SATURATION", "dDodgeSaturation"),
        ("key", "STR_BURN_MASK_ID", "nBurnMaskID"),
        ("key", "STR_BURN_MASK_EXPOSURE", "dBurnExposure"),
        ("key", "STR_BURN_MASK_SATURATION", "dBurnSaturation"),
    ]),
    ("PEBlur", "MaskBlurSetting", [
        ("key", "STR_PEBLUR_MASK_ID", "nMaskID"),
        ("key", "STR_PEBLUR_MASK_LEVEL", "dBlurLevel"),
    ]),
    # The blur tool: its type, its mask kind and what its one level and
    # centre give each blur type are set by hand.
    ("BlurTool", "MaskLensBlurSetting", [
        ("key", "STR_BLUR_TOOL_MASK_ID", "nMaskID"),
        ("key", "STR_BLUR_TOOL_LEVEL", "settingNormal.dBlurLevel"),
        ("key", "STR_BLUR_TOOL_CIRCULAR_DIRECTION", "settingCircular.fBlurDirection"),
        ("key", "STR_BLUR_TOOL_ZOOM_DIRECTION", "settingZoom.fBlurDirection"),
        ("key", "STR_BLUR_TOOL_MOTION_DIRECTION", "settingMotion.Direction"),
    ]),
    ("ShowMask", "ShowMaskSetting", [
        ("key", "STR_SHOW_MASK_ID", "nMaskID"),
        ("tuple", "STR_SHOW_MASK_COLOR", "maskColor.nR maskColor.nG maskColor.nB"),
    ]),
]

# The per-category lists, the mask display, the blur tool and the skin and
# teeth converters are written by hand; dodge and burn and the brush blur
# are brush masks.
CONVERTERS = [
    C("PY_SET_SHOW_MASK", "FUNCTION_SET_SHOW_MASK", "m_fnShowMaskToTrTaskInfo",
      by_hand="MaskedConverters.cpp"),
    C("PY_SET_MASK_WB", "FUNCTION_SET_WB_MASK", "m_fnMaskWBToTrTaskInfo",
      by_hand="MaskedConverters.cpp"),
    C("PY_SET_MASK_TONE", "FUNCTION_SET_TONE_MASK", "m_fnMaskToneToTrTaskInfo",
      by_hand="MaskedConverters.cpp"),
    C("PY_SET_MASK_CLARITY", "FUNCTION_SET_CLARITY_MASK", "m_fnMaskClarityToTrTaskInfo",
      by_hand="MaskedConverters.cpp"),
    C("PY_SET_MASK_SATURATION", "FUNCTION_SET_SATURATION_MASK", "m_fnMaskSaturationToTrTaskInfo",
      by_hand="MaskedConverters.cpp"),
    C("PY_SET_MASK_DENOISE", "FUNCTION_SET_NOISE_MASK", "m_fnMaskDeNoiseToTrTaskInfo",
      by_hand="MaskedConverters.cpp"),
    C("PY_SET_MASK_SHARP", "FUNCTION_SET_SHARP_MASK", "m_fnMaskSharpToTrTaskInfo",
      by_hand="MaskedConverters.cpp"),
    C("PY_SET_TOOTH", "FUNCTION_SET_WHITENTOOTH_MASK", "m_fnToothToTrTaskInfo",
      by_hand="FaceConverters.cpp"),
    C("PY_SET_SKIN_SMOOTH", "FUNCTION_SET_SKINSMOOTH", "m_fnSkinSmoothToTrTaskInfo",
      by_hand="FaceConverters.cpp"),
    C("PY_SET_DODGEBURN", "FUNCTION_SET_DODGEBURN_MASK", "m_fnDodgeBurnToTrTaskInfo",
      slot="MaskDodgeBurnSetting", reads="DodgeBurn",
      sets=[("nDodgeMaskType", "MASK_BRUSH"), ("nBurnMaskType", "MASK_BRUSH")]),
    C("PY_SET_PEBLUR", "FUNCTION_SET_BLUR_MASK", "m_fnPEBlurToTrTaskInfo",
      slot="MaskBlurSetting", reads="PEBlur", sets=[("nMaskType", "MASK_BRUSH")]),
    C("PY_SET_SKIN_TONE", "FUNCTION_SET_SKINTONE", "m_fnSkinToneToTrTaskInfo",
      by_hand="FaceConverters.cpp"),
    C("PY_SET_BLUR_TOOL", "FUNCTION_SET_LENS_BLUR_MASK", "m_fnBlurToolToTrTaskInfo",
      by_hand="MaskedConverters.cpp"),
]
