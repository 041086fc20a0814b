"""The shared definitions module seen from scripts: its constants and cvar
variables against their published values, cvar's read-only behaviour, field
conversions with their errors, and records crossing to a second module."""

import os
import sys

import pytest

sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])

import PySharedTypes as st          # noqa: E402  (the module under test)
import _PySharedTypes as flat       # noqa: E402
import PySharedTypesProbe as probe  # noqa: E402

# (name, value): module constants, compared with their exact type.
CONSTANTS = [
    ("FUNCTION_SET_NOISE", 1048737),            # sequenced: bit 20 set
    ("FUNCTION_SET_NOISE_MASK", 1049073),
    ("FUNCTION_SET_HDR", 1049153),
    ("FUNCTION_SET_NEW_SEGMENT", 1048599),
    ("FUNCTION_SET_WB", 33),
    ("FUNCTION_SET_COLOR_SPLASH_MASK", 833),
    ("FUNCTION_SET_APPLY_WARP", 306),
    ("FUNCTION_GET_COLORSPLASH_INFO_MASK", 371),
    ("FUNCTION_INTERNAL_GENERATE_SPOT", 261),
    ("FUNCTION_INTERNAL_CREATE_HDR", 71),       # category 7 despite its name
    ("FUNCTION_EFFECTINFO_LINEARMASK", 262),
    ("FUNCTION_SET_EYEBAGREMOVAL", 56),
    ("FUNCTION_ID_UNKNOWN", 0),
    ("FUNCTION_FACEBEAUTIFY", 8),
    ("VIDEOSPEC_SEQUENCED", 0x100000),
    ("MASK_SCALE", 5),
    ("EFFECT_VERSION_LATEST", 10),
    ("RETOUCH_PROPERTY_SET_ENABLE_OCL", 16),
    ("RETOUCH_PROPERTY_SET_DUMP_IMAGE", 25),
    ("PERF_LEVEL_CUSTOMIZE", 7),
    ("ERR_FACILITY_LENS_PROFILE", 256),
    ("ERR_FACILITY_IMAGERETOUCH", 256),
    ("STR_EFFECT_VER", "EffVer"),
    ("STR_WB_TEMPERATURE", "Tmp"),
    ("STR_VIBRANCY_VIBRANCY", "Vib"),
    ("STR_LNOISE_AMOUNT", "LNsAmnt"),
    ("STR_CNOISE_AMOUNT", "CNsAmt"),
    ("STR_TOOTH_POINT_AUTO_MASK", "TTAutoMsk"),
    ("STR_TOOTH_POINT_ERASE", "TTPtErs"),
    ("STR_BRUSH_POINT_MASK_ID", "BrPtMskID"),
    ("STR_BLUR_TOOL_POINT_LIST", "BlurToolPtLst"),
    ("STR_TONE_CURVE_PIVOTS", "TCurvPts"),
    ("STR_TONE_CURVE_CHANNEL_G_SHADOWS", "TCurvGSD"),
    ("STR_IMAGE_SCALE_MULTIPLY_MATRIX", "ImageScaleMultipleMatrix"),
    ("STR_BLUR_TOOL_BOKEH_PROC_MODE", "BlurToolBokehProcessingMode"),
    ("STR_BLACK_WHITE", "BW"),
    ("STR_LENS_PROFILE_CAMERA_NAME", "LensPrfCameraName"),
    ("MAX_LENGTH_PROFILE_NAME", 256),
    ("MAX_MASK_ARRAY_COUNT", 46),
    ("TONE_MAX_TABLE_SIZE", 65536),
    ("TONE_MAX_EXPOSURE", 4.0),
    ("TONE_MIN_EXPOSURE_V8", -5.0),
    ("TONE_MAX_DODGEBURN", 4),
    ("MIN_VIGNETTE_MIDPOINT", 0),
    ("MAX_VIGNETTE_MIDPOINT", 100.0),
    ("MAX_SPOTSIZE", 4096),
    ("MIN_HUE_SHIFT", -1.0),
    ("DEFAULT_TEMPERATURE", 5000),
    ("pi", 3.141592654),
    ("cmpthreashold", 0.0010000000474974513),
    ("MAX_16BITS_VALUE", 65535),
    ("COLOR_DEPTH_16BIT", 65535),
    ("PIXEL_ARGB32", 2),
    ("sRGB64_SPACE", 8),
    ("Hue_None", -1),
    ("Hue_COLOR_COUNT", 8),
    ("RAWDATA_SRC_SDK", 2),
    ("CAMERAPROFILE_VERSION_LATEST", 2),
    ("EFFECT_MODE_OCL", 512),
    ("OCL_DEVICE_TYPE_ALL", -1),
    ("OCL_NAME_MAX", 1024),
    ("LIQUIFY_NONE", -1),
    ("LIQUIFY_WARP", 0),
    ("MESHMODE_SMART_UPDATE", 50),
    ("NO_BLENDING", 2),
    ("VxDENOISE", 4),
    ("BOKEH_SHAPE_TYPE_STAR", 3),
    ("STROKE_BACKGROUND", 3),
    ("ALPHA_MATTING_CONFIRM_COMPLETE", 32897),
]

# (name, value): read-only variables of cvar.
VARIABLES = [
    ("PY_SET_GLOBAL", 0),
    ("PY_SET_WB", 2),
    ("PY_SET_DEFRINGE", 33),
    ("PY_SET_LOCAL", 96),
    ("PY_SET_MASK_DEFRINGE", 156),
    ("PY_SET_OPERATION", 255),
    ("MASK_SELECTION_BUFFER", 70),
    ("MASK_ELLIPSE", 118),
    ("INFO_MASK", 65535),
    ("INFO_QUERY_IS_PT_REVERTABLE", 12),
    ("Vx_EFFECT_VERSION_2", 32),
    ("Vx_EFFECT_VERSION_LATEST", 144),
    ("EDIT_ENGINE_SETTING_360_MODE", 6),
    ("OCL_PREFER_ALL", -1),
    ("WARP_TYPE_FORWARD", 0),
    ("MESH_MODE_SMART_UPDATE", 50),
    ("OBJECT_BLENDSTYLE_COPY_PASTE", 2),
    ("SHARP_MODE_DIFF_MASK", 4),
    ("PY_Vx_FORMAT_QEX", 254),
    ("PY_Vx_FORMAT_QEI", 255),
    ("PY_Vx_STRETCH_IPP_NEARESTNEIGHBOR", 19),
    ("PY_CODEC_CONFIG_RAW_HW_DECODE_MSDK_DISABLE", 8),
    ("PY_CODEC_INTERFACE_METADATA_WRITTER", 128),
    ("PY_CODEC_MSDK", 7),
    ("S_CLOUNDMGR_OK", 0),
    ("E_CLOUDMGR_THREAD_PREVIOUS_TASK_STILL_WORK", 20),
    ("E_CLOUDMGR_NO_CLOUD_SPACE", 39),
    ("PY_VxQEL_E_FILE_NOT_FOUND", -2130706432),
    ("PY_VxQEL_E_OUT_OF_MEMORY", -2113929214),
    ("PY_VxQEL_E_UNSUPPORT_HALF_DECODE", -2097152000),
    ("PY_VxQEL_E_EXIST_INVALID_SOURCE", -2080374782),
]


@pytest.mark.parametrize("name,value", CONSTANTS)
def test_constants(name, value):
    got = getattr(st, name)
    assert type(got) is type(value) and got == value
    assert not hasattr(st.cvar, name)


@pytest.mark.parametrize("name,value", VARIABLES)
def test_variables(name, value):
    got = getattr(st.cvar, name)
    assert type(got) is int and got == value
    # The extension module keeps it in cvar only; SWIG 4's proxy also copies
    # read-only variables into its own namespace.
    assert not hasattr(flat, name) and getattr(st, name) == value


def test_result_codes_are_signed_patterns():
    assert st.cvar.PY_VxQEL_E_OUT_OF_MEMORY & 0xFFFFFFFF == 0x82000002


def test_setting_keys_are_distinct_ascii_words():
    keys = {n: getattr(st, n) for n in dir(st) if n.startswith("STR_")}
    assert len(keys) == 448
    assert len(set(keys.values())) == len(keys)
    for key in keys.values():
        assert isinstance(key, str) and 2 <= len(key) <= 27
        assert key.isascii() and key.replace("_", "").isalnum()


def test_function_identifiers_split_into_category_and_index():
    ids = {n: getattr(st, n) for n in dir(st)
           if n.startswith("FUNCTION_") and n not in ("FUNCTION_ID_UNKNOWN",)
           and getattr(st, n) > 8}
    assert len(ids) == 116
    assert all(1 <= v & 0xF <= 8 and v & ~0x10FFFF == 0 for v in ids.values())
    assert st.FUNCTION_SET_NOISE & 0xF == 1 and (st.FUNCTION_SET_NOISE >> 4) & 0xFFFF == 10
    assert len(set(ids.values())) == len(ids)


def test_cvar_is_read_only():
    with pytest.raises(AttributeError, match="^Variable PY_SET_WB is read-only.$"):
        st.cvar.PY_SET_WB = 3
    with pytest.raises(AttributeError, match="read-only"):
        del st.cvar.PY_SET_WB
    assert st.cvar.PY_SET_WB == 2
    # SWIG 4 names the variable and raises AttributeError.
    with pytest.raises(AttributeError, match="^Unknown C global variable 'NOPE'$"):
        st.cvar.NOPE
    with pytest.raises(AttributeError, match="Unknown C global variable"):
        st.cvar.NOPE = 1


def test_cvar_lists_its_variables_newest_first():
    names = str(st.cvar)[1:-1].split(", ")
    assert repr(st.cvar) == "<Swig global variables>"
    assert len(names) == len(set(names)) == 257
    assert names[0] == "PY_VxQEL_E_EXIST_INVALID_SOURCE" and names[-1] == "PY_SET_GLOBAL"


def test_enumeration_field():
    info = st.BaseMaskInfo()
    assert info.InfoType == st.FUNCTION_ID_UNKNOWN
    info.InfoType = True                      # integers and bools are integers here
    assert info.InfoType == 1
    for value, exc in ((2**31, OverflowError), (-2**31 - 1, OverflowError), (1.5, TypeError),
                       ("1", TypeError)):
        with pytest.raises(exc, match="in method 'BaseMaskInfo_InfoType_set', "
                                      "argument 2 of type 'FUNCTION_ID'"):
            info.InfoType = value
        assert info.InfoType == 1


def test_double_fields_and_their_defaults():
    grain = probe.Probe_NewGrainSetting()
    assert isinstance(grain, st.GrainSetting)
    assert (grain.dAmount, grain.dRadius, grain.dStrength) == (0.0, 25.0, 50.0)
    grain.dAmount = 35                        # an integer is a number
    assert grain.dAmount == 35.0 and type(grain.dAmount) is float
    for value in ("1", None, 10**400):
        with pytest.raises(TypeError, match="argument 2 of type 'double'"):
            grain.dAmount = value
    assert probe.Probe_GrainAmount(grain) == 35.0


def test_array_writers_copy_exactly_their_length():
    a, b = probe.Probe_NewGrainSetting(), probe.Probe_NewGrainSetting()
    probe.Probe_SetByte(a.bReserved, 31, 7)
    b.bReserved = a.bReserved
    assert probe.Probe_Byte(b.bReserved, 31) == 7
    # A bare pointer from another module is checked for its type only: all
    # 32 bytes are copied from it.
    block = probe.Probe_ByteBlock()
    probe.Probe_SetByte(block, 31, 9)
    b.bReserved = block
    assert probe.Probe_Byte(b.bReserved, 31) == 9
    # Known to be short: a view of fewer elements.
    with pytest.raises(ValueError, match="^in variable 'HistogramR' of type 'int \\[256\\]': "
                                         "the source holds fewer elements$"):
        probe.Probe_NewHistogramDist().HistogramR = probe.Probe_NewLensProfile().nLensInfo
    with pytest.raises(ValueError, match="^invalid null reference in variable 'bReserved' "
                                         "of type 'BYTE \\[32\\]'$"):
        b.bReserved = None
    with pytest.raises(TypeError, match="^in method 'GrainSetting_bReserved_set', argument 2 "
                                        "of type 'BYTE \\[32\\]'$"):
        b.bReserved = probe.Probe_NewHistogramDist().HistogramR
    assert probe.Probe_Byte(b.bReserved, 31) == 9


# (view, the type it prints): views name the type they point at natively.
VIEWS = [
    (lambda: probe.Probe_NewGrainSetting().bReserved, "BYTE *"),
    (lambda: probe.Probe_NewLensProfile().wstrLensName, "WCHAR *"),
    (lambda: probe.Probe_NewHistogramDist().HistogramG, "int *"),
    (lambda: st.MaskTintSetting().RGB, "WORD *"),          # PIXEL [3]
    (lambda: probe.Probe_NewRawInfo().fCameraXYZMatrix, "float (*)[3]"),
    (lambda: probe.Probe_NewLensProfile().bUserDefined, "BOOL *"),   # a value copy
]


@pytest.mark.parametrize("view,text", VIEWS, ids=[v[1] for v in VIEWS])
def test_views_print_the_native_type(view, text):
    assert repr(view()).startswith("<Swig Object of type '%s' at 0x" % text)


REGISTRY_SCRIPT = r"""
import json, os, sys
sys.path.insert(0, sys.argv[1])
sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
import _PySharedTypes                      # alone: the ring holds its table only
from swig_registry import module_tables

tables = module_tables()
assert len(tables) == 1
print(json.dumps(tables[0]))
"""

# The pointer types to plain and opaque values, with their display strings.
PLAIN_TYPES = {
    "_p_BOOL": "BOOL *", "_p_BYTE": "BYTE *", "_p_p_BYTE": "BYTE **", "_p_INT": "INT *",
    "_p_LONGLONG": "LONGLONG *", "_p_RECT": "RECT *", "_p_UINT32": "UINT32 *",
    "_p_WCHAR": "WCHAR *", "_p_WORD": "WORD *|PIXEL *", "_p_char": "char *",
    "_p_double": "double *", "_p_float": "float *", "_p_int": "HRESULT *|int *",
    "_p_a_3__float": "float (*)[3]", "_p__cl_mem": "cl_mem|_cl_mem *",
    "_p_FUNCTION_ID": "FUNCTION_ID *|enum FUNCTION_ID *",
    "_p_FUNCTION_SCOPE": "FUNCTION_SCOPE *|enum FUNCTION_SCOPE *",
    "_p_VIDEO_SPEC_TYPE": "VIDEO_SPEC_TYPE *|enum VIDEO_SPEC_TYPE *",
    "_p_COLOR_DEPTH": "COLOR_DEPTH *|enum COLOR_DEPTH *",
    "_p_PerfDataLevel": "PerfLevel *|enum PerfDataLevel *",
    "_p_Finish_Mode": "Finish_Mode *|enum Finish_Mode *",
}


def test_type_registry_names_the_declared_types():
    import json
    import subprocess
    done = subprocess.run([sys.executable, "-c", REGISTRY_SCRIPT, os.path.dirname(flat.__file__)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    types = json.loads(done.stdout)
    records = {n for n in types if n not in PLAIN_TYPES}
    assert len(types) == 180 and len(records) == 159
    assert {n: types[n] for n in PLAIN_TYPES if n in types} == PLAIN_TYPES
    for gone in ("_p_unsigned_char", "_p_unsigned_short", "_p_wchar_t", "_p_long_long", "_p_short",
                 "_p_signed_char", "_p_unsigned_int", "_p_unsigned_long_long"):
        assert gone not in types
    assert types["_p_tagLensProfile"] in ("tagLensProfile *|LensProfile *",
                                          "LensProfile *|tagLensProfile *")


def test_a_missing_record():
    with pytest.raises(TypeError, match="argument 1 of type 'BaseMaskInfo \\*'"):
        flat.BaseMaskInfo_InfoType_get(None)
    assert flat.BaseMaskInfo_InfoType_set(None, 3) is None   # stores nothing
    assert flat.delete_BaseMaskInfo(None) is None


def test_records_cross_to_another_module():
    info = st.BaseMaskInfo()
    info.InfoType = st.FUNCTION_EFFECTINFO_RAWMASK
    assert probe.Probe_InfoType(info) == 70
    assert probe.Probe_InfoType(info.this) == 70     # the bare pointer object too
    with pytest.raises(TypeError, match="argument 1 of type 'BaseMaskInfo const \\*'"):
        probe.Probe_InfoType(probe.Probe_NewGrainSetting())
