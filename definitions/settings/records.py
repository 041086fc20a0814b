"""The adjustment and mask setting records: the shared headers they are
declared in, in order, read by generate.py.

Each family becomes one header under include/ and one block of the script
interface; the tests read the same table (through the generated
tests/record_table.py) for their round trips. A record an effect family
makes its settings from is written in that family's table
(effects/<family>.py) and only placed here, by effects.record(name); the
others are written here.

A record is written as

    R(script_name, tag=native_tag_or_None, ctor=bool, fields='''
        TYPE NAME[DIM] = DEFAULT   // comment
    ''', ...options)

Types are spelled as the record declares them (BYTE, PIXEL, BOOL, INT, UINT32,
LONGLONG, enumerations, records, "T *" pointers). DIM is the bound as written
in the declaration, so that the script module's messages quote it unchanged
('int [23*2]', 'int [Hue_COLOR_COUNT]'). DEFAULT is C++ text; a field without
one is zero-initialised. Names in DIM and enumerators used as DEFAULT take
their values from the shared constants (../tools/shared_constants.txt).

Options:
  base        the native base class (its members come first)
  info_type   FUNCTION_ID enumerator the constructor stores in InfoType
  clears      pointer members the destructor empties (the record owns nothing)
  eq, ne      fields compared by operator== and operator!= (declaration order)
  zero_query  fields that bIsZeroParams() tests for 0
  immutable   fields that scripts read but never write
  polymorphic the record has a virtual destructor (through its base)
"""


import effects
from effects.table import KEYS46, RESERVED, R

# Records declared by the shared definitions themselves, which these records
# embed or point to: (size, alignment, data size for a polymorphic base).
EXTERNAL = {
    "RawInfo": (140, 4, None),
    "ROI": (20, 4, None),
    "BufferData": (240, 8, None),
    "GrainSetting": (56, 8, None),
    "BaseMaskInfo": (16, 8, 12),
    "BaseMaskClearInfo": (16, 8, 12),
    "BaseWarpData": (8, 8, 8),
    "HistogramDist": None,   # only pointed to
    "FeaturePoints": None,   # only pointed to
}

# Enumerations the records use as field types (32-bit signed).
ENUMS = {
    "COLOR_SPACE", "COLOR_DEPTH", "PIXEL_FORMAT", "FUNCTION_ID", "HUE_COLOR_DEF",
    "Liquify_Mode", "MeshMode", "PerfLevel", "Vignette_MODE",
    "CAMERACORRECT_VERSION", "BLUR_TYPE", "WarpStyle", "BokehProcessingMode",
    "BokehShapeType", "eNoiseReductionMode", "CloneBlendType",
}

FAMILIES = []


def family(header, title, records):
    FAMILIES.append((header, title, records))


# ---------------------------------------------------------------------------
family("ToneSettings.h", "Tone, light and detail settings", [
    R("ColorSpace", tag="tagColorSpace", fields="""
        int nR
        int nG
        int nB
        COLOR_DEPTH eColorDepth      // largest channel value of the scale: 255 or 65535
        COLOR_SPACE eColorSpace
    """),
    effects.record("ToneSetting"),
    effects.record("ClaritySetting"),
    effects.record("DehazeSetting"),
    effects.record("HDRSetting"),
    effects.record("OvUdExposureSetting"),
])

family("ToneCurveSettings.h", "Level and tone-curve settings", [
    effects.record("ToneLevelSetting_ChannelPivot"),
    effects.record("ToneLevelSetting"),
    effects.record("ToneLevelRGBSetting"),
    effects.record("ToneCurveRGBSetting"),
    effects.record("ToneCurveSetting"),
    effects.record("ToneMappingInfo"),
])

family("WhiteBalanceSettings.h", "White balance setting", [
    effects.record("WBSetting"),
])

family("ColorMixSettings.h", "Colour-mix settings", [
    effects.record("HSLColorSetting"),
    effects.record("SaturationSetting"),
    effects.record("VibranceSetting"),
    effects.record("HueShiftSetting"),
    effects.record("BWLuminanceSetting"),
    effects.record("SplitToneEffectSetting"),
])

family("ColorReplaceSettings.h", "Colour replace and colour splash settings", [
    effects.record("ColorReplaceSetting"),
    effects.record("ColorsplashSetting"),
    effects.record("MaskColorsplashSetting"),
    effects.record("MaskColorsplashSettingArray"),
])

family("BlurSettings.h", "Blur method settings", [
    R("BlurSettingNormal", ctor=True, eq=["dBlurLevel"], ne=True, fields="""
        double dBlurLevel            // radius = longer side / 100 * level / 100; <= 0: none
    """),
    R("BlurSettingBokeh", ctor=True, eq=["nStrength", "mode", "shape"], ne=True, fields="""
        int nStrength                // <= 0: no blur
        BokehProcessingMode mode
        BokehShapeType shape
    """),
    R("BlurSettingCircular", ctor=True, ne=True,
      eq=["fCenterX", "fCenterY", "fStrength", "fBlurDirection"], fields="""
        float fCenterX               // pixels
        float fCenterY               // pixels
        float fStrength              // scale of dBlurLevel; <= 0: no blur
        float fBlurDirection
    """),
    R("BlurSettingZoom", ctor=True, ne=True,
      eq=["fCenterX", "fCenterY", "fStrength", "fBlurDirection"], fields="""
        float fCenterX               // pixels
        float fCenterY               // pixels
        float fStrength              // scale of dBlurLevel; <= 0: no blur
        float fBlurDirection
    """),
    R("BlurSettingMotion", ctor=True, eq=["Strength", "Direction"], ne=True, fields="""
        UINT32 Strength              // length of the motion; 0: no blur
        float Direction              // degrees
    """),
])

family("DetailSettings.h", "Sharpen and noise reduction settings", [
    effects.record("SharpenSetting"),
    effects.record("DeNoiseSetting"),
])

family("FinishingSettings.h", "Vignette, grain and defringe settings", [
    effects.record("VignetteSetting"),
    effects.record("MaskGrainSetting"),
    effects.record("DefringeSetting"),
    effects.record("MaskDefringeSetting"),
])

family("LensCorrectSettings.h", "Lens correction and warped-point settings", [
    effects.record("LensCorrectParams"),
    effects.record("AutoLensCorrectSetting"),
    effects.record("LensCorrectSetting"),
    R("WarppedPointSetting", tag="tagWarppedPointSetting", fields="""
        int nX                       // pixels
        int nY                       // pixels
        int nRadius = -1             // pixels; -1: absent
        float fDistance = -1.0f      // vector length, pixels; -1: absent
        float fAngle = -1.0f         // degrees from the x axis towards y; -1: absent
    """),
])

family("CameraCorrectSettings.h", "Camera correction table", [
    effects.record("CameraCorrectSetting"),
    effects.record("CameraCorrectTable"),
])

family("CropRotateSettings.h", "Crop and rotate setting", [
    effects.record("CropRotateSetting"),
])

family("WarpSettings.h", "Mesh warp and liquify records", [
    R("MeshPoint", tag="tagMeshPoint", fields="""
        int nSrcX                    // rest position: the point's identity
        int nSrcY
        int nDstX                    // where the point is moved to
        int nDstY
    """),
    effects.record("MeshWarpSetting"),
    effects.record("LiquifySetting"),
    R("LiquifyPointSetting", tag="tagLiquifyPointSetting", fields="""
        int nMaskID                  // stroke set of the dab
        int nPosX                    // brush centre, pixels
        int nPosY
        int nRadius                  // pixels
        int nFlow                    // percent
        bool bAutoMask
        bool bNewStroke
        bool bErase
        Liquify_Mode nWarpType
    """ + RESERVED),
    R("LiquifyData", ctor=True, base="BaseWarpData", clears=["pLiquifyPointArray"], fields="""
        LiquifyPointSetting * pLiquifyPointArray   // first of nPointCount dabs; not owned
        int nPointCount
    """),
    R("MeshData", ctor=True, base="BaseWarpData", fields="""
        MeshMode eMeshMode = MESHMODE_REGULAR_UPDATE
        int nWarpMaskID
        int nRows
        int nColumns
        int nCount                   // points in pMeshPoints
        MeshPoint * pMeshPoints      // not owned
        int nRadius                  // snapping distance, pixels
    """),
    R("MeshTable", ctor=True, fields="""
        int nWarpMaskID
        int nRows                    // in: capacity; out: rows of the mesh
        int nColumns                 // in: capacity; out: columns of the mesh
        MeshPoint * pMeshPoints      // caller's nRows x nColumns points; not owned
    """),
])

family("RetouchSettings.h", "Spot removal, object clone and wrinkle removal records", [
    effects.record("SpotRemoveSetting"),
    effects.record("ObjectCloneSetting"),
    effects.record("WrinkleRemovalSetting"),
])

family("RedEyeSettings.h", "Red-eye records", [
    effects.record("RedEyeRecoverySetting"),
    effects.record("RedEyeDetectionSetting"),
])

family("SkinSettings.h", "Skin smoothing and skin tone records", [
    effects.record("SkinSmoothSetting"),
    effects.record("SkinToneSetting"),
])

family("OutputSettings.h", "Output buffer, histogram, show-mask and pixel-information records", [
    effects.record("OutputBufferSetting"),
    effects.record("OutputHistogramSetting"),
    effects.record("ShowMaskSetting"),
    R("PixelInfo", tag="tagPixelInfo", fields="""
        HUE_COLOR_DEF hueColor1
        HUE_COLOR_DEF hueColor2
        double dWeight1
        double dWeight2
        PIXEL RGB[3]                 // as read, on the buffer's channel scale
        INT HSV[3]                   // hue 0..35999 hundredths of a degree; s, v 0..32640
        BOOL bGetROMMRGB             // in
        BOOL bGetHSV                 // in
        PIXEL ROMMRGB[3]
        double dToneWeight[4]        // tone-curve regions
    """ + RESERVED),
])

family("PerformanceDeviceSettings.h", "Performance, OpenCL device and engine property records", [
    R("PerformanceResult", tag="_PERF", fields="""
        char pPerfName[64]           // at most 64 characters; no terminating zero at 64
        double dPerfTime             // seconds
        PerfLevel ePerfLavel
    """),
    R("oclDevInfo", tag="tagoclDevInfo", fields="""
        unsigned int nDeviceIdx
        unsigned long long llDeviceType   // OpenCL device type bits
        int nDeviceVer               // OCL_1_0 .. OCL_2_1
        char szDeviceName[OCL_NAME_MAX]   // zero-terminated, at most 1023 characters
    """),
    effects.record("GosmerProertySetting"),
])

# ---------------------------------------------------------------------------
family("MaskToneSettings.h", "Mask tone, dodge-and-burn and teeth records", [
    effects.record("MaskToneSetting"),
    effects.record("MaskToneSettingArray"),
    effects.record("MaskDodgeBurnSetting"),
    effects.record("MaskToothSetting"),
])

family("MaskColorSettings.h", "Mask white balance, saturation, HSL and colour replace records", [
    effects.record("MaskWBSetting"),
    effects.record("MaskWBSettingArray"),
    effects.record("MaskSaturationSetting"),
    effects.record("MaskSaturationSettingArray"),
    effects.record("MaskHSLSettingArray"),
    R("MaskColorRepSettingArray", tag="tagMaskColorRepSettingArray", fields="""
        ColorReplaceSetting colorReplaceSettingArray[23*2]
    """ + KEYS46),
])

family("MaskBWSettings.h", "Mask black-and-white and tint records", [
    effects.record("MaskBWSetting"),
    effects.record("MaskBWSettingArray"),
    effects.record("MaskTintSetting"),
    effects.record("MaskBWTintSettingArray"),
])

family("MaskDetailSettings.h", "Mask clarity, sharpness, noise and mask-correction records", [
    effects.record("MaskClaritySetting"),
    effects.record("MaskClaritySettingArray"),
    effects.record("MaskSharpnessSetting"),
    effects.record("MaskSharpnessSettingArray"),
    effects.record("MaskDeNoiseSettingArray"),
    R("MaskCorrectSetting", tag="tagMaskCorrectSetting", fields="""
        LensCorrectSetting lensCorrectSetting
        WarpStyle nMode              // 1 forward, anything else backward
    """),
])

family("MaskBlurSettings.h", "Mask blur and lens blur records", [
    effects.record("MaskBlurSetting"),
    effects.record("MaskBlurSettingArray"),
    effects.record("MaskLensBlurSetting"),
])

family("MaskAdjustmentSettings.h", "Per-mask adjustment bundle", [
    R("MaskAdjustmentSetting", tag="tagMaskAdjustmentSetting", fields="""
        double dExposure             // stops
        int nBrightness              // -100..100
        int nContrast                // -100..100
        int nSaturation              // -100..100
        int nVibrance                // -100..100
        int nClarity                 // -100..100
        int nSharpness               // -100..100
        float fSharpnessRadius       // pixels
        int nTemperature             // target, kelvin (target first, unlike MaskWBSetting)
        int nTint                    // target
        int nWhitePointTemperature   // reference, kelvin
        int nWhitePointTint          // reference
    """ + RESERVED),
])

# ---------------------------------------------------------------------------
family("MaskShapeSettings.h", "Gradient, ellipse and focus mask shapes", [
    R("tGradientSetting", ctor=True, fields="""
        int nMaskID = -1
        int nCenterX                 // pixels
        int nCenterY
        float fDistance              // half the band width, pixels; at least 1 when drawn
        float fAngle                 // degrees
    """),
    R("GradientMaskSetting", tag="tagGradientMaskSetting", fields="""
        int nCenterX
        int nCenterY
        float fDistance
        float fAngle
        BOOL bShowMask
        ColorSpace maskColor
    """ + RESERVED),
    R("GradientSetting", tag="tagGradientSetting", fields="""
        MaskAdjustmentSetting adjustSettingArray[23]
        GradientMaskSetting maskSettingArray[23]
        int nMaskID[23]
        int nCount                   // masks in use, at most 23
    """ + RESERVED),
    R("tEllipseSetting", ctor=True, fields="""
        int nMaskID = -1
        int nCx                      // pixels
        int nCy
        int nSemiMajor               // along x before rotation; 0 draws no mask
        int nSemiMinor               // along y before rotation; 0 draws no mask
        double dFeather              // percent of the radius, 0..100
        double dAngle                // degrees
        bool bInverse
    """),
    R("EllipseMaskSetting", tag="tagEllipseMaskSetting", fields="""
        int nCx
        int nCy
        int nSemiMajor
        int nSemiMinor
        double dFeather
        double dAngle
        bool bInverse
        bool bShowMask
        ColorSpace maskColor
    """ + RESERVED),
    R("CircleFocusMaskSetting", ctor=True, fields="""
        int nMaskID = -1
        float fCenterX               // pixels
        float fCenterY
        float fInnerRadius           // weight 0 inside
        float fOuterRadius           // weight 1 outside
        float fAspectRatio = 1.0f    // vertical over horizontal extent
    """),
    R("LinearFocusMaskSetting", ctor=True, fields="""
        int nMaskID = -1
        float fCenterX               // a point on the focus line, pixels
        float fCenterY
        float fAngle = 1.0f          // radians
        float fInnerDistance         // weight 0 within, pixels
        float fOuterDistance         // weight 1 beyond, pixels
    """),
])

family("BrushSettings.h", "Brush points, brush strokes and raw masks", [
    R("BrushPointSetting", tag="tagBrushPointSetting", fields="""
        int nMaskID
        int nPosX                    // dab centre, pixels
        int nPosY
        int nInnerRadius             // full-strength core, pixels
        int nOuterRadius             // soft edge, pixels
        int nFlow                    // percent, 0..100
        bool bAutoMask
        bool bErase
        bool bNewStroke
        int nColorType               // assigned by the core
        PIXEL CenterColor[3]         // hue, saturation, value under the centre; by the core
    """ + RESERVED),
    R("BrushPointArray", tag="tagBrushPointArray", fields="""
        BrushPointSetting * pBrushPointSetting   // first of nCount dabs; not owned
        int nCount
    """ + RESERVED),
    R("BrushSetting", tag="tagBrushSetting", fields="""
        MaskAdjustmentSetting adjustSettingArray[23]
        int nMaskID[23]
        int nCount                   // masks in use, at most 23
        BOOL bShowMask[23]
        ColorSpace maskColor[23]
        BOOL bInverseMask[23]
    """ + RESERVED),
    R("tBrushSetting", ctor=True, fields="""
        int nMaskID = -1
        BOOL bInverseMask
        BOOL bUseInfoMask            // the mask belongs to the core's information image
    """),
    R("tRawMaskSetting", ctor=True, fields="""
        int nMaskID = -1
        BufferData mask              // the bitmap; pixels stay the caller's
        ROI rectROI                  // part of the bitmap holding the mask
        int nFeather                 // percent, 0..100
        int nScale                   // edge shift, percent; stored, not applied
        bool bInverse
    """),
])

family("SelectionLineSettings.h", "Selection line records", [
    R("SelectionLine", tag="tagSelectionLine", fields="""
        short nX                     // first column of the run
        short nY                     // row of the run
        short nLength                // pixels; (-1, -1, -1) ends a list early
    """),
    R("SelectionLineSet", tag="tagSelectionLineSet", fields="""
        int nMaskID
        bool bChanged                // set by the core when the mask must be rebuilt
        int nLength                  // runs that selectionLine points to
        int nFeather                 // percent, 0..100
        int nScale                   // edge shift, percent, -100..100
        bool bInverse
        SelectionLine * selectionLine   // first of nLength runs; not owned
    """),
])

family("MaskInfo.h", "Mask information and mask clearing classes", [
    R("BrushMaskInfo", ctor=True, base="BaseMaskInfo", info_type="FUNCTION_EFFECTINFO_BMASK",
      clears=["pBrushArray", "pBrushPointArray"], fields="""
        tBrushSetting * pBrushArray          // nMaskCount masks; the producer's
        int nMaskCount
        BrushPointSetting * pBrushPointArray // nPointCount dabs, mask after mask; the producer's
        int nPointCount
    """),
    R("GradientMaskInfo", ctor=True, base="BaseMaskInfo", info_type="FUNCTION_EFFECTINFO_GMASK",
      clears=["pGradientArray"], fields="""
        tGradientSetting * pGradientArray
        int nMaskCount
    """),
    R("CompressMaskInfo", ctor=True, base="BaseMaskInfo", info_type="FUNCTION_EFFECTINFO_COMPMASK",
      clears=["pCompArray"], fields="""
        SelectionLineSet * pCompArray
        int nMaskCount
    """),
    R("RawMaskInfo", ctor=True, base="BaseMaskInfo", info_type="FUNCTION_EFFECTINFO_RAWMASK",
      clears=["pMaskArray"], fields="""
        tRawMaskSetting * pMaskArray
        int nMaskCount
    """),
    R("LiquifyMaskInfo", ctor=True, base="BaseMaskInfo", info_type="FUNCTION_EFFECTINFO_WARPMASK",
      clears=["liquifyData.pLiquifyPointArray"], fields="""
        LiquifyData liquifyData
    """),
    R("MeshDataInfo", ctor=True, base="BaseMaskInfo", info_type="FUNCTION_EFFECTINFO_MESHDATA",
      clears=["meshData.pMeshPoints"], fields="""
        MeshData meshData
    """),
    R("EllipseMaskInfo", ctor=True, base="BaseMaskInfo", info_type="FUNCTION_EFFECTINFO_EMASK",
      clears=["pEllipseArray"], fields="""
        tEllipseSetting * pEllipseArray
        int nMaskCount
    """),
    R("FeaturePointsInfo", ctor=True, base="BaseMaskInfo",
      info_type="FUNCTION_EFFECTINFO_FEATUREPOINTS", clears=["pFeaturePointsArray"], fields="""
        FeaturePoints * pFeaturePointsArray  // one record per face; the producer's
        int nArraySize
    """),
    R("CircleFocusMaskInfo", ctor=True, base="BaseMaskInfo",
      info_type="FUNCTION_EFFECTINFO_CIRCLEMASK", clears=["pCircleMaskArray"], fields="""
        CircleFocusMaskSetting * pCircleMaskArray
        int nMaskCount
    """),
    R("LinearFocusMaskInfo", ctor=True, base="BaseMaskInfo",
      info_type="FUNCTION_EFFECTINFO_LINEARMASK", clears=["pLinearMaskArray"], fields="""
        LinearFocusMaskSetting * pLinearMaskArray
        int nMaskCount
    """),
    R("MeshMaskClearInfo", ctor=True, base="BaseMaskClearInfo", fields="""
        int nMaskID = -1             // mesh to remove
    """),
    R("LiquifyMaskClearInfo", ctor=True, base="BaseMaskClearInfo",
      clears=["pLiquifyPointSetting"], fields="""
        LiquifyPointSetting * pLiquifyPointSetting   // names the stroke set; not owned
    """),
    R("BrushMaskClearInfo", ctor=True, base="BaseMaskClearInfo", fields="""
        int nMaskID = -1
        BOOL bUseInfoMask            // true: from the information image
    """),
    R("MaskClearInfo", ctor=True, base="BaseMaskClearInfo", fields="""
        int nMaskID = -1             // gradient, raw, ellipse or focus mask to remove
    """),
])
