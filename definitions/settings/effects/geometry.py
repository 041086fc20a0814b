"""The geometry family: crop and rotate, lens and camera correction, mesh
warp and liquify."""

from effects.table import RESERVED, C, R, S

RECORDS = {
    "CropRotateSetting": R("CropRotateSetting", tag="tagCropRotateSetting", fields="""
        float fAngle                 // degrees, about the top-left corner
        int nLeft                    // pixels of the full-size source
        int nTop
        int nWidth                   // width of the output
        int nHeight                  // height of the output
    """ + RESERVED),
    "LensCorrectParams": R("LensCorrectParams", tag="tagLensCorrectParams",
      eq=["dParam1", "dParam2", "dParam3", "dScale", "dWeight"],
      zero_query=["dParam1", "dParam2", "dParam3"], fields="""
        double dParam1               // k1, coefficient of r^2
        double dParam2               // k2, coefficient of r^4
        double dParam3               // k3, coefficient of r^6
        double dScale = 1.0
        double dWeight = 0.5         // weight when two profile entries blend
    """),
    "AutoLensCorrectSetting": R("AutoLensCorrectSetting", tag="tagAutoLensCorrectSetting", fields="""
        double dSrcSensorFactor = 1.0   // crop factor the profile was measured with
        double dDstSensorFactor = 1.0   // crop factor of the camera that took the picture
        LensCorrectParams DistortParams
        LensCorrectParams CARedParams
        LensCorrectParams CABlueParams
        LensCorrectParams VignetteParams
    """),
    "LensCorrectSetting": R("LensCorrectSetting", tag="tagLensCorrectSetting", fields="""
        int nDistortion
        int nVertical
        int nHorizontal
        int nCARed
        int nCABlue
        AutoLensCorrectSetting autoSetting1
        AutoLensCorrectSetting autoSetting2
    """),
    "CameraCorrectSetting": R("CameraCorrectSetting", tag="tagCameraCorrectSetting", fields="""
        int nHueDiv
        int nSatDiv
        int nValDiv
        int nHueShift                // hundredths of a degree
        double dSatScale = 1.0
        double dValScale = 1.0
    """),
    "CameraCorrectTable": R("CameraCorrectTable", tag="tagCameraCorrectTable", fields="""
        int nHueDivisions
        int nSatDivisions
        int nValDivisions
        double dExposure             // stops; 0: no exposure step
        int nBlacks
        int nBrightness              // carried, not read by the core
        int nContrast
        CameraCorrectSetting * pTable   // hue x sat x val entries, value fastest; not owned
        CAMERACORRECT_VERSION cpVersion = CAMERACORRECT_VERSION_LATEST
    """),
    "MeshWarpSetting": R("MeshWarpSetting", tag="tagMeshWarpSetting", fields="""
        int nMeshID[23*2]   // stored meshes to apply, in order
        int nCount                   // 0..46
    """),
    "LiquifySetting": R("LiquifySetting", tag="tagLiquifySetting", fields="""
        int nAmount
        int nWarpMaskID = -1         // stored warping strokes; -1: none
        int nProtectMaskID = -1      // stored protecting strokes; -1: none
    """),
}

SETTINGS = [
    S("CCropRotateSetting", "CropRotate.h", record="CropRotateSetting",
      fields="fAngle nLeft nTop nWidth nHeight"),
    S("CLensCorrectSetting", "LensCorrect.h", record="LensCorrectSetting",
      within="m_LensCorrectSetting",
      fields="nDistortion nVertical nHorizontal nCARed nCABlue autoSetting1 autoSetting2"),
    S("CLiquifySetting", "Liquify.h", record="LiquifySetting",
      fields="nAmount nWarpMaskID nProtectMaskID"),
]

READS = [
    ("CameraCorrection", "CameraCorrectTable", [
        ("key", "STR_CAMERA_CORRECTION_DIV_HUE", "nHueDivisions"),
        ("key", "STR_CAMERA_CORRECTION_DIV_SAT", "nSatDivisions"),
        ("key", "STR_CAMERA_CORRECTION_DIV_VAL", "nValDivisions"),
        ("tuple", "STR_CAMERA_CORRECTION_VADJ", "dExposure nBrightness nBlacks nContrast"),
    ]),
    ("LensCorrection", "LensCorrectSetting", [
        ("key", "STR_LENS_CORRECTION_DISTORTION", "nDistortion"),
        ("key", "STR_LENS_CORRECTION_VERTICAL", "nVertical"),
        ("key", "STR_LENS_CORRECTION_HORIZONTAL", "nHorizontal"),
        ("key", "STR_LENS_CORRECTION_CA_RED", "nCARed"),
        ("key", "STR_LENS_CORRECTION_CA_BLUE", "nCABlue"),
    ]),
    ("CropRotate", "CropRotateSetting", [
        ("key", "STR_CROPROTATE_ANGLE", "fAngle"),
        ("tuple", "STR_CROPROTATE_RECT", "nLeft nTop nWidth nHeight"),
    ]),
]

# The lens profiles, the camera table and the mesh and warp identifiers are
# read by hand.
CONVERTERS = [
    C("PY_SET_CROPROTATE", "FUNCTION_SET_CROPROTATE", "m_fnCropRotateToTrTaskInfo",
      slot="tagCropRotateSetting", reads="CropRotate"),
    C("PY_SET_LENS_CORRECTION", "FUNCTION_SET_LENSCORRECT", "m_fnLensCorrectionToTrTaskInfo",
      by_hand="Converters.cpp"),
    C("PY_SET_CAMERA_CORRECTION", "FUNCTION_SET_CAMERACORRECT", "m_fnCameraCorrectionTrTaskInfo",
      by_hand="Converters.cpp"),
    C("PY_SET_MESH", "FUNCTION_SET_MESHWARP", "m_fnMeshToTrTaskInfo", by_hand="MaskedConverters.cpp"),
    C("PY_SET_WARP", "FUNCTION_SET_LIQUIFY", "m_fnWarpToTrTaskInfo", by_hand="MaskedConverters.cpp"),
]
