"""The shared records seen from scripts: a round trip over every field of
every record, the constructors' dispatch and defaults, the tolerant
comparisons, and the ownership rules of the pointer fields."""

import gc
import os
import sys

import pytest

sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])

import PySharedTypes as st          # noqa: E402  (the module under test)
import _PySharedTypes as flat       # noqa: E402
import PySharedTypesProbe as probe  # noqa: E402

# Every field of every record, by kind, in declared order. A kind word sets
# the kind of the names after it: int, uint, enum, double, float, bool, BOOL,
# RECT, textN (wide text of N characters), int[N], BYTE[N], float[N],
# float[4][3], nested:R, ptr:R.
RECORDS = {
    "LensProfile": """text64 wstrProfileID text256 wstrProfileName text32 wstrLensMake
        text64 wstrLensName wstrLensNameEx wstrLensFriendlyName text32 wstrCameraMake
        text64 wstrCameraModel wstrCreationTime int nLensID nLensType
        double dFocalLength dFNumber BOOL bCameraRawProfile
        double dFocusDistance dSensorFormatFactor dImageXCenter dImageYCenter
        dDistortParam1 dDistortParam2 dDistortParam3 dDistortMeanError
        dCARedParam1 dCARedParam2 dCARedParam3 dCARedMeanError
        dCAGreenParam1 dCAGreenParam2 dCAGreenParam3 dCAGreenMeanError
        dCABlueParam1 dCABlueParam2 dCABlueParam3 dCABlueMeanError
        dVignetteParam1 dVignetteParam2 dVignetteParam3 BOOL bUserDefined double dWeight
        int[8] nLensInfo""",
    "LensProfileNameQueryParam": """int nLensID text32 wstrLensMake
        text64 wstrLensName wstrLensNameEx wstrLensFriendlyName text32 wstrCameraMake
        text64 wstrCameraName""",
    "LensProfileNames": """text64 wstrProfileID text256 wstrProfileName text32 wstrLensMake
        text64 wstrLensName wstrLensNameEx wstrLensFriendlyName text32 wstrCameraMake
        text64 wstrCameraModel BOOL bCameraRawProfile int nLensID BOOL bUserDefined""",
    "LensProfileQueryParam": """text1024 wstrDBPath text64 wstrProfileID
        double dFocalLength dFNumber dFocusDistance""",
    "LensMakers": "text32 wstrLensMake",
    "LensNamesQueryParam": "text32 wstrLensMake",
    "LensNames": "text64 wstrLensFriendlyName",
    "DeleteProfileParam": """text1024 wstrDBPath text64 wstrProfileID
        double dFocalLength dFNumber dFocusDistance""",
    "XMLLensProfileQueryParam": "text1024 wstrXMLPath double dFocalLength dFNumber dFocusDistance",
    "XMLLensProfile": """double dFocalLength dFNumber dFocusDistance
        dDistortParam1 dDistortParam2 dDistortParam3 dDistortMeanError
        dCARedParam1 dCARedParam2 dCARedParam3 dCARedMeanError
        dCAGreenParam1 dCAGreenParam2 dCAGreenParam3 dCAGreenMeanError
        dCABlueParam1 dCABlueParam2 dCABlueParam3 dCABlueMeanError
        dVignetteParam1 dVignetteParam2 dVignetteParam3 dVignetteMeanError
        dDistortWeight dCARedWeight dCABlueWeight dVignetteWeight""",
    "CameraMakers": "text32 wstrCameraMaker",
    "CameraModel": "text64 wstrCameraModel",
    "CameraModeQueryParam": "enum eProfileVersion text32 wstrCameraMaker text64 wstrCameraModel",
    "CameraProfileQueryParam": """enum eProfileVersion text32 wstrCameraMaker
        text64 wstrCameraModel text32 wstrCameraMode""",
    "CameraProfileInfos": "int nHueDivisions nSatDivisions nValDivisions nValAdjSize",
    "CameraProfileElement": "int nHueDiv nSatDiv nValDiv nHueShift double dSatScale dValScale",
    "ValueAdjuster": "int nISO double dExposure int nBlacks nBrightness nContrast",
    "CameraProfile": """text32 wstrCameraMaker text64 wstrCameraModel text32 wstrCameraMode
        int nHueDivisions nSatDivisions nValDivisions ptr:CameraProfileElement pTable
        int nValAdjSize ptr:ValueAdjuster pValAdjArray""",
    "HistogramDist": """int[256] HistogramR HistogramG HistogramB HistogramL
        int nTotalCount nMaxHistogramR nMaxHistogramG nMaxHistogramB nMaxHistogramL
        nUnderExposureNumber nOverExposureNumber nOverThreshold nUnderThreshold
        bool bGammaEncode BYTE[32] bReserved""",
    "RawInfo": """enum eRawDataSrcType uint nBlackPoint nWhitePoint float[4][3] fCameraXYZMatrix
        float[4] fDaylightMultiplyMatrix fCameraMultiplyMatrix fScaleMultiplyMatrix
        BYTE[32] bReserved""",
    "PointD": "double x y",
    "RectD": "double left top right bottom",
    "Brow": "nested:PointD left top right bottom",
    "Eye": "nested:PointD left top right bottom center",
    "Nose": "nested:PointD left top right bottom",
    "Mouth": """nested:PointD left right toplip1 toplip2 bottomlip1 bottomlip2
        interptopleft interptopright interpbottomleft interpbottomright
        interpupperleft interpupperright""",
    "Ear": "nested:PointD top bottom",
    "FaceOutline": "nested:PointD chin left1 left2 right1 right2 nested:Ear lEar rEar",
    "FeaturePoints": """int nMaskID nested:Brow lBrow rBrow nested:Eye lEye rEye
        nested:Nose nose nested:Mouth mouth nested:FaceOutline faceOutline""",
    "SingleFaceEyeEnlargeSetting": "int nAmount nMaskID",
    "SingleFaceThinningSetting": "int nAmount nMaskID",
    "SingleFaceEyeBagRemovalSetting": "int nAmount nMaskID",
    "EyeEnlargeSetting": "ptr:SingleFaceEyeEnlargeSetting pSettingArray int nArraySize",
    "FaceThinningSetting": "ptr:SingleFaceThinningSetting pSettingArray int nArraySize",
    "EyeBagRemovalSetting": "ptr:SingleFaceEyeBagRemovalSetting pSettingArray int nArraySize",
    "QueryOriFeaturePointSetting": """ptr:EyeEnlargeSetting pEyeEnlargeSetting
        ptr:FaceThinningSetting pFaceThinningSetting ptr:PointD pPt_InOut""",
    "ROI": "int nLeft nTop nWidth nHeight float fAngle",
    "BufferData": """ptr:BYTE pBuffer int nWidth nHeight nStride nColorDepth nChannelBoundary
        enum ePixelFormat eColorSpace nested:RawInfo rawInfo RECT rectROI BYTE[32] bReserved""",
    "BufferDataChunk": """int nWidth nHeight nStride nColorDepth nChannelBoundary
        enum ePixelFormat eColorSpace nested:RawInfo rawInfo RECT rectROI BYTE[32] bReserved""",
    "PixelBuffer": """ptr:PIXEL pBuffer pSrcBuffer pOclBuffer int nWidth nHeight nStride
        nColorDepth nChannelBoundary nChannelNumber RECT rectROI enum eColorSpace
        nested:RawInfo rawInfo BYTE[32] bReserved""",
    "IntPixelBuffer": """ptr:int pBuffer pOclBuffer int nWidth nHeight nStride nColorDepth
        nChannelBoundary RECT rectROI BYTE[32] bReserved""",
}
# Fields the table leaves out, with the reason.
UNCOVERED = {
    ("BufferDataChunk", "ppBuffer"),                # a row table: only natively made
    ("PixelBuffer", "pSrcOclMem"), ("PixelBuffer", "pOclMem"),      # OpenCL objects
    ("QueryOriFeaturePointSetting", "pFeaturePointsInfo"),          # a setting record
}
KINDS = ("int", "uint", "enum", "double", "float", "bool", "BOOL", "RECT")


def fields_of(name):
    kind, out = None, []
    for word in RECORDS[name].split():
        if word in KINDS or word.startswith(("text", "int[", "BYTE[", "float[", "nested:", "ptr:")):
            kind = word
        else:
            out.append((word, kind))
    return out


def make(name):
    """A record as scripts meet it: from its constructor or from a module."""
    if name == "CameraProfile":
        return probe.Probe_NewCameraProfile(2, 2, 2, 1)
    maker = getattr(probe, "Probe_New" + name, None)
    return maker() if maker else getattr(st, name)()


keep = []   # targets of pointer fields, alive until this file's tests end
keep_pixels = []


@pytest.fixture(scope="module", autouse=True)
def _free_kept_targets():
    """Pointer fields take their targets over and free nothing, so the
    targets handed over are freed here once the tests are done."""
    yield
    for pixels in keep_pixels:
        probe.Probe_FreePixels(pixels)
    for target in keep:
        if hasattr(target, "this") and not target.this.own():
            target.this.acquire()
    keep_pixels.clear()
    keep.clear()
    gc.collect()


def pointer_target(type_name):
    if type_name == "BYTE":
        return probe.Probe_OneByte()
    if type_name == "PIXEL":
        pixels = probe.Probe_NewPixels(4)
        keep_pixels.append(pixels)
        return pixels
    if type_name == "int":
        holder = make("HistogramDist")
        keep.append(holder)
        return holder.HistogramR
    target = make(type_name)
    keep.append(target)
    return target


def round_trip(name, field, kind):
    rec, other = make(name), make(name)
    get = lambda: getattr(rec, field)          # noqa: E731
    put = lambda v: setattr(rec, field, v)     # noqa: E731
    if kind in ("int", "enum"):
        for value in (7, -2147483648, 2147483647):
            put(value)
            assert get() == value
        with pytest.raises(OverflowError, match="'%s_%s_set', argument 2" % (name, field)):
            put(2**31)
        assert get() == 2147483647
    elif kind == "uint":
        put(4294967295)
        assert get() == 4294967295
        for value in (4294967296, -1):
            with pytest.raises(OverflowError, match="of type 'unsigned int'"):
                put(value)
        assert get() == 4294967295
    elif kind == "double":
        put(35)
        assert get() == 35.0 and type(get()) is float
        with pytest.raises(TypeError, match="of type 'double'"):
            put("35")
    elif kind == "float":
        put(0.1)
        assert get() == 0.10000000149011612
        with pytest.raises(OverflowError, match="of type 'float'"):
            put(1e39)
        assert get() == 0.10000000149011612
    elif kind == "bool":
        put(2)
        assert get() is True
        put(False)
        assert get() is False
        for value in (0.5, "yes", None):      # integers only, not any truth value
            with pytest.raises(TypeError, match="of type 'bool'"):
                put(value)
        assert get() is False
    elif kind == "BOOL":
        flag = getattr(other, field)          # an owned copy, apart from the record
        probe.Probe_SetBOOL(flag, 1)
        assert probe.Probe_BOOL(getattr(other, field)) == 0
        put(flag)
        assert probe.Probe_BOOL(get()) == 1
        with pytest.raises(TypeError, match="of type 'BOOL'"):
            put(True)
        with pytest.raises(ValueError, match="invalid null reference"):
            put(None)
    elif kind == "RECT":
        region = get()
        probe.Probe_SetRECT(region, 2, 0, 2, 4)
        put(region)
        probe.Probe_SetRECT(region, 9, 9, 9, 9)     # the record keeps its own copy
        assert [probe.Probe_RECT(get(), e) for e in range(4)] == [2, 0, 2, 4]
        with pytest.raises(ValueError, match="invalid null reference in method"):
            put(None)
    elif kind.startswith("text"):
        length = int(kind[4:])
        type_text = "WCHAR [MAX_PATH]" if length == 1024 else "WCHAR [%d]" % length
        assert [probe.Probe_WideAt(get(), i) for i in (0, length - 1)] == [0, 0]
        # The other record's field: a text, its terminator, then more.
        source = getattr(other, field)
        probe.Probe_FillWide(source, length, ord("z"))
        probe.Probe_FillWide(source, 1, ord("\u00e9"))
        probe.Probe_SetWide(source, 1, 0)
        view = get()                                 # a 'WCHAR *' view into the record
        put(source)                                  # every character, past the NUL too
        assert [probe.Probe_WideAt(view, i) for i in (0, 1, 2, length - 1)] == \
            [0xE9, 0, ord("z"), ord("z")]
        probe.Probe_FillWide(source, length, ord("q"))   # a copy, not a reference
        assert probe.Probe_WideAt(get(), length - 1) == ord("z")
        for value in ("text", b"text", probe.Probe_NewHistogramDist().HistogramR):
            with pytest.raises(TypeError) as err:
                put(value)
            assert str(err.value) == "in method '%s_%s_set', argument 2 of type '%s'" % (
                name, field, type_text)
        with pytest.raises(ValueError) as err:
            put(None)
        assert str(err.value) == "invalid null reference in variable '%s' of type '%s'" % (
            field, type_text)
        assert probe.Probe_WideAt(view, 0) == 0xE9
    elif kind.startswith(("int[", "BYTE[", "float[")):
        if kind == "float[4][3]":
            probe.Probe_SetMatrix(getattr(other, field), 3, 2, 2.5)
            put(getattr(other, field))
            assert probe.Probe_Matrix(get(), 3, 2) == 2.5
        else:
            last = int(kind[kind.index("[") + 1:-1]) - 1
            setter, reader = {"int": (probe.Probe_SetInt, probe.Probe_Int),
                              "BYTE": (probe.Probe_SetByte, probe.Probe_Byte),
                              "float": (probe.Probe_SetFloat, probe.Probe_Float)}[kind[:kind.index("[")]]
            setter(getattr(other, field), last, 7)
            put(getattr(other, field))              # copies every element, the last too
            assert reader(get(), last) == 7
            setter(getattr(other, field), last, 8)
            assert reader(get(), last) == 7
        with pytest.raises(ValueError, match="invalid null reference in variable '%s'" % field):
            put(None)
    elif kind.startswith("nested:"):
        source = make(kind[7:])
        first = fields_of(kind[7:])[0][0]
        _set_number(source, first, 3)
        put(source)                                  # a copy of the whole record
        _set_number(source, first, 4)
        assert _number(get(), first) == 3
        view = get()                                 # a view into the record
        _set_number(view, first, 5)
        assert _number(get(), first) == 5
        with pytest.raises(ValueError, match="invalid null reference"):
            put(None)
    elif kind.startswith("ptr:"):
        target = pointer_target(kind[4:])
        put(target)
        assert int(get().this if hasattr(get(), "this") else get()) == \
            int(target.this if hasattr(target, "this") else target)
        put(None)
        assert get() is None
        with pytest.raises(TypeError, match="argument 2 of type"):
            put(make("ROI"))
    else:
        raise AssertionError("unknown kind " + kind)


def _number(rec, field):
    value = getattr(rec, field)
    return _number(value, fields_of(type(value).__name__)[0][0]) if hasattr(value, "this") else value


def _set_number(rec, field, value):
    current = getattr(rec, field)
    if hasattr(current, "this"):
        _set_number(current, fields_of(type(current).__name__)[0][0], value)
    else:
        setattr(rec, field, value)


CASES = [(name, field, kind) for name in RECORDS for field, kind in fields_of(name)]


@pytest.mark.parametrize("name,field,kind", CASES, ids=["%s.%s" % c[:2] for c in CASES])
def test_round_trip(name, field, kind):
    round_trip(name, field, kind)


@pytest.mark.parametrize("name", sorted(RECORDS))
def test_the_table_covers_every_field(name):
    cls = getattr(st, name)
    declared = {f for f in vars(cls) if isinstance(vars(cls)[f], property) and f != "thisown"}
    listed = {f for f, _ in fields_of(name)} | {f for r, f in UNCOVERED if r == name}
    assert declared == listed


# (constructor arguments, fields read back): the forms are chosen by count.
P = st.PointD
CONSTRUCTED = [
    ("RectD", (), {"left": 0.0, "top": 0.0, "right": 0.0, "bottom": 0.0}),
    ("RectD", (1, 2, 5, 10), {"left": 1.0, "top": 2.0, "right": 5.0, "bottom": 10.0}),
    ("PointD", (), {"x": 0.0, "y": 0.0}),
    ("PointD", (1.5, -2), {"x": 1.5, "y": -2.0}),
    ("Ear", (P(1, 2), P(3, 4)), {"top": (1, 2), "bottom": (3, 4)}),
    ("Brow", (P(1, 0), P(2, 0), P(3, 0), P(4, 0)), {"left": (1, 0), "bottom": (4, 0)}),
    ("Nose", (P(1, 0), P(2, 0), P(3, 0), P(4, 0)), {"top": (2, 0), "right": (3, 0)}),
    ("Eye", tuple(P(i, i) for i in range(5)), {"left": (0, 0), "center": (4, 4)}),
    ("Mouth", tuple(P(i, 0) for i in range(12)), {"left": (0, 0), "interpupperright": (11, 0)}),
    # The chin comes fifth among the arguments.
    ("FaceOutline", (P(1, 0), P(2, 0), P(3, 0), P(4, 0), P(5, 0), st.Ear(P(6, 0), P(7, 0)), st.Ear()),
     {"left1": (1, 0), "right2": (4, 0), "chin": (5, 0), "lEar": ((6, 0), (7, 0))}),
]


def _value(v):
    if isinstance(v, st.PointD):
        return (v.x, v.y)
    if isinstance(v, st.Ear):
        return (_value(v.top), _value(v.bottom))
    return v


@pytest.mark.parametrize("name,args,expected", CONSTRUCTED, ids=lambda v: str(v)[:16])
def test_constructor_forms(name, args, expected):
    rec = getattr(st, name)(*args)
    assert {f: _value(getattr(rec, f)) for f in expected} == expected
    copy = getattr(st, name)(rec)                     # the copy form is independent
    first = fields_of(name)[0][0]
    _set_number(copy, first, 99)
    assert _number(rec, first) != 99
    assert getattr(flat, name + "___eq__", lambda a, b: True)(rec, getattr(st, name)(rec))


def _refused_alike(name, args, error, message):
    """The flat constructor and the class refuse `args` alike."""
    message = message(name) if callable(message) else message
    for make in (getattr(flat, "new_" + name), getattr(st, name)):
        with pytest.raises(error) as err:
            make(*args)
        assert type(err.value) is error and str(err.value) == message


def _count_error(name):
    return ("Wrong number of arguments for overloaded function 'new_%s'.\n"
            "  Possible C/C++ prototypes are:\n" % name + "".join("    %s\n" % form for form in FORMS[name]))


@pytest.mark.parametrize("name,args,error,message", [
    ("RectD", (1, 2), NotImplementedError, _count_error),
    ("RectD", (1, 2, 3, 4, 5), NotImplementedError, _count_error),
    ("RectD", (1.5,), TypeError, "in method 'new_RectD', argument 1 of type 'RectD &'"),
    ("RectD", (P(),), TypeError, "in method 'new_RectD', argument 1 of type 'RectD &'"),
    ("RectD", (None,), ValueError, "invalid null reference in method 'new_RectD', argument 1 of type 'RectD &'"),
    ("RectD", (1, 2, 3, "4"), TypeError, "in method 'new_RectD', argument 4 of type 'double'"),
    ("RectD", (1, 10 ** 400, None, "4"), TypeError, "in method 'new_RectD', argument 2 of type 'double'"),
    ("PointD", (1,), TypeError, "in method 'new_PointD', argument 1 of type 'PointD &'"),
    ("PointD", (st.RectD(),), TypeError, "in method 'new_PointD', argument 1 of type 'PointD &'"),
    ("PointD", (None,), ValueError, "invalid null reference in method 'new_PointD', argument 1 of type 'PointD &'"),
    ("PointD", (1, "2"), TypeError, "in method 'new_PointD', argument 2 of type 'double'"),
    ("PointD", (1, 2, 3), NotImplementedError, _count_error),
], ids=lambda v: str(v)[:20])
def test_geometry_constructors_choose_their_form_by_count(name, args, error, message):
    # The count picks the form; that form's conversion names the argument it
    # refuses. The flat function and the class answer alike.
    _refused_alike(name, args, error, message)


@pytest.mark.parametrize("name,args,error,message", [
    ("Brow", (P(), P(), P()), NotImplementedError, _count_error),
    ("Mouth", (P(),) * 13, NotImplementedError, _count_error),
    ("Ear", (P(), P(), P(), P()), NotImplementedError, _count_error),
    ("Eye", (P(), P(), 3, P(), P()), TypeError, "in method 'new_Eye', argument 3 of type 'PointD &'"),
    ("Ear", (P(), None), ValueError, "invalid null reference in method 'new_Ear', argument 2 of type 'PointD &'"),
    ("Ear", (None, 5), ValueError, "invalid null reference in method 'new_Ear', argument 1 of type 'PointD &'"),
    ("FaceOutline", (P(),) * 7, TypeError, "in method 'new_FaceOutline', argument 6 of type 'Ear &'"),
    ("FaceOutline", (P(),) * 5 + (None, st.Ear()), ValueError,
     "invalid null reference in method 'new_FaceOutline', argument 6 of type 'Ear &'"),
    ("Brow", (None,), ValueError, "invalid null reference in method 'new_Brow', argument 1 of type 'Brow const &'"),
    ("Nose", (P(),), TypeError, "in method 'new_Nose', argument 1 of type 'Nose const &'"),
    ("Mouth", (st.Brow(),), TypeError, "in method 'new_Mouth', argument 1 of type 'Mouth const &'"),
], ids=lambda v: str(v)[:20])
def test_face_constructors_choose_their_form_by_count(name, args, error, message):
    # As the geometry records: a count no form takes lists the forms; the
    # form of the count converts its arguments in order and names the first
    # it refuses.
    _refused_alike(name, args, error, message)


FORMS = {
    "RectD": ["RectD()", "RectD(RectD &)", "RectD(double,double,double,double)"],
    "PointD": ["PointD()", "PointD(PointD &)", "PointD(double,double)"],
    "Brow": ["Brow()", "Brow(PointD &,PointD &,PointD &,PointD &)", "Brow(Brow const &)"],
    "Ear": ["Ear()", "Ear(PointD &,PointD &)", "Ear(Ear const &)"],
    "Mouth": ["Mouth()", "Mouth(" + ",".join(["PointD &"] * 12) + ")", "Mouth(Mouth const &)"],
    "FaceOutline": ["FaceOutline()",
                    "FaceOutline(PointD &,PointD &,PointD &,PointD &,PointD &,Ear &,Ear &)",
                    "FaceOutline(FaceOutline const &)"],
}


def test_rectangle_sizes_are_signed():
    assert (st.RectD(1, 2, 5, 10).Width(), st.RectD(1, 2, 5, 10).Height()) == (4.0, 8.0)
    assert flat.RectD_Width(st.RectD(5, 0, 1, 0)) == -4.0
    with pytest.raises(TypeError, match="argument 1 of type 'RectD const \\*'"):
        flat.RectD_Width(None)


DEFAULTS = [
    ("LensProfile", {"dWeight": 0.5, "nLensID": 0, "dFocalLength": 0.0}),
    ("LensProfileQueryParam", {"dFocalLength": 0.0, "dFNumber": 0.0, "dFocusDistance": 0.0}),
    ("XMLLensProfile", {"dDistortWeight": 0.5, "dCARedWeight": 0.5, "dCABlueWeight": 0.5,
                        "dVignetteWeight": 0.5, "dVignetteMeanError": 0.0}),
    ("CameraModeQueryParam", {"eProfileVersion": 2}),
    ("CameraProfileQueryParam", {"eProfileVersion": 2}),
    ("CameraProfileElement", {"dSatScale": 1.0, "dValScale": 1.0, "nHueShift": 0}),
    ("HistogramDist", {"bGammaEncode": True, "nTotalCount": 0, "nOverThreshold": 0}),
    ("RawInfo", {"eRawDataSrcType": st.RAWDATA_SRC_JPEG, "nWhitePoint": 0}),
    ("BufferData", {"ePixelFormat": st.PIXEL_ARGB32, "pBuffer": None, "nStride": 0}),
    ("BufferDataChunk", {"ePixelFormat": 2, "ppBuffer": None}),
    ("PixelBuffer", {"nChannelNumber": 4, "nWidth": 0, "pOclMem": None, "pBuffer": None}),
    ("IntPixelBuffer", {"pBuffer": None, "nChannelBoundary": 0}),
    ("ROI", {"nLeft": 0, "fAngle": 0.0}),
    ("EyeEnlargeSetting", {"pSettingArray": None, "nArraySize": 0}),
    ("QueryOriFeaturePointSetting", {"pEyeEnlargeSetting": None, "pFaceThinningSetting": None,
                                     "pFeaturePointsInfo": None, "pPt_InOut": None}),
]


@pytest.mark.parametrize("name,expected", DEFAULTS, ids=[d[0] for d in DEFAULTS])
def test_defaults(name, expected):
    rec = make(name)
    assert {f: getattr(rec, f) for f in expected} == expected


def test_feature_points_start_at_zero_and_take_no_argument():
    fp = st.FeaturePoints()
    coords = []
    for part, _ in fields_of("FeaturePoints")[1:]:
        rec = getattr(fp, part)
        for point, kind in fields_of(type(rec).__name__):
            sub = getattr(rec, point)
            if kind == "nested:Ear":
                coords += [sub.top.x, sub.top.y, sub.bottom.x, sub.bottom.y]
            else:
                coords += [sub.x, sub.y]
    assert fp.nMaskID == 0 and len(coords) == 86 and not any(coords)
    with pytest.raises(TypeError):
        st.FeaturePoints(1)


def test_no_constructor_for_received_records():
    for name in ("LensProfile", "CameraProfile", "HistogramDist", "RawInfo", "ROI",
                 "BufferData", "PixelBuffer", "SingleFaceThinningSetting"):
        assert not hasattr(flat, "new_" + name)
        with pytest.raises(AttributeError):
            getattr(st, name)()


# (a, b, equal): both sides of the tolerance, on each coordinate.
POINTS = [
    ((0, 0), (0.001, 0), True),
    ((0, 0), (0.0011, 0), False),
    ((0, 0), (0, -0.0011), False),
    ((0, 0), (0.0009, -0.0009), True),
    ((0.0008, 0), (0.0016, 0), True),
    ((0, 0), (0.0016, 0), False),
    ((0, 0), (float("nan"), 0), False),
]


@pytest.mark.parametrize("a,b,equal", POINTS)
def test_point_tolerance(a, b, equal):
    pa, pb = st.PointD(*a), st.PointD(*b)
    assert flat.PointD___eq__(pa, pb) is equal and flat.PointD___ne__(pa, pb) is (not equal)
    assert (pa == pb) is equal


def test_face_records_compare_their_points_not_the_face():
    a, b = st.FeaturePoints(), st.FeaturePoints()
    b.nMaskID = 3
    assert a == b
    b.faceOutline.rEar.bottom.x = 0.002
    assert a != b and flat.FeaturePoints___ne__(a, b)
    for part, _ in fields_of("FeaturePoints")[1:]:   # 0.0009 everywhere: still equal
        rec = getattr(b, part)
        for point, kind in fields_of(type(rec).__name__):
            for p in ((getattr(rec, point).top, getattr(rec, point).bottom)
                      if kind == "nested:Ear" else (getattr(rec, point),)):
                p.x, p.y = 0.0009, -0.0009
    assert a == b
    e1, e2 = st.Eye(), st.Eye()
    e2.center.x = 0.01
    assert flat.Eye___eq__(e1, e2) is False and flat.Eye___ne__(e1, e2) is True


def test_region_equality_ignores_the_angle():
    a, b = make("ROI"), make("ROI")
    b.fAngle = 720.0
    assert b.fAngle == 720.0 and a == b and not (a != b)
    b.nWidth = 1
    assert a != b


# (record, the native type its comparisons name for the other record)
COMPARED = [(st.PointD, "PointD"), (st.Ear, "Ear"), (st.Brow, "Brow"), (st.FaceOutline, "FaceOutline"),
            (lambda: make("ROI"), "tagROI"), (st.FeaturePoints, "FeaturePoints")]


@pytest.mark.parametrize("new,native", COMPARED, ids=[c[1] for c in COMPARED])
def test_comparisons_with_other_objects_raise(new, native):
    rec = new()
    name = type(rec).__name__
    for op in ("__eq__", "__ne__"):
        func = getattr(flat, name + "_" + op)
        with pytest.raises(ValueError) as err:
            func(rec, None)
        assert str(err.value) == ("invalid null reference in method '%s', argument 2 of type "
                                  "'%s const &'" % (func.__name__, native))
        for other in (5, st.RectD()):
            with pytest.raises(TypeError) as err:
                func(rec, other)
            assert str(err.value) == "in method '%s', argument 2 of type '%s const &'" % (
                func.__name__, native)
        # No record to compare: refused without touching memory. The face
        # points' comparisons name a non-const record.
        first = name + (" *" if name == "FeaturePoints" else " const *")
        with pytest.raises(TypeError) as err:
            func(None, rec)
        assert "'%s', argument 1 of type '%s'" % (func.__name__, first) in str(err.value)
    with pytest.raises(TypeError):
        rec == st.RectD()                    # noqa: B015  (the operators too)
    with pytest.raises(ValueError):
        rec != None                          # noqa: E711


def test_camera_profile_tables():
    profile = probe.Probe_NewCameraProfile(2, 3, 4, 0)
    assert profile.pValAdjArray is None and probe.Probe_ReadableCells(profile) == 24
    assert probe.Probe_NewCameraProfile(0, 3, 4, 2).pTable is not None   # a table of no cells
    with pytest.raises(MemoryError):
        probe.Probe_NewCameraProfile(-1, 3, 4, 0)


def test_camera_profile_table_ownership_under_repeated_sets():
    # The sanitizer build runs this too: freeing a table the profile did not
    # allocate, or one twice, ends the run.
    provider = probe.Probe_NewCameraProfile(1, 2, 3, 2)
    for _ in range(3):
        profile = probe.Probe_NewCameraProfile(2, 2, 2, 1)
        for _ in range(4):
            profile.pTable = provider.pTable        # the profile's own table stays until it goes
            profile.pValAdjArray = provider.pValAdjArray
            profile.pTable = None
            profile.pTable = provider.pTable
        assert probe.Probe_ReadableCells(profile) == 0      # not its own: not walked
        assert int(profile.pTable.this) == int(provider.pTable.this)
        flat.delete_CameraProfile(profile)
    provider.pTable.dSatScale = 2.0                 # the provider's tables are intact
    assert probe.Probe_ReadableCells(provider) == 6
    del provider
    gc.collect()


def test_pointer_fields_take_the_object_over_and_free_nothing():
    query = st.QueryOriFeaturePointSetting()
    point = st.PointD(3, 4)
    query.pPt_InOut = point
    assert not point.this.own()
    view = query.pPt_InOut
    del point
    gc.collect()
    assert (query.pPt_InOut.x, query.pPt_InOut.y) == (3.0, 4.0)
    flat.delete_QueryOriFeaturePointSetting(query)
    assert view.x == 3.0                            # the point outlived the query
    flat.delete_PointD(view)                        # a view: frees nothing
    view.this.acquire()                             # the point handed over is freed here
    del view
    gc.collect()


def test_pixel_pointer_types():
    pixels = make("PixelBuffer")
    words = probe.Probe_NewWords(2)
    pixels.pBuffer = words                          # WORD and PIXEL are one type
    with pytest.raises(TypeError, match="'IntPixelBuffer_pBuffer_set', argument 2 of type 'int \\*'"):
        make("IntPixelBuffer").pBuffer = words
    pixels.pBuffer = None
    probe.Probe_FreePixels(words)


def test_descriptor_parts():
    data, chunk = make("BufferData"), make("BufferDataChunk")
    data.ePixelFormat = 9                           # any value, also no pixel format
    assert data.ePixelFormat == 9
    data.rawInfo.nBlackPoint = 12                   # through the view
    assert data.rawInfo.nBlackPoint == 12
    region = data.rectROI
    probe.Probe_SetRECT(region, 1, 2, 3, 4)
    chunk.rectROI = region
    data.rectROI = region
    probe.Probe_SetRECT(data.rectROI, 0, 0, 0, 0)   # a copy: the record is unchanged
    assert [probe.Probe_RECT(chunk.rectROI, e) for e in range(4)] == [1, 2, 3, 4]
    assert [probe.Probe_RECT(data.rectROI, e) for e in range(4)] == [1, 2, 3, 4]


def test_face_settings_store_any_32_bit_amount():
    single = make("SingleFaceEyeEnlargeSetting")
    for value in (150, -1):
        single.nAmount = value
        assert single.nAmount == value
    with pytest.raises(OverflowError, match="'SingleFaceEyeEnlargeSetting_nAmount_set'"):
        single.nAmount = 2**31
    holder = st.FaceThinningSetting()
    holder.pSettingArray = make("SingleFaceThinningSetting")
    holder.nArraySize = 1
    assert holder.pSettingArray.nAmount == 0
    query = st.QueryOriFeaturePointSetting()
    query.pFaceThinningSetting = holder
    query.pFaceThinningSetting = None
    assert query.pFaceThinningSetting is None
    # Handed over, freed by nobody: the test frees both records itself.
    array = holder.pSettingArray
    array.this.acquire()
    holder.this.acquire()
    del array, holder
    gc.collect()
