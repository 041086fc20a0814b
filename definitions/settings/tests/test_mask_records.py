"""The mask records: the two array layouts and their members in order, the
mask-information and clearing classes with their kinds, the defaults of new
records, and deletion through the base classes."""

import pytest

from record_table import RECORDS

FIELDS = {r[0]: [f[0] for f in r[4]] for r in RECORDS}
KINDS = {r[0]: {f[0]: (f[2], f[4]) for f in r[4]} for r in RECORDS}

KEYS = ["nMaskType", "nMaskID", "nCount"]
# The array records as the mask layout lays them out: members in order.
LAYOUTS = [
    ("MaskToneSettingArray", ["toneSetting_g", "toneSettingArray"] + KEYS + ["bReserved"]),
    ("MaskWBSettingArray", ["wbSettingArray"] + KEYS + ["bReserved"]),
    ("MaskSaturationSettingArray", ["saturationSettingArray"] + KEYS + ["bReserved"]),
    ("MaskClaritySettingArray", ["claritySettingArray"] + KEYS + ["bReserved"]),
    ("MaskSharpnessSettingArray", ["sharpnessSettingArray"] + KEYS + ["bReserved"]),
    ("MaskHSLSettingArray", ["hslSettingArray"] + KEYS),
    ("MaskColorRepSettingArray", ["colorReplaceSettingArray"] + KEYS),
    ("MaskDeNoiseSettingArray", ["noiseSettingArray"] + KEYS),
    ("MaskDefringeSetting", ["MaskSettingArray"] + KEYS),
    ("MaskBWTintSettingArray", ["tintSettingArray", "nCount", "bInverseMask", "bReserved"]),
    ("MaskBWSettingArray", ["bwSettingArray", "nCount", "bInverseMask", "bReserved"]),
    ("MaskColorsplashSettingArray", ["colorSplashSettingArray", "nCount", "bInverseMask", "bReserved"]),
    ("MaskBlurSettingArray", ["maskBlurSetting", "nCount", "bReserved"]),
]


@pytest.mark.parametrize("name,members", LAYOUTS, ids=[l[0] for l in LAYOUTS])
def test_array_layouts(make, probe, name, members):
    assert FIELDS[name] == members
    element = members[1] if members[0] == "toneSetting_g" else members[0]
    assert KINDS[name][element][1] == 46
    for key in ("nMaskType", "nMaskID"):
        if key in members:
            assert KINDS[name][key] == ("array", 46)
    rec = make(name)
    assert rec.nCount == 0
    if "nMaskID" in members:
        assert probe.Probe_GetInt(rec.nMaskID, 45) == 0
    else:
        # Keyed elements start with no mask.
        elem = getattr(rec, element)
        if hasattr(elem, "nMaskID"):
            assert elem.nMaskID == -1
    # Writing the element array copies all 46 and leaves nCount alone.
    rec.nCount = 3
    setattr(rec, element, getattr(make(name), element))
    assert rec.nCount == 3


INFO_KINDS = [
    ("BaseMaskInfo", 0), ("BrushMaskInfo", 22), ("GradientMaskInfo", 38),
    ("CompressMaskInfo", 54), ("RawMaskInfo", 70), ("LiquifyMaskInfo", 86),
    ("MeshDataInfo", 102), ("EllipseMaskInfo", 118), ("FeaturePointsInfo", 134),
    ("CircleFocusMaskInfo", 150), ("LinearFocusMaskInfo", 262),
]
CLEAR_CLASSES = ["BaseMaskClearInfo", "MeshMaskClearInfo", "LiquifyMaskClearInfo",
                 "BrushMaskClearInfo", "MaskClearInfo"]


@pytest.mark.parametrize("name,kind", INFO_KINDS)
def test_mask_information_kinds_and_deletion_through_the_base(st, flat, name, kind):
    info = getattr(st, name)()
    assert info.InfoType == kind
    assert flat.BaseMaskInfo_InfoType_get(info) == kind   # accepted as its base
    flat.delete_BaseMaskInfo(info)                        # runs the derived destructor
    assert not info.this.own()


@pytest.mark.parametrize("name", CLEAR_CLASSES)
def test_clearing_classes_start_unknown_and_delete_through_the_base(st, flat, name):
    clear = getattr(st, name)()
    assert flat.BaseMaskClearInfo_effectID_get(clear) == 0
    if hasattr(clear, "nMaskID"):
        assert clear.nMaskID == -1
    flat.delete_BaseMaskClearInfo(clear)
    assert not clear.this.own()


def test_deleting_a_filled_hand_over_keeps_its_arrays(st, flat, make):
    brush = st.BrushMaskInfo()
    masks = st.tBrushSetting()
    masks.nMaskID = 9
    brush.pBrushArray = masks
    brush.nMaskCount = 1
    flat.delete_BaseMaskInfo(brush)
    assert masks.nMaskID == 9                # still the producer's, intact
    liquify = st.LiquifyMaskInfo()
    dab = make("LiquifyPointSetting")
    liquify.liquifyData.pLiquifyPointArray = dab
    flat.delete_BaseMaskInfo(liquify)
    dab.nFlow = 30
    assert dab.nFlow == 30
    for handed_over in (masks, dab):    # freed by nobody else
        handed_over.this.acquire()


def test_warp_data_deletes_through_its_base(st, flat):
    for name in ("BaseWarpData", "LiquifyData", "MeshData"):
        data = getattr(st, name)()
        flat.delete_BaseWarpData(data)
        assert not data.this.own()
    assert st.MeshData().eMeshMode == 17


def test_defaults_of_nested_members(st):
    assert st.MeshDataInfo().meshData.eMeshMode == 17
    assert st.LiquifyMaskInfo().liquifyData.pLiquifyPointArray is None
    raw = st.tRawMaskSetting()
    assert (raw.nMaskID, raw.mask.ePixelFormat, raw.mask.nWidth, raw.mask.pBuffer) == (-1, 2, 0, None)
    lens = st.MaskLensBlurSetting()
    assert (lens.nMaskID, lens.eBlurType, lens.settingNormal.dBlurLevel) == (-1, 0, 0.0)
    grain = st.MaskGrainSetting()
    assert (grain.dAmount, grain.dRadius, grain.dStrength, grain.nMaskType, grain.nMaskID) == \
        (0.0, 25.0, 50.0, 0, -1)


def test_grain_mask_is_a_grain_setting(st, flat):
    grain = st.MaskGrainSetting()
    flat.GrainSetting_dAmount_set(grain, 12.5)
    assert flat.GrainSetting_dAmount_get(grain) == 12.5
    assert not hasattr(flat, "MaskGrainSetting_dAmount_get")


def test_selection_runs_are_short_fields(make):
    run = make("SelectionLine")
    run.nX, run.nY, run.nLength = -1, -1, -1     # the end marker
    assert (run.nX, run.nY, run.nLength) == (-1, -1, -1)
    with pytest.raises(OverflowError):
        run.nX = 32768
    assert run.nX == -1
    sel = make("SelectionLineSet")
    sel.selectionLine = run
    assert int(sel.selectionLine.this) == int(run.this)
    run.this.acquire()                           # handed over, freed by nobody else
