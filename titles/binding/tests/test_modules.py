"""What scripts see of the two title modules as a whole: their constants in
order, their pointer types in the shared registry, the template module's
"cvar", and the native entry points the modules export."""

import os
import subprocess

import pytest

CURVES = ["SINE", "QUAD", "CUBIC", "QUART", "QUINT", "EXPO", "CIRC", "BACK", "ELASTIC", "BOUNCE"]

SHARED_CONSTANTS = [
    ("PI", 3.1415926), ("HALF_PI", 1.5707963), ("BEZIER_DEFAULT_CV1", -0.3), ("BEZIER_DEFAULT_CV2", 0.3),
    ("EASE_DEFAULT_STRENGTH", 0.4), ("TITLE_360_PLANEINFO_SIZE", 0.8500000238418579),
    ("OneColorGrad", 0), ("TwoColorGrad", 1), ("FourColorGrad", 2),
    ("GRADIENT_TO_NORTH", 0), ("GRADIENT_TO_SOUTH", 1), ("GRADIENT_TO_WEST", 2), ("GRADIENT_TO_EAST", 3),
    ("GRADIENT_TO_NORTHWEST", 4), ("GRADIENT_TO_NORTHEAST", 5), ("GRADIENT_TO_SOUTHWEST", 6),
    ("GRADIENT_TO_SOUTHEAST", 7),
    ("TITLE_BEST_QUALITY", 0), ("TITLE_HIGH_QUALITY", 1), ("TITLE_MEDIUM_QUALITY", 2), ("TITLE_LOW_QUALITY", 3),
    ("TITLE_ARGB_COLOR", 0), ("TITLE_AYUV_COLOR", 1),
    ("TITLE_OBJECT_FACE", 0), ("TITLE_OBJECT_BORDER", 1), ("TITLE_OBJECT_SHADOW", 2),
    ("TITLE_ONE_OUTPUT", 0), ("TITLE_S3D_ONE_OUTPUT_LEFT", 1), ("TITLE_S3D_ONE_OUTPUT_RIGHT", 2),
    ("TITLE_S3D_TWO_OUTPUT", 3),
    ("TITLE_PATH_BOTH", 0), ("TITLE_PATH_IN", 1), ("TITLE_PATH_OUT", 2),
    ("TITLE_STR_POSITION_KEYFRAME", 0), ("TITLE_STR_ROTATION_KEYFRAME", 1), ("TITLE_STR_OPACITY_KEYFRAME", 2),
    ("TITLE_STR_SCALE_KEYFRAME", 3), ("TITLE_STR_ANCHOR_KEYFRAME", 4), ("TITLE_FONT_FACENAME_KEYFRAME", 10),
    ("TITLE_FONT_HEIGHT_KEYFRAME", 11), ("TITLE_FONT_BOLD_KEYFRAME", 12), ("TITLE_FONT_ITALIC_KEYFRAME", 13),
    ("TITLE_CHAR_KERNING_KEYFRAME", 20), ("TITLE_CHAR_SPACING_KEYFRAME", 21),
    ("TITLE_PARAGRAPH_LINESPACING_KEYFRAME", 23), ("TITLE_PARAGRAPH_ALIGNMENT_KEYFRAME", 24),
    ("TITLE_360_PLANE_VIEW_KEYFRAME", 30), ("TITLE_360_PLANE_ALL_KEYFRAME", 30), ("TITLE_ALL_KEYFRAME", 100),
    ("TITLE_INTERPOLATION_LINEAR", 0), ("TITLE_INTERPOLATION_CURVE", 1), ("TITLE_INTERPOLATION_SEGMENT", 2),
    ("TITLE_PROG_INTERPOLATION_DEFAULT", 0), ("TITLE_PROG_INTERPOLATION_LINEAR", 1),
] + [("TITLE_PROG_INTERPOLATION_EASE_" + column + curve, 2 + 3 * i + j)
     for i, curve in enumerate(CURVES) for j, column in enumerate(["IN", "OUT", "INOUT"])] + [
    ("TITLE_PROG_INTERPOLATION_BEZIER_CURVE", 32), ("TITLE_PROG_INTERPOLATION_EASE_IN", 33),
    ("TITLE_PROG_INTERPOLATION_EASE_OUT", 34), ("TITLE_PROG_INTERPOLATION_EASE_IN_OUT", 35),
    ("Title_MemoryUsage_Base", 0), ("Title_MemoryUsage_Peak", 1), ("Title_MemoryUsage_Shared", 2),
    ("Title_Effect_Suitable_NoDefine", 0), ("Title_Effect_Suitable_In", 1), ("Title_Effect_Suitable_Out", 2),
    ("Title_Effect_Suitable_All", 3),
    ("MATH_PI", 3.1415927410125732),
    ("TITLE_ENDPOINT", 0), ("TITLE_MIDDLEPOINT", 1),
]
TEMPLATE_CONSTANTS = SHARED_CONSTANTS + [
    ("ID_APPLYALL", 1025), ("STYLE_APPLYALL", 1), ("STYLE_TEXT", 2), ("STYLE_SHADOW", 4), ("STYLE_BORDER", 8),
    ("STYLE_ALIGNMENT", 16), ("JexInterpolator_LEFT", 0), ("JexInterpolator_TOP", 1), ("JexInterpolator_RIGHT", 2),
    ("JexInterpolator_BOTTOM", 3), ("JexInterpolator_ALPHA", 4),
]

ENUMS = ["GradColorNum", "GradDir", "TitleColorSpace", "TitleEffectSuitableType", "TitleFPointType",
         "TitleInterpolationMethod", "TitleKeyframeOption", "TitleMemoryUsageMode", "TitleObject",
         "TitleOutputBufferMode", "TitlePathType", "TitleProgressInterpolationMethod", "TitleQuality"]
RECORDS = ["BezierCtrlV", "BorderAttr", "FaceAttr", "FloatQuad", "FloatRect", "FontStyle", "ParagraphAttr",
           "PathAttr", "ReflectionAttr", "ShadowAttr", "StringAttr", "StringAttr2", "TitleAttr", "TitleEase",
           "TitleMotionBlurAttr", "TitlePanoramaPlaneInfo", "TitlePanoramaViewerInfo", "TitleS3DAttr"]
OPAQUE = ["LPCSTR", "LPCWSTR", "LPRECT", "PBYTE", "PCHAR", "PDWORD", "PFLOAT", "PINT", "PVOID", "RECT",
          "S3DViewerDisType"]
PROCS = {
    "_p_f_PCHAR_LPCSTR_LPCSTR_PCHAR__long": "long (*)(PCHAR,LPCSTR,LPCSTR,PCHAR)|EnumPathProcA",
    "_p_f_PCHAR_LPCSTR_LPCSTR_PCHAR_enum__TitleEffectSuitableType__long":
        "long (*)(PCHAR,LPCSTR,LPCSTR,PCHAR,enum _TitleEffectSuitableType)|EnumPathProcExtA",
    "_p_f_PCHAR_LPCWSTR_LPCWSTR_PCHAR__long": "long (*)(PCHAR,LPCWSTR,LPCWSTR,PCHAR)|EnumPathProcW",
    "_p_f_PCHAR_LPCWSTR_LPCWSTR_PCHAR_enum__TitleEffectSuitableType__long":
        "long (*)(PCHAR,LPCWSTR,LPCWSTR,PCHAR,enum _TitleEffectSuitableType)|EnumPathProcExtW",
}
SHARED_TYPES = {
    "_p_CQELImageBuffer": "CQELImageBuffer *", "_p_CTitle360PlaneView": "CTitle360PlaneView *",
    "_p_IJex_Title2": "IJex_Title2 *", "_p_IJex_Title3": "IJex_Title3 *",
    "_p_char": "char *|TCHAR *", "_p_double": "double *|DOUBLE *", "_p_float": "float *|FLOAT *",
    "_p_int": "int *|INT *", "_p_long": "long *|LONG *", "_p_long_long": "long long *", "_p_p_int": "int **|BOOL **",
    "_p_p_Jex_ImageUtility__FPoint": "Jex_ImageUtility::FPoint **", "_p_unsigned_char": "unsigned char *|BYTE *",
    "_p_unsigned_int": "unsigned int *|UINT *", "_p_unsigned_long": "unsigned long *|COLORREF *",
    "_p_unsigned_long_long": "unsigned long long *", "_p_unsigned_short": "unsigned short *",
    "_p_wchar_t": "wchar_t *|WCHAR *", "_p_tagCharAttr": "tagCharAttr *|PCharAttr",
    **{f"_p_{t}": f"{t} *" for t in OPAQUE},
    **{f"_p__{e}": f"enum _{e} *|{e} *" for e in ENUMS},
    **{f"_p_tag{r}": f"tag{r} *|{r} *" for r in RECORDS},
    **PROCS,
}
TEMPLATE_TYPES = {
    **SHARED_TYPES,
    **{f"_p_{c}": f"{c} *" for c in ["JexInterpolator", "CacheArrary", "FontDialog", "ICFontDialog", "IInterpolator",
                                     "IInterpolatorManager", "InterpolatorBase", "Qel_JexTemplate", "TitleCache"]},
    "_p_std__mapT_IJex_Title2_p_CacheArrary_t": "std::map<IJex_Title2 *,CacheArrary > *",
    "_p_std__vectorT_std__vectorT_std__vectorT_TitleCache_p_t_t_t":
        "std::vector<std::vector<std::vector<TitleCache * > > > *",
}
TITLETEXT_TYPES = {**SHARED_TYPES, "_p_JexTitleText": "JexTitleText *", "_p_FontAttribute": "FontAttribute *"}


@pytest.mark.parametrize("module, constants", [("_PyJexTemplate", TEMPLATE_CONSTANTS),
                                               ("_PyJexTitleText", SHARED_CONSTANTS)])
def test_constants_in_order(run, module, constants):
    got = eval(run(f"""
        import {module} as m
        print([(k, v) for k, v in vars(m).items() if isinstance(v, (int, float)) and not k.startswith("_")])
    """))
    assert got == constants
    assert all(type(v) is type(c) for (_, v), (_, c) in zip(got, constants))


def test_title_text_module_has_no_template_names(run):
    out = run("""
        import _PyJexTitleText as m
        print([hasattr(m, n) for n in ("cvar", "STYLE_TEXT", "JexInterpolator_LEFT", "ID_APPLYALL")])
    """)
    assert out.strip() == "[False, False, False, False]"


def test_pointer_types_and_links(run):
    """The types of each module, whichever is imported first; the three links
    of the interpolator types in the template module and none elsewhere."""
    out = run("""
        from swig_registry import module_tables
        import _PyJexTitleText, _PyJexTemplate
        print(module_tables())
        t = _PyJexTemplate
    """)
    titletext, template = eval(out.strip().splitlines()[-1])
    assert titletext == TITLETEXT_TYPES
    assert template == TEMPLATE_TYPES
    assert len(template) == 76


def test_buffers_of_other_modules(run):
    """Imported title text first, then template, then the codec module: the
    buffer type is one entry, and its buffers are accepted as title
    buffers (by the probe, which converts as the modules do)."""
    out = run("""
        import _PyJexTitleText, _PyJexTemplate, _PyCodecBridge as cb
        import _TitleBindingProbe as p
        from swig_registry import module_tables
        buf = cb.new_CQELImageBuffer()
        print(p.ProbeBuffer(buf), p.ProbeBuffer(None))
        cb.delete_CQELImageBuffer(buf)
    """)
    assert out.split() == ["1", "0"]


def test_title_cache_variable(run):
    out = run("""
        import _PyJexTemplate as t
        print(repr(t.cvar), str(t.cvar))
        a = t.cvar.JexInterpolator_s_mapTitleCache
        b = t.cvar.JexInterpolator_s_mapTitleCache
        print(a is not b, int(a) == int(b), a.own(), "std::map<IJex_Title2 *,CacheArrary > *" in repr(a))
        del a
        c = t.cvar.JexInterpolator_s_mapTitleCache
        print(int(b) == int(c))
        t.cvar.JexInterpolator_s_mapTitleCache = b
        for value in (5, None):
            try:
                t.cvar.JexInterpolator_s_mapTitleCache = value
            except Exception as e:
                print(type(e).__name__, e)
        try:
            t.cvar.NoSuchVariable
        except Exception as e:
            print(type(e).__name__, e)
    """)
    assert out.splitlines() == [
        "<Swig global variables> (JexInterpolator_s_mapTitleCache)",
        "True True False True",
        "True",
        "TypeError in variable 'JexInterpolator::s_mapTitleCache' of type 'std::map<IJex_Title2 *,CacheArrary >'",
        "ValueError invalid null reference in variable 'JexInterpolator::s_mapTitleCache' of type "
        "'std::map<IJex_Title2 *,CacheArrary >'",
        "AttributeError Unknown C global variable 'NoSuchVariable'",
    ]


@pytest.mark.parametrize("module, entries", [
    ("_PyJexTemplate", {"GetTitleHost", "ReleaseTitleHost", "GetTitleFontDialog", "ReleaseTitleFontDialog"}),
    ("_PyJexTitleText", {"GetTitleHost", "ReleaseTitleHost", "OutputDebugImageBuffer", "DrawOnScreen"}),
])
def test_exported_entry_points(app_dir, module, entries):
    path = os.path.join(app_dir, "Modules", module + ".so")
    out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    names = {line.split()[-1] for line in out.splitlines() if line.split()[1] in "TtDdBbRrVvWw"}
    assert "PyInit_" + module in names
    # The engine factories are there; the font dialog's join with the dialog,
    # the title text object's debug hooks with the title text object.
    assert {"GetTitleHost", "ReleaseTitleHost"} <= names - {"PyInit_" + module} <= entries


@pytest.mark.parametrize("module", ["_PyJexTemplate", "_PyJexTitleText"])
def test_engine_factories(app_dir, module):
    import ctypes
    lib = ctypes.CDLL(os.path.join(app_dir, "Modules", module + ".so"))
    lib.GetTitleHost.restype = ctypes.c_void_p
    lib.ReleaseTitleHost.argtypes = [ctypes.c_void_p]
    lib.ReleaseTitleHost.restype = ctypes.c_int32
    engine = lib.GetTitleHost()
    assert engine
    assert lib.ReleaseTitleHost(engine) == 0
    assert lib.ReleaseTitleHost(None) == 0



def _engine_slots(app_dir, module):
    """A module's library, a new engine of it and its interface slots (ctypes)."""
    import ctypes
    lib = ctypes.CDLL(os.path.join(app_dir, "Modules", module + ".so"))
    lib.GetTitleHost.restype = ctypes.c_void_p
    lib.ReleaseTitleHost.argtypes = [ctypes.c_void_p]
    engine = lib.GetTitleHost()
    slots = ctypes.cast(ctypes.c_void_p.from_address(engine).value, ctypes.POINTER(ctypes.c_void_p))
    # Interface positions: AddNewString 0, InsertText 3, GetStringRect 36, SaveTitleToBuffer 43.
    add = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_float)(slots[0])
    insert = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                              ctypes.c_wchar_p)(slots[3])
    return lib, engine, slots, add, insert


def test_remembered_string_rect_is_per_module(app_dir):
    """An empty string measures at the height of the last non-empty string
    measured by an engine of the same module, never of the other module."""
    import ctypes

    class FloatRect(ctypes.Structure):
        _fields_ = [("x", ctypes.c_float), ("y", ctypes.c_float), ("w", ctypes.c_float), ("h", ctypes.c_float)]

    def engine_of(module):
        lib, engine, slots, add, insert = _engine_slots(app_dir, module)
        rect = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32,
                                ctypes.POINTER(FloatRect))(slots[36])

        def measure(text):
            s = add(engine, 1.0)
            if text:
                insert(engine, s, 0, text)
            r = FloatRect()
            assert rect(engine, s, ctypes.byref(r)) == 0
            return (r.x, r.y, r.w, r.h)
        return lib, engine, measure

    template, t_engine, t_measure = engine_of("_PyJexTemplate")
    text, x_engine, x_measure = engine_of("_PyJexTitleText")
    try:
        assert t_measure("") == (0.0, 0.0, 10.0, 0.0)
        ab = t_measure("AB")
        assert ab[2] > 10.0 and ab[3] > 10.0
        assert t_measure("") == (0.0, 0.0, 10.0, ab[3])
        assert x_measure("") == (0.0, 0.0, 10.0, 0.0)
    finally:
        template.ReleaseTitleHost(t_engine)
        text.ReleaseTitleHost(x_engine)


@pytest.mark.parametrize("module", ["_PyJexTemplate", "_PyJexTitleText"])
def test_saved_title_reads_as_a_keyed_archive(app_dir, module):
    """A saved title's archive as an independent reader sees it: the root's
    class chain and every byte record at its size."""
    import ctypes
    import plistlib

    lib, engine, slots, add, insert = _engine_slots(app_dir, module)
    save = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p,
                            ctypes.POINTER(ctypes.c_int32))(slots[43])
    try:
        insert(engine, add(engine, 2.0), 0, "Hello")
        size = ctypes.c_int32(-1)
        assert save(engine, None, ctypes.byref(size)) == 0
        block = ctypes.create_string_buffer(size.value)
        assert save(engine, block, ctypes.byref(size)) == 0
        raw = block.raw
        assert int.from_bytes(raw[:4], "little") == size.value - 4
        archive = plistlib.loads(raw[4:])
        assert archive["$archiver"] == "NSKeyedArchiver" and archive["$version"] == 100000
        objects = archive["$objects"]
        assert objects[0] == "$null"
        root = objects[archive["$top"]["root"].data]
        assert objects[root["$class"].data]["$classes"] == [
            "JexTextStorage", "NSTextStorage", "NSMutableAttributedString", "NSAttributedString", "NSObject"]
        sizes = {"scaleFactor": 4, "fontStyle": 288, "faceAttr": 64, "borderAttr": 64, "shadowAttr": 56,
                 "charAttr": 12, "stringAttr": 2116, "paragraphAttr": 24}
        assert {key: len(root[key]) for key in sizes} == sizes
        assert root["scaleFactor"] == b"\x00\x00\x00\x40"
        assert objects[root["NSString"].data] == "Hello"
        text = objects[root["_attrString"].data]
        assert objects[text["NSString"].data] == "Hello"
        assert objects[root["_keyFrames"].data][
            "NS.objects"] == []
    finally:
        lib.ReleaseTitleHost(engine)


def test_saved_keyframe_blocks_are_read_at_their_record_size(app_dir):
    """A keyframe block longer than its record loads as its first 1032 bytes,
    as the byte records do; a shorter one is refused and the string stays."""
    import importlib
    import plistlib

    jt = importlib.import_module("_PyJexTemplate")
    kit = importlib.import_module("_PyTitleTestKit")
    t = jt.new_Qel_JexTemplate()
    try:
        s = jt.Qel_JexTemplate_AddNewString(t, "Ab")
        host = jt.Qel_JexTemplate_GetHost(t)
        path = kit.KitNewPathAttr()
        jt.PathAttr_pathPercent_set(path, 0.25)
        assert jt.IJex_Title2_AddPathKeyframe(host, s, 0.5, path) == 0
        block = jt.Qel_JexTemplate_SaveToBuffer(t)

        def with_frame(change):
            archive = plistlib.loads(block[4:])
            objects = archive["$objects"]
            root = objects[archive["$top"]["root"].data]
            [frame] = objects[root["_keyFrames"].data]["NS.objects"]
            assert len(objects[frame.data]) == 1032
            objects[frame.data] = change(objects[frame.data])
            data = plistlib.dumps(archive, fmt=plistlib.FMT_BINARY)
            return len(data).to_bytes(4, "little") + data

        assert jt.Qel_JexTemplate_LoadFromBuffer(t, with_frame(lambda b: b + b"\x7f" * 8)) == 1
        assert jt.IJex_Title2_GetPathKeyframeCount(host, s) == 1
        assert jt.Qel_JexTemplate_SaveToBuffer(t) == block
        jt.IJex_Title2_InsertText(host, s, 2, "c")
        with pytest.raises(RuntimeError):
            jt.Qel_JexTemplate_LoadFromBuffer(t, with_frame(lambda b: b[:1031]))
        assert jt.Qel_JexTemplate_GetStringText(t, s) == "Abc"
    finally:
        jt.delete_Qel_JexTemplate(t)
