"""Pointers read from an object once the object is destroyed (its delete_,
or the collection of its script object): views into a record (a record held
inside it, its guesses, a text array) are refused as deleted objects, never
reading the freed record, and an agent's callback holders are cleared."""

import pytest

from test_records import HELPERS  # outcome(f, *args): ("ok", result) or (exception name, text)

# (owner's class, the reader, a use of the pointer `h`, what the use gives
# once the owner is gone)
HANDLES = [
    ("FR_FaceInfo", "FR_FaceInfo_org_rect_get", "m.SV_Rect_left_get(h)",
     ("TypeError", "in method 'SV_Rect_left_get', argument 1 of type 'SV_Rect *'")),
    ("FR_SearchItem", "FR_SearchItem_photo_time_get", "m.FR_Date_nYear_get(h)",
     ("TypeError", "in method 'FR_Date_nYear_get', argument 1 of type 'FR_Date *'")),
    ("FR_SearchItem", "FR_SearchItem_roi_rect_get", "m.SV_Rect_right_set(h, 3)",
     ("TypeError", "in method 'SV_Rect_right_set', argument 1 of type 'SV_Rect *'")),
    ("FR_GroupInfo", "FR_GroupInfo_guess_get", "m.FR_GuessItem_score_get(h)",
     ("TypeError", "in method 'FR_GuessItem_score_get', argument 1 of type 'FR_GuessItem *'")),
    ("FR_FaceInfo", "FR_FaceInfo_szFilePath_get", "m.FR_AnalysisFile_path_set(m.new_FR_AnalysisFile(), h)",
     ("ValueError", "invalid null reference in variable 'path' of type '_TCHAR_SV [512]'")),
    ("OrlinAgent", "OrlinAgent_m_pProgressCallback_get", "int(h)", ("ok", 0)),
]


@pytest.mark.parametrize("end", ["delete", "collect"])
def test_pointers_of_a_destroyed_owner(tree, end):
    rows = "\n".join(f"    ({owner!r}, {reader!r}, lambda h: {use})," for owner, reader, use, _ in HANDLES)
    out, _ = tree(selvan=None)(HELPERS, f"""
import gc
import PyOrlin
m = po
rows = [
{rows}
]
got = []
for owner, reader, use in rows:
    obj = getattr(m, "new_" + owner)() if {end == "delete"} else getattr(PyOrlin, owner)()
    h = getattr(m, reader)(obj)
    before = outcome(use, h)[0]
    if {end == "delete"}:
        getattr(m, "delete_" + owner)(obj)
    else:
        del obj
        gc.collect()
    got.append((before, outcome(use, h)))
print(got)
""")
    assert eval(out.strip().splitlines()[-1]) == [("ok", want) for *_, want in HANDLES]
