"""The colour family: white balance, colour mix (hue, saturation,
luminance, vibrance, hue shift), black and white and its tints, colour
replace and colour splash, whole-image and per mask."""

from effects.table import KEYS46, RESERVED, C, R, S

# A colour splash, whole-image or one brush entry.
SPLASH = """
        float fTolerance             // 0..1
        ColorSpace dropperColor      // 16-bit channels, sRGB or ROMM RGB
        bool bEnableColorsplash
        int nMaskType
        int nMaskID = -1
        float fHueShift              // half turns, -1..1
""" + RESERVED

RECORDS = {
    "WBSetting": R("WBSetting", tag="tagWBSetting", fields="""
        int nWhitePointTemperature = 5000   // kelvin, 2000..50000
        int nWhitePointTint          // -300..300
        int nTemperature             // wanted temperature, kelvin, 2000..50000
        int nTint                    // wanted tint, -300..300
        bool bSimd = true
        RawInfo rawInfo              // the camera raw source
    """ + RESERVED),
    "HSLColorSetting": R("HSLColorSetting", tag="tagHSLColorSetting", fields="""
        int nColorHue[Hue_COLOR_COUNT]          // per hue band, -100..100
        int nColorSaturation[Hue_COLOR_COUNT]   // -100..100
        int nColorLuminance[Hue_COLOR_COUNT]    // -100..100
        int nVibrancy                           // -100..100
    """ + RESERVED),
    "SaturationSetting": R("SaturationSetting", tag="tagSaturationSetting", fields="""
        int nSaturation              // -100..100
    """ + RESERVED),
    "VibranceSetting": R("VibranceSetting", tag="tagVibranceSetting", fields="""
        int nVibrance                // -100..100
        int nSaturation              // -100..100
    """ + RESERVED),
    "HueShiftSetting": R("HueShiftSetting", tag="tagHueShiftSetting", fields="""
        float fHueShift              // half turns, -1..1
    """ + RESERVED),
    "BWLuminanceSetting": R("BWLuminanceSetting", tag="tagBWLuminanceSetting", fields="""
        int nBWLuminance[Hue_COLOR_COUNT]   // grey contribution per hue band
    """ + RESERVED),
    "ColorReplaceSetting": R("ColorReplaceSetting", tag="tagColorReplaceSetting", fields="""
        PIXEL srcColor[3]            // red, green, blue, 0..65535
        PIXEL dstColor[3]
        float fSrcTolerance
        float fDstTolerance
        COLOR_SPACE eColorSpace      // sRGB_SPACE or ROMMRGB_SPACE
    """ + RESERVED),
    "ColorsplashSetting": R("ColorsplashSetting", tag="tagColorsplashSetting", fields=SPLASH),
    "MaskColorsplashSetting": R("MaskColorsplashSetting", tag="tagMaskColorsplashSetting", fields=SPLASH),
    "MaskColorsplashSettingArray": R("MaskColorsplashSettingArray", tag="tagMaskColorsplashSettingArray", fields="""
        MaskColorsplashSetting colorSplashSettingArray[23*2]
        int nCount                   // entries in use, 0..46
        bool bInverseMask
    """ + RESERVED),
    "MaskHSLSettingArray": R("MaskHSLSettingArray", tag="tagMaskHSLSettingArray", fields="""
        HSLColorSetting hslSettingArray[23*2]
    """ + KEYS46),
    "MaskBWSetting": R("MaskBWSetting", tag="tagMaskBWSetting", fields="""
        BWLuminanceSetting bwSetting
        int nMaskType
        int nMaskID = -1
    """ + RESERVED),
    "MaskBWSettingArray": R("MaskBWSettingArray", tag="tagMaskBWSettingArray", fields="""
        MaskBWSetting bwSettingArray[23*2]
        int nCount                   // entries in use, 0..46
        bool bInverseMask
    """ + RESERVED),
    "MaskTintSetting": R("MaskTintSetting", ctor=True, fields="""
        PIXEL RGB[3]                 // sRGB 0..255 in 16-bit slots
        double dAmount               // percent; <= 0: no tint
        int nMaskType
        int nMaskID = -1
    """ + RESERVED),
    "MaskBWTintSettingArray": R("MaskBWTintSettingArray", tag="tagMaskBWTintSettingArray", fields="""
        MaskTintSetting tintSettingArray[23*2]
        int nCount                   // entries in use, 0..46
        bool bInverseMask
    """ + RESERVED),
}

SETTINGS = [
    S("CBWSetting", "BWSetting.h", record="BWLuminanceSetting", fields="nBWLuminance"),
    S("CTintSetting", "BWSetting.h", record="MaskTintSetting", fields="RGB dAmount"),
    # The entries of the black-and-white tint array.
    S("MaskTintSetting", "BWSetting.h", fields="RGB= dAmount=", test=False),
    S("CColorReplaceSetting", "ColorReplace.h", record="ColorReplaceSetting",
      fields="srcColor dstColor fSrcTolerance fDstTolerance -eColorSpace",
      note="the colour space comes from native callers only and is not compared"),
    S("CColorsplashSetting", "ColorsplashSetting.h", record="ColorsplashSetting", within="record",
      fields="fTolerance dropperColor bEnableColorsplash fHueShift"),
    S("CMaskColorsplashSetting", "ColorsplashSetting.h", record="MaskColorsplashSetting",
      within="record", fields="fTolerance dropperColor bEnableColorsplash fHueShift"),
    S("CHSVSetting", "HSVColorControl.h", record="HSLColorSetting",
      fields="nColorHue nColorSaturation nColorLuminance nVibrancy"),
    S("CHueShiftSetting", "HueShiftSetting.h", record="HueShiftSetting", fields="fHueShift"),
    S("CSaturationSetting", "SaturationControl.h", record="SaturationSetting", fields="nSaturation"),
    S("CWhiteBalanceSetting", "WhiteBalanceSetting.h", record="WBSetting",
      fields="nWhitePointTemperature nWhitePointTint nTemperature nTint bSimd"),
]

READS = [
    ("WB", "WBSetting", [
        ("key", "STR_WB_TEMPERATURE", "nTemperature"),
        ("key", "STR_WB_TINT", "nTint"),
    ]),
    ("HSLVib", "HSLColorSetting", [
        ("items", "STR_HSL_HUE", "nColorHue"),
        ("items", "STR_HSL_SATURATION", "nColorSaturation"),
        ("items", "STR_HSL_LUMINANCE", "nColorLuminance"),
        ("key", "STR_VIBRANCY_VIBRANCY", "nVibrancy"),
    ]),
    ("Saturation", "SaturationSetting", [
        ("key", "STR_SATURATION", "nSaturation"),
    ]),
    ("MaskHSL", "HSLColorSetting", [
        ("items", "STR_MASK_HSL_HUE", "nColorHue"),
        ("items", "STR_MASK_HSL_SATURATION", "nColorSaturation"),
        ("items", "STR_MASK_HSL_LUMINANCE", "nColorLuminance"),
        ("key", "STR_MASK_VIBRANCY", "nVibrancy"),
    ]),
    ("PESplash", "ColorsplashSetting", [
        ("key", "STR_PESPLASH_MASK_ID", "nMaskID"),
        ("tuple", "STR_PESPLASH_MASK_RGB", "dropperColor.nR dropperColor.nG dropperColor.nB"),
        ("key", "STR_PESPLASH_MASK_TOLERANCE", "fTolerance"),
        ("key", "STR_PESPLASH_MASK_HUE_SHIFT", "fHueShift"),
    ]),
    ("PEBW", "MaskBWSetting", [
        ("key", "STR_PEBW_MASK_ID", "nMaskID"),
    ]),
    # The sepia and the tint brush: their colour is read as 16-bit
    # components by hand.
    ("PESepia", "MaskTintSetting", [
        ("key", "STR_PESEPIA_MASK_ID", "nMaskID"),
        ("key", "STR_PESEPIA_MASK_AMOUNT", "dAmount"),
    ]),
    ("PETint", "MaskTintSetting", [
        ("key", "STR_PETINT_MASK_ID", "nMaskID"),
        ("key", "STR_PETINT_MASK_AMOUNT", "dAmount"),
    ]),
]

# The white point, the raw source, the black-and-white luminances and the
# brush lists are read by hand.
CONVERTERS = [
    C("PY_SET_WB", "FUNCTION_SET_WB", "m_fnWBToTrTaskInfo",
      by_hand="Converters.cpp"),
    C("PY_SET_BLACK_WHITE", "FUNCTION_SET_BLACKWHITE", "m_fnBlackWhiteToTrTaskInfo",
      by_hand="Converters.cpp"),
    C("PY_SET_SATURATION", "FUNCTION_SET_SATURATION", "m_fnSaturationToTrTaskInfo",
      slot="tagSaturationSetting", reads="Saturation"),
    C("PY_SET_HSL_VIB", "FUNCTION_SET_HSLCOLOR", "m_fnHSLVibToTrTaskInfo",
      slot="tagHSLColorSetting", reads="HSLVib"),
    C("PY_SET_MASK_HSL", "FUNCTION_SET_HSLCOLOR_MASK", "m_fnMaskHSLToTrTaskInfo",
      by_hand="MaskedConverters.cpp"),
    C("PY_SET_PEBW", "FUNCTION_SET_BLACKWHITE_MASK", "m_fnPEBWToTrTaskInfo",
      by_hand="MaskedConverters.cpp"),
    C("PY_SET_PESEPIA", "FUNCTION_SET_BWTINT", "m_fnPESepiaToTrTaskInfo",
      by_hand="MaskedConverters.cpp"),
    C("PY_SET_PETINT", "FUNCTION_SET_BWTINT", "m_fnPETintToTrTaskInfo",
      by_hand="MaskedConverters.cpp"),
    C("PY_SET_PESPLASH", "FUNCTION_SET_COLORSPLASH", "m_fnPESplashToTrTaskInfo",
      by_hand="MaskedConverters.cpp"),
]
