"""The face family: spot removal, object clone and wrinkle removal, red
eye, and the face-beautify settings (eye enlarging, face thinning, eye-bag
removal), whose records the shared definitions declare by hand
(definitions/FaceReshape.h)."""

from effects.table import RESERVED, C, R, S

# An object to clone or to remove.
OBJECT = """
        int nMaskType                // mask kind outlining the object
        int nMaskID
        ROI rectSrc                  // where the object is
        ROI rectDst                  // where it is placed
        int nMode                    // OBJECT_CLONE or OBJECT_REMOVAL
        float fScale = 1.0f          // placed size over source size
        CloneBlendType nBlendType = PREVIEW
""" + RESERVED

RECORDS = {
    "SpotRemoveSetting": R("SpotRemoveSetting", tag="tagSpotRemoveSetting", fields="""
        int nSrcX                    // centre of the source patch
        int nSrcY
        int nDstX                    // centre of the spot
        int nDstY
        int nRadius                  // pixels, 0..4096
        int nStyle                   // SPOT_CLONE or SPOT_HEAL
        int nOpacity = 1             // percent, 0..100
        int nFeather                 // soft edge outside nRadius, pixels, 0..100
    """ + RESERVED),
    "ObjectCloneSetting": R("ObjectCloneSetting", tag="tagObjectCloneSetting", fields=OBJECT),
    "WrinkleRemovalSetting": R("WrinkleRemovalSetting", tag="tagWrinkleRemovalSetting", fields=OBJECT),
    "RedEyeRecoverySetting": R("RedEyeRecoverySetting", tag="tagRedEyeRecoverySetting", fields="""
        int nCx                      // pupil centre
        int nCy
        int nSemiMajor               // pupil semi-axis along x before rotation
        int nSemiMinor               // pupil semi-axis along y
        float fAngle                 // degrees
        double dThreshold            // worked out by the recovery
        double dStepunit             // worked out by the recovery
        int nOuterSemiMajor
        int nOuterSemiMinor
        int nDarkenLevel             // 0..100
        double dAveLumi              // worked out by the recovery
        int nConfidenceLevel         // 100, 80, 70 or 50 from a detection; else 0
    """ + RESERVED),
    "RedEyeDetectionSetting": R("RedEyeDetectionSetting", tag="tagRedEyeDetectionSetting", fields="""
        CropRotateSetting cropRotateSetting   // the search rectangle, fAngle 0
    """ + RESERVED),
}

SETTINGS = [
    S("CRedEyeDetectionSetting", "RedEyeDetect.h", record="RedEyeDetectionSetting",
      fields="fAngle=cropRotateSetting.fAngle nLeft=cropRotateSetting.nLeft nTop=cropRotateSetting.nTop "
             "nWidth=cropRotateSetting.nWidth nHeight=cropRotateSetting.nHeight"),
    S("CRedEyeRecoverySetting", "RedEyeRecover.h", record="RedEyeRecoverySetting", within="m_Setting",
      fields="*"),
    S("CSpotRemoveSetting", "SpotRemove.h", record="SpotRemoveSetting", within="m_Setting", fields="*"),
    # Spots as the spot generator keeps and compares them.
    S("tagSpotRemoveSetting", "SpotRemove.h", record="SpotRemoveSetting", fields="*", test=False),
    # The face-beautify settings' entries: the amount, and the feature points
    # each kind compares (a face's other points and its mask id take no part).
    S("SingleFaceAmount", "FaceSetting.h", of="SingleFaceSetting", fields="nAmount=", test=False),
    S("CSingleFaceEyeBagRemovalSetting", "FaceSetting.h", fields="nAmount= dFeather=", test=False),
    S("EyeEnlargePoints", "FaceSetting.h", of="FeaturePoints", fields="lEye= rEye=", test=False),
    S("FaceThinningPoints", "FaceSetting.h", of="FeaturePoints", fields="lEye= rEye= mouth= faceOutline=",
      test=False),
    S("EyeBagPoints", "FaceSetting.h", of="FeaturePoints", fields="lEye= rEye= nose=", test=False),
]

# Every converter of the family is written by hand; a selection line has
# none (its push answers E_NOTIMPL).
CONVERTERS = [
    C("PY_SET_SPOT_REMOVAL", "FUNCTION_SET_SPOT", "m_fnSpotRemovalToTrTaskInfo",
      by_hand="FaceConverters.cpp"),
    C("PY_SET_REDEYERECOVERY", "FUNCTION_SET_REDEYERECOVERY", "m_fnRedEyeToTrTaskInfo",
      by_hand="FaceConverters.cpp"),
    C("PY_SET_OBJECT_CLONE", "FUNCTION_SET_OBJECTCLONE", "m_fnObjectCloneToTrTaskInfo",
      by_hand="FaceConverters.cpp"),
    C("PY_SET_OBJECT_CLONE_SELECTION", "FUNCTION_SET_SELECTION_LINE", None),
    C("PY_SET_WRINKLE_REMOVAL", "FUNCTION_SET_WRINKLEREMOVAL", "m_fnWrinkleRemovalToTrTaskInfo",
      by_hand="FaceConverters.cpp"),
    C("PY_SET_WRINKLE_SELECTION", "FUNCTION_SET_SELECTION_LINE", None),
    C("PY_SET_EYE_ENLARGE", "FUNCTION_SET_EYEENLARGE", "m_fnEyeLargeToTrTaskInfo",
      by_hand="FaceConverters.cpp"),
    C("PY_SET_FACE_THINNING", "FUNCTION_SET_FACETHINNING", "m_fnFaceThinningToTrTaskInfo",
      by_hand="FaceConverters.cpp"),
    C("PY_SET_EYEBAG_REMOVAL", "FUNCTION_SET_EYEBAGREMOVAL", "m_fnEyeBagRemoverToTrTaskInfo",
      by_hand="FaceConverters.cpp"),
]
