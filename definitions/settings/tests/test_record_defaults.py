"""Defaults of new setting records, typed here by hand from the records'
own descriptions rather than read from the generated record table, so that a
wrong entry in the table that both the code and the table-driven tests come
from is caught."""

import math

import pytest

# record: {field: default}; fields a record lists with no default start at 0.
DEFAULTS = {
    "WBSetting": {"nWhitePointTemperature": 5000, "bSimd": True},
    "HDRSetting": {"nGlow_strength": 0, "nGlow_radius": 1, "nGlow_balance": 0,
                   "fEdge_strength": 1.0, "nEdge_radius": 1, "nEdge_balance": 0},
    "ToneSetting": {"dExposure": 0.0, "nContrast": 0, "bUsePivotPoint": False},
    "MaskToothSetting": {"nToothThreshold": -1, "nMaskID": -1},
    "MaskDodgeBurnSetting": {"nDodgeMaskID": -1, "nBurnMaskID": -1},
    "MaskGrainSetting": {"dRadius": 25.0, "dStrength": 50.0, "nMaskID": -1},
    "ToneCurveRGBSetting": {"fQ1Pivot": 0.25, "fQ2Pivot": 0.5, "fQ3Pivot": 0.75,
                            "nMaxValue": 65535},
    "DeNoiseSetting": {"eLMode": 4, "eCMode": 4, "fResizeRatio": 1.0},
}


@pytest.mark.parametrize("record", sorted(DEFAULTS))
def test_new_record_holds_its_defaults(make, record):
    rec = make(record)
    for field, expected in DEFAULTS[record].items():
        value = getattr(rec, field)
        if isinstance(expected, float):
            assert math.isclose(value, expected), (record, field, value)
        else:
            assert value == expected, (record, field, value)
