"""None, another class's object and a deleted object as argument 1 of the
face module's functions: the agent's and the records' (member gets, the
extra functions, the comparisons), argument 1 checked before the others.
A view of a record held inside another owns nothing: its delete is
refused."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import Case, Objects, object_cases  # noqa: E402

CASES = object_cases("_PyOrlin", [
    Objects("OrlinAgent", "m.new_OrlinAgent()",
            ("OrlinAgent_AbortAnalyze", "OrlinAgent_AddPerson(5)", "OrlinAgent_m_debugCallbackCount_get",
             "OrlinAgent_m_debugCallbackCount_set(1)")),
    Objects("FR_Date", "m.new_FR_Date()", ("FR_Date_nYear_get", "FR_Date_Set('x', 2, 3)", "FR_Date_nYear_set(5)")),
    Objects("FR_Status", "m.new_FR_Status()", ("FR_Status_nNumFace_get",)),
    Objects("SV_Rect", "m.new_SV_Rect()", (("SV_Rect_GetWidth", "SV_Rect const *"), "SV_Rect_left_get")),
    Objects("FR_FaceInfo", "m.new_FR_FaceInfo()", ("FR_FaceInfo_org_rect_get",)),
    Objects("FR_GroupInfo", "m.new_FR_GroupInfo()",
            (("FR_GroupInfo___lt__(None)", "FR_GroupInfo const *"), "FR_GroupInfo_guess_get")),
    Objects("FR_SearchItem", "m.new_FR_SearchItem()", (("FR_SearchItem___eq__(None)", "FR_SearchItem const *"),)),
], sets_take_none=True) + [
    Case("_PyOrlin", "delete_SV_Rect-view", "f = m.new_FR_FaceInfo()\no = m.FR_FaceInfo_org_rect_get(f)",
         "m.delete_SV_Rect(o)", "TypeError: in method 'delete_SV_Rect', argument 1 of type 'SV_Rect *'"),
]


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
