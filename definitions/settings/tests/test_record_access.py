"""How values, views and ownership cross the record boundary: refused
conversions per field kind (the record unchanged after each), views that
outlive their record, deletion of views and owners, and the comparisons."""

import gc
import math

import pytest

from record_table import EQUALITY, RECORDS

INF = float("inf")

# (record, field, value, exception); SWIG 4's conversions decide the kinds.
REFUSED = [
    ("ToneSetting", "nBrightness", 2147483648, OverflowError),
    ("ToneSetting", "nBrightness", -2147483649, OverflowError),
    ("ToneSetting", "nBrightness", 2**70, OverflowError),
    ("ToneSetting", "nBrightness", 1.5, TypeError),
    ("ToneSetting", "nBrightness", "1", TypeError),
    ("ToneSetting", "nBrightness", None, TypeError),
    ("SelectionLine", "nX", 32768, OverflowError),
    ("SelectionLine", "nX", -32769, OverflowError),
    ("oclDevInfo", "nDeviceIdx", -1, OverflowError),
    ("oclDevInfo", "nDeviceIdx", 2**32, OverflowError),
    ("oclDevInfo", "llDeviceType", -1, OverflowError),
    ("oclDevInfo", "llDeviceType", 2**64, OverflowError),
    ("CropRotateSetting", "fAngle", 1e39, OverflowError),
    ("CropRotateSetting", "fAngle", INF, OverflowError),
    ("CropRotateSetting", "fAngle", -INF, OverflowError),
    ("CropRotateSetting", "fAngle", "1", TypeError),
    ("LensCorrectParams", "dScale", "1", TypeError),
    ("LensCorrectParams", "dScale", 10**400, TypeError),
    ("SkinToneSetting", "bShowMask", 1, TypeError),
    ("SkinToneSetting", "bShowMask", None, ValueError),
    ("PerformanceResult", "pPerfName", "x" * 65, TypeError),
    ("PerformanceResult", "pPerfName", b"abc", TypeError),
    ("oclDevInfo", "szDeviceName", "\u00e9" * 513, TypeError),  # 1026 bytes in UTF-8
    ("ToneSetting", "nPivotPointX", None, ValueError),
    ("ToneSetting", "bReserved", None, ValueError),
    ("MaskBlurSettingArray", "maskBlurSetting", None, ValueError),
    ("OvUdExposureSetting", "overColor", None, ValueError),
    ("MeshData", "pMeshPoints", 5, TypeError),
]


@pytest.mark.parametrize("name,field,value,exc", REFUSED, ids=lambda v: repr(v)[:20])
def test_refused_writes_leave_the_record_unchanged(make, flat, probe, name, field, value, exc):
    rec = make(name)
    get = getattr(flat, "%s_%s_get" % (name, field))

    def snapshot():
        v = get(rec)
        if isinstance(v, (int, float, str)):
            return v
        if field == "bShowMask":               # an opaque value: a fresh copy per read
            return probe.Probe_GetBOOL(v, 0)
        return int(getattr(v, "this", v) or 0)

    before = snapshot()
    with pytest.raises(exc) as err:
        setattr(rec, field, value)
    assert "'%s_%s_set'" % (name, field) in str(err.value) or "'%s'" % field in str(err.value)
    assert snapshot() == before


# (record, field, value, message): texts that quote the declared type, bounds
# spelled as declared.
MESSAGES = [
    ("MaskBlurSettingArray", "maskBlurSetting", None,
     "invalid null reference in variable 'maskBlurSetting' of type 'MaskBlurSetting [23*2]'"),
    ("MaskToneSettingArray", "toneSettingArray", 5,
     "in method 'MaskToneSettingArray_toneSettingArray_set', argument 2 of type 'MaskToneSetting [23*2]'"),
    ("MaskWBSettingArray", "nMaskID", None,
     "invalid null reference in variable 'nMaskID' of type 'int [23*2]'"),
    ("HSLColorSetting", "nColorHue", "x",
     "in method 'HSLColorSetting_nColorHue_set', argument 2 of type 'int [Hue_COLOR_COUNT]'"),
    ("ToneSetting", "bReserved", None, "invalid null reference in variable 'bReserved' of type 'BYTE [16]'"),
    ("ToneSetting", "bUsePivotPoint", "x", "in method 'ToneSetting_bUsePivotPoint_set', argument 2 of type 'bool'"),
]


@pytest.mark.parametrize("name,field,value,text", MESSAGES, ids=lambda v: repr(v)[:24])
def test_messages_quote_the_declared_type(make, flat, name, field, value, text):
    with pytest.raises((TypeError, ValueError)) as err:
        setattr(make(name), field, value)
    assert str(err.value) == text
    # The record argument is named by the record's script name.
    with pytest.raises(TypeError) as err:
        getattr(flat, "%s_%s_get" % (name, field))(make("ColorSpace"))
    assert str(err.value) == "in method '%s_%s_get', argument 1 of type '%s *'" % (name, field, name)


def test_accepted_conversions(make):
    tone = make("ToneSetting")
    tone.nBrightness = True
    assert tone.nBrightness == 1
    crop = make("CropRotateSetting")
    crop.fAngle = 0.1
    assert crop.fAngle == 0.10000000149011612
    crop.fAngle = float("nan")
    assert math.isnan(crop.fAngle)
    dev = make("oclDevInfo")
    dev.llDeviceType = 2**63
    assert dev.llDeviceType == 2**63
    dev.szDeviceName = "a\x00b"
    assert dev.szDeviceName == "a\x00b"
    dev.szDeviceName = None
    assert dev.szDeviceName == ""


def test_an_array_source_known_to_be_short_is_refused(make, st):
    grad = make("GradientSetting")          # nMaskID holds 23
    keys = make("MaskWBSettingArray")       # nMaskID holds 46
    with pytest.raises(ValueError, match="fewer elements"):
        keys.nMaskID = grad.nMaskID
    with pytest.raises(ValueError, match="fewer elements"):
        keys.wbSettingArray = st.MaskWBSetting()   # one record, not 46
    grad.nMaskID = keys.nMaskID              # 46 cover 23
    lens = make("MaskLensBlurSetting")
    with pytest.raises(ValueError, match="fewer elements"):
        make("ToneSetting").bReserved = lens.bReserved   # 8 bytes for 16


def test_a_bare_pointer_source_is_checked_for_its_type_only(make, probe):
    # Another module's pointer carries no length: all 46 elements (records)
    # are copied from it.
    keys = make("MaskWBSettingArray")
    block = probe.Probe_IntBlock()
    probe.Probe_SetInt(block, 45, 9)
    keys.nMaskID = block
    assert probe.Probe_GetInt(keys.nMaskID, 45) == 9
    records = probe.Probe_WBBlock()
    assert not records.this.own()
    keys.wbSettingArray = records
    assert probe.Probe_WBTint(keys.wbSettingArray, 45) == 45
    with pytest.raises(TypeError, match="'MaskWBSettingArray_nMaskType_set', argument 2 of type 'int \\[23\\*2\\]'"):
        keys.nMaskType = records


def test_a_missing_record_is_refused_where_there_is_nothing_to_read(flat, make):
    src = make("ToneSetting")
    for call in (lambda: flat.ToneSetting_nBrightness_get(None),
                 lambda: flat.ToneSetting_nPivotPointX_set(None, src.nPivotPointX),
                 lambda: flat.PerformanceResult_pPerfName_set(None, "a"),
                 lambda: flat.LensCorrectParams_bIsZeroParams(None)):
        with pytest.raises(TypeError):
            call()
    assert flat.ToneSetting_nBrightness_set(None, 3) is None
    assert flat.OvUdExposureSetting_overColor_set(None, make("ColorSpace")) is None
    assert flat.delete_ToneSetting(None) is None


def test_views_keep_their_record_alive(make, probe):
    view = make("MaskToneSettingArray").toneSetting_g
    keys = make("MaskWBSettingArray").nMaskID
    gc.collect()
    view.dExposure = 1.5                     # the record is still there
    probe.Probe_SetInt(keys, 45, 7)
    assert view.dExposure == 1.5 and probe.Probe_GetInt(keys, 45) == 7


# (how a view is read from its record, how it is used: the value it gives).
# The pivot array is a view into a view.
VIEWS = [
    ("nested record", lambda rec: rec.toneSetting_g, lambda make, probe, view: view.dExposure, 1.5),
    ("array", lambda rec: rec.nMaskID,
     lambda make, probe, view: copied(make("MaskToneSettingArray"), "nMaskID", view, probe), 7),
    ("view of a view", lambda rec: rec.toneSetting_g.nPivotPointX,
     lambda make, probe, view: copied(make("ToneSetting"), "nPivotPointX", view, probe), 7),
    ("record array", lambda rec: rec.toneSettingArray, lambda make, probe, view: view.nContrast, -3),
]


def copied(target, field, view, probe):
    """The first element of `field` of `target` once `view` is copied in."""
    setattr(target, field, view)
    return probe.Probe_GetInt(getattr(target, field), 0)


@pytest.mark.parametrize("read, use, value", [v[1:] for v in VIEWS], ids=[v[0] for v in VIEWS])
@pytest.mark.parametrize("end", ["delete_", "__swig_destroy__", "del"])
def test_views_of_a_freed_record_are_refused(make, flat, probe, read, use, value, end):
    rec = make("MaskToneSettingArray")
    rec.toneSetting_g.dExposure = 1.5
    rec.toneSettingArray.nContrast = -3
    probe.Probe_SetInt(rec.nMaskID, 0, 7)
    probe.Probe_SetInt(rec.toneSetting_g.nPivotPointX, 0, 7)
    view = read(rec)
    if end == "del":
        del rec                              # the view keeps its record
        gc.collect()
        assert use(make, probe, view) == value
        return
    (flat.delete_MaskToneSettingArray if end == "delete_" else rec.__swig_destroy__)(rec)
    with pytest.raises((TypeError, ValueError)) as refused:
        use(make, probe, view)               # never the freed record
    assert refused.match("argument 1 of type '(Mask)?ToneSetting \\*'|invalid null reference")


def test_deleting_a_view_frees_nothing(make, flat):
    arr = make("MaskToneSettingArray")
    flat.delete_ToneSetting(arr.toneSetting_g)
    flat.delete_MaskToneSetting(arr.toneSettingArray)
    arr.toneSetting_g.nContrast = -20
    assert arr.toneSetting_g.nContrast == -20


def test_delete_takes_ownership_away(st, flat):
    rec = st.MaskToneSetting()
    assert rec.this.own()
    flat.delete_MaskToneSetting(rec)
    assert not rec.this.own()


def test_pointer_members_take_the_object_over_and_free_nothing(st, make):
    mesh = st.MeshData()
    point = make("MeshPoint")
    mesh.pMeshPoints = point
    assert int(mesh.pMeshPoints.this) == int(point.this)
    assert not point.this.own()              # the record holds it now and never frees it
    del mesh
    point.nDstX = 4                          # still allocated
    assert point.nDstX == 4
    point.this.acquire()                     # so the test frees it


def test_tone_mapping_table_ownership(make, probe):
    # A table native code put there is the record's and goes with it; a table
    # set from a view belongs to another record and is never freed as the
    # record's (the sanitizers would see a bad free).
    owned = make("ToneMappingInfo")
    probe.Probe_GiveTable(owned, 65536)
    del owned
    source = make("ToneCurveRGBSetting")
    info = make("ToneMappingInfo")
    info.MappingTable = make("ToneSetting").nPivotPointX
    del info
    gc.collect()
    none_set = make("ToneMappingInfo")
    none_set.MappingTable = None
    assert none_set.MappingTable is None
    del none_set, source


def test_level_channel_pivots_are_reached_through_the_view(flat, make, probe):
    level = make("ToneLevelSetting")
    assert not hasattr(flat, "ToneLevelSetting_ChannelPivot_set")
    pivots = level.ChannelPivot
    probe.Probe_SetInt(pivots.nPivotY, 4, 255)
    assert probe.Probe_GetInt(level.ChannelPivot.nPivotY, 4) == 255


def test_tone_curve_channels_copy_whole(st, probe):
    a, b = st.ToneCurveSetting(), st.ToneCurveSetting()
    assert (a.ChannelSetting.fQ1Pivot, a.ChannelSetting.fQ2Pivot, a.ChannelSetting.fQ3Pivot,
            a.ChannelSetting.nMaxValue) == (0.25, 0.5, 0.75, 65535)
    b.ChannelSetting.nHighlights = 40
    a.ChannelSetting = b.ChannelSetting
    assert a.ChannelSetting.nHighlights == 40


SAMPLE = {"float": 2.5, "double": 2.5, "int": 3}


@pytest.mark.parametrize("name", sorted(EQUALITY))
def test_comparisons_compare_every_field(st, make, flat, probe, name):
    fields, has_ne = EQUALITY[name]
    a, b = make(name), make(name)
    eq = getattr(flat, name + "___eq__")
    ne = getattr(flat, name + "___ne__", None)
    assert eq(a, b) is True and (ne is None or ne(a, b) is False)
    assert has_ne == (ne is not None)
    for field in fields:
        old = getattr(a, field)
        if field == "Strength":
            setattr(a, field, probe.Probe_UINT32(9))
        else:
            setattr(a, field, 1 if field in ("mode", "shape") else 5)   # enumerators in range
        assert eq(a, b) is False and (ne is None or ne(a, b) is True)
        setattr(a, field, old if field != "Strength" else probe.Probe_UINT32(0))
        assert eq(a, b) is True
    # None as the other record is refused, naming the native type.
    native = next(r[1] for r in RECORDS if r[0] == name)
    for func in (eq, ne) if ne else (eq,):
        with pytest.raises(ValueError) as err:
            func(a, None)
        assert str(err.value) == ("invalid null reference in method '%s', argument 2 of type "
                                  "'%s const &'" % (func.__name__, native))
    with pytest.raises(ValueError):
        a == None                                # noqa: E711  (the operator too)


def test_negative_zero_equals_zero_and_types_do_not_mix(st, flat):
    a, b = st.BlurSettingCircular(), st.BlurSettingCircular()
    a.fStrength = -0.0
    assert a == b
    for other in (st.BlurSettingZoom(), 5):
        with pytest.raises(TypeError, match="^in method 'BlurSettingCircular___eq__', argument 2 "
                                            "of type 'BlurSettingCircular const &'$"):
            flat.BlurSettingCircular___eq__(a, other)
    with pytest.raises(TypeError, match="'BlurSettingCircular___ne__', argument 2"):
        a != st.BlurSettingZoom()


def test_lens_params_zero_query(make):
    p = make("LensCorrectParams")
    assert (p.dScale, p.dWeight) == (1.0, 0.5) and p.bIsZeroParams()
    p.dParam3 = 1e-9
    assert not p.bIsZeroParams()
    q = make("LensCorrectParams")
    q.dWeight = 0.7
    assert not (q == make("LensCorrectParams"))
