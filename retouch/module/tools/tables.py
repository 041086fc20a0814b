"""The script side of the retouch module, as data: the module's function
table (classes, then the PyRetouchBridge methods in table order), the order
of the script task identifiers (their core functions, converters and key
reads are the effect families', definitions/settings/effects/), and the
script effect versions. generate.py writes the native declarations, the
dispatch tables, the converters' reads, the generated converters and the
tests' expected function list from this file and the families' tables.
"""

# PyRetouchBridge methods in function-table order: (name, result, arguments).
# Arguments are C++ parameter declarations, defaults included.
METHODS = [
    ("Uninitialize", "HRESULT", ""),
    ("Open", "HRESULT", ""),
    ("Close", "HRESULT", ""),
    ("GetLastErrorHr", "HRESULT", ""),
    ("GetOverUnderExposureImage", "CQELImageBuffer*",
     "CQELImageBuffer* pBuffer, PyObject* pPyoOver, PyObject* pPyoUnder, PyObject* pPyoParameter"),
    ("Detect_Redeye", "PyObject*", "long lImageID, long lBufferID, int nX, int nY, int nWidth, int nHeight"),
    ("Detect_CloneHeal", "PyObject*", "long lImageID, long lBufferID, int nX, int nY, int nRadius"),
    ("Detect_AutoTone", "PyObject*", "long lImageID, long lBufferID"),
    ("Detect_AutoDenoise", "PyObject*", "long lImageID, long lBufferID"),
    ("Detect_AutoWB", "PyObject*", "long lImageID, long lBufferID, int nTemperature = 5000, int nTint = 0"),
    ("Detect_AutoDefringe", "PyObject*", "long lImageID, long lBufferID"),
    ("GetWhitePointValue", "PyObject*", "double dX, double dY, double dZ"),
    ("Query_WBDropInfo", "PyObject*", "long lImageID, long lBufferID, int nX, int nY, int nWidth, int nHeight"),
    ("Query_TATMapInfo", "PyObject*", "long lImageID, long lBufferID, int nX, int nY"),
    ("Query_ToneTATMapInfo", "PyObject*", "long lImageID, long lBufferID, int nX, int nY"),
    ("Query_ToneMapInfo", "PyObject*", "PyObject* pPyoParameter"),
    ("Query_AutoCropInfo", "PyObject*",
     "int nWidth, int nHeight, int nDistortion, int nVertical, int nHorizontal, int nCARed, int nCABlue, "
     "PyObject* pPyoProfile1, PyObject* pPyoProfile2"),
    ("Query_WarppedPointSetting", "PyObject*",
     "int nWidth, int nHeight, PyObject* pPyoParameter, bool bStyle, PyObject* pPyoPoints"),
    ("Query_FinalFeaturePoints", "PyObject*", "long lImageID, long lBufferID, int nMaskID"),
    ("Query_OriginalFeaturePoint", "PyObject*",
     "int nWidth, int nHeight, PyObject* pPyoFace, PyObject* pPyoPoints, PyObject* pPyoMesh, PyObject* pPyoParameter"),
    ("Mesh_QueryValidMeshPoint", "PyObject*", "long lImageID, PyObject* pPyoParameter"),
    ("Mesh_IsEnableAddMeshPoint", "bool", "long lImageID, PyObject* pPyoParameter"),
    ("Mesh_QueryMeshTable", "PyObject*", "long lImageID, PyObject* pPyoParameter"),
    ("Query_CropRotateSetting", "PyObject*", "long lImageID, long lBufferID, PyObject* pPyoParameter"),
    ("SetImage", "HRESULT", "long lImageID, CQELImageBuffer* pBufferData"),
    ("RegisterImageRatio", "HRESULT",
     "long lImageID, long lBufferID, PyObject* pPyoParameter, CQELImageBuffer* pBufferData"),
    ("UnregisterImageRatio", "HRESULT", "long lImageID, long lBufferID"),
    ("ConfigProperty", "HRESULT", "long lPropertyID, PyObject* pPyoParameter"),
    ("ReleaseImage", "HRESULT", "long lImageID"),
    ("ReleaseAllImage", "HRESULT", ""),
    ("Image_PushTask", "HRESULT", "long lImageID, long lBufferID, long lTaskID, PyObject* pPyoParameter"),
    ("Image_ClearTask", "HRESULT", "long lImageID, long lBufferID"),
    ("Image_RunAllTask", "PyObject*",
     "long lImageID, CQELImageBuffer* pImageBuffer, long lBufferID, CQELImageBuffer* pRegisteredBuffer, "
     "PyObject* pPyoRegion, long lInfoFlags, int nWidth = 0, int nHeight = 0, int nBytesPerPixel = 8"),
    ("Image_AddEffectInfo", "HRESULT",
     "long lImageID, long lBufferID, long lEffectID, PyObject* pPyoParameter, BOOL bUseInfoMask = 0, "
     "PyObject* pPyoExtra = NULL"),
    ("Image_AddEffectInfoByBuffer", "HRESULT",
     "long lImageID, long lBufferID, long lEffectID, PyObject* pPyoParameter, CQELImageBuffer* pMaskBuffer"),
    ("Image_ClearAllEffectInfo", "HRESULT", "long lImageID, long lBufferID"),
    ("Image_ClearMaskEffectInfo", "HRESULT", "long lImageID, long lBufferID, long lEffectID, PyObject* pPyoParameter"),
    ("Image_CancelRunAllTask", "HRESULT", "long lImageID, long lBufferID"),
    ("Image_IsEffectModified", "bool",
     "int* pnEffectIDOri, int* pnEffectVerOri, int nCountOri, int* pnEffectIDNew, int* pnEffectVerNew, "
     "int nCountNew"),
    ("GetOutputBuffer", "CQELImageBuffer*", ""),
    ("GetOutputHistogram", "CHistogramDist*", ""),
    ("GetOutputLVHistogram", "CHistogramDist*", ""),
    ("GetOutputLvRGBHistogram", "CHistogramDist*", ""),
    ("GetOutputToneCurveHistogram", "CHistogramDist*", ""),
    ("GetOutputToneCurveRGBHistogram", "CHistogramDist*", ""),
]

# The other classes' functions, in table order.
CLASS_FUNCTIONS = [
    "new_IntArray", "delete_IntArray", "IntArray___getitem__", "IntArray___setitem__", "IntArray_cast",
    "IntArray_frompointer", "IntArray_swigregister", "IntArray_swiginit",
    "TLSErrorCode_hr_set", "TLSErrorCode_hr_get", "new_TLSErrorCode", "delete_TLSErrorCode",
    "TLSErrorCode_swigregister", "TLSErrorCode_swiginit",
    "new_CHistogramDist", "CHistogramDist_m_pHisdist_set", "CHistogramDist_m_pHisdist_get",
    "CHistogramDist_AddRef", "CHistogramDist_Release", "CHistogramDist_swigregister",
    "CHistogramDist_swiginit",
]

# The script task identifiers in table order. Each is a task of an effect
# family's table (definitions/settings/effects/<family>.py), named here by
# its identifier alone: its core function and its converter are the
# family's (a converter None there: the push answers E_NOTIMPL).
TASKS = [
    "PY_SET_WB",
    "PY_SET_BLACK_WHITE",
    "PY_SET_TONE",
    "PY_SET_CROPROTATE",
    "PY_SET_LEVEL",
    "PY_SET_SHARPNESS",
    "PY_SET_CLARITY",
    "PY_SET_VIGNETTE",
    "PY_SET_POSTCROP_VIGNETTE",
    "PY_SET_SHOW_MASK",
    "PY_SET_SATURATION",
    "PY_SET_HSL_VIB",
    "PY_SET_LEVEL_RGB",
    "PY_SET_NOISE",
    "PY_SET_TONE_CURVE",
    "PY_SET_LENS_CORRECTION",
    "PY_SET_HDR",
    "PY_SET_SPLITTONE",
    "PY_SET_TONE_CURVE_CHANNEL",
    "PY_SET_CAMERA_CORRECTION",
    "PY_SET_DEHAZE",
    "PY_SET_DEFRINGE",
    "PY_SET_MASK_WB",
    "PY_SET_MASK_TONE",
    "PY_SET_MASK_CLARITY",
    "PY_SET_MASK_SATURATION",
    "PY_SET_MASK_HSL",
    "PY_SET_MASK_DENOISE",
    "PY_SET_MASK_SHARP",
    "PY_SET_SPOT_REMOVAL",
    "PY_SET_REDEYERECOVERY",
    "PY_SET_OBJECT_CLONE",
    "PY_SET_OBJECT_CLONE_SELECTION",
    "PY_SET_TOOTH",
    "PY_SET_SKIN_SMOOTH",
    "PY_SET_WRINKLE_REMOVAL",
    "PY_SET_WRINKLE_SELECTION",
    "PY_SET_DODGEBURN",
    "PY_SET_PEBW",
    "PY_SET_PESEPIA",
    "PY_SET_PETINT",
    "PY_SET_PEBLUR",
    "PY_SET_MESH",
    "PY_SET_WARP",
    "PY_SET_SKIN_TONE",
    "PY_SET_PEGRAIN",
    "PY_SET_BLUR_TOOL",
    "PY_SET_EYE_ENLARGE",
    "PY_SET_FACE_THINNING",
    "PY_SET_EYEBAG_REMOVAL",
    "PY_SET_PESPLASH",
    "PY_SET_MASK_DEFRINGE",
]

# Script effect version (its shared-constant name) to record version.
# Anything else, or no version, is EFFECT_VERSION_LATEST.
VERSIONS = [
    ("Vx_EFFECT_VERSION_2", "EFFECT_VERSION_3"),
    ("Vx_EFFECT_VERSION_3", "EFFECT_VERSION_3"),
    ("Vx_EFFECT_VERSION_4", "EFFECT_VERSION_4"),
    ("Vx_EFFECT_VERSION_5", "EFFECT_VERSION_5"),
    ("Vx_EFFECT_VERSION_6", "EFFECT_VERSION_6"),
    ("Vx_EFFECT_VERSION_7", "EFFECT_VERSION_7"),
    ("Vx_EFFECT_VERSION_8", "EFFECT_VERSION_8"),
    ("Vx_EFFECT_VERSION_9", "EFFECT_VERSION_9"),
]
