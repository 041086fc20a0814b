"""Brush strokes, selection strokes and masks, and mask contours: opaque
bytes with zero bytes and of several megabytes written and read back through
the module with their exact length."""

import os

import pytest

from photo_catalogue import HOSTILE, open_catalogue, rows

BIG = os.urandom(3 * 1024 * 1024) + b"\x00\x00tail"
SMALL = b"\x00ab\x00\x00c"


@pytest.fixture
def cat(cs, store, db_path):
    open_catalogue(cs, store, db_path)
    return cs, store, db_path


def test_brush_strokes_keep_their_bytes(cat):
    cs, store, path = cat
    assert cs.PyCatalogStore_GetAvailableMaxStrokeID(store) == 0
    assert cs.PyCatalogStore_InsertStroke(store, 7, 1001, 1, HOSTILE[1], BIG, len(BIG)) == 1
    assert cs.PyCatalogStore_InsertStroke(store, 7, 1001, 1, "again", SMALL, len(SMALL)) == 0
    assert cs.PyCatalogStore_InsertStroke(store, 7, 1001, 2, "other kind", SMALL, len(SMALL)) == 1
    assert cs.PyCatalogStore_InsertStroke(store, 9, 1001, 1, "", b"", 0) == 1
    # A length past the bytes given stores zero bytes there, never what lies beyond.
    assert cs.PyCatalogStore_InsertStroke(store, 11, 1001, 1, "", b"xy", 5) == 1
    assert cs.PyCatalogStore_InsertStroke(store, 12, 1001, 1, "", b"xy", -3) == 1
    got = cs.PyCatalogStore_GetStrokesByStrokeIDs(store, [7, 9, 11, 12, 13], 1)
    assert got[7] == {"ImageID": 1001, "Type": 1, "Parameter": HOSTILE[1], "StrokePoints": BIG}
    assert got[9]["StrokePoints"] == b"" and got[11]["StrokePoints"] == b"xy\x00\x00\x00"
    assert got[12]["StrokePoints"] == b""
    assert rows(cs, store, path, "SELECT typeof(StrokePoints), length(StrokePoints) FROM Stroke WHERE StrokeID = 9") \
        == [("blob", 0)]
    assert set(cs.PyCatalogStore_GetStrokesByStrokeIDs(store, [7], 2)) == {7}
    assert cs.PyCatalogStore_GetStrokesByStrokeIDs(store, [], 1) == {}
    by_image = cs.PyCatalogStore_GetStrokesByImageID(store, 1001, 1)
    assert sorted(by_image) == [7, 9, 11, 12] and by_image[7]["StrokePoints"] == BIG
    assert cs.PyCatalogStore_GetStrokesByImageID(store, 1002, 1) == {}
    assert cs.PyCatalogStore_GetStrokesByImageID_V3Beta(store, 1002, 1) is None
    assert cs.PyCatalogStore_GetStrokesByImageID_V3Beta(store, 1001, 2)[7][:3] == [1001, 2, "other kind"]
    assert cs.PyCatalogStore_GetAvailableMaxStrokeID(store) == 12
    assert cs.PyCatalogStore_DeleteStrokesByStrokeIDs(store, [7, 9], 1) == 1
    assert sorted(cs.PyCatalogStore_GetStrokesByImageID(store, 1001, 1)) == [11, 12]
    assert cs.PyCatalogStore_DeleteStrokesByStrokeIDs(store, [], 1) == 1


def test_selection_steps_and_masks(cat):
    cs, store, path = cat
    step = {"MaskID": 2, "IncrementalID": 1, "StrokeStep": 1, "ReferenceID": 0, "RefOffset": 4,
            "SelectionStroke": SMALL, "SelectionStrokeLength": len(SMALL)}
    a = cs.PyCatalogStore_InsertSelectionStroke(store, 1001, step)
    assert a > 0 and cs.PyCatalogStore_InsertSelectionStroke(store, 1001, step) == 0
    b = cs.PyCatalogStore_InsertSelectionMask(store, 1001, dict(step, StrokeStep=2, SelectionMask=BIG,
                                                                SelectionMaskLength=len(BIG), ReferenceID=a))
    c = cs.PyCatalogStore_InsertSelectionStroke(store, 1001, dict(step, StrokeStep=3, SelectionStrokeLength=2))
    other = cs.PyCatalogStore_InsertSelectionStroke(store, 1001, dict(step, IncrementalID=2))
    assert a < b < c < other
    got = cs.PyCatalogStore_GetSelectionMaskBySelectionIDs(store, [a, b, b, 99])
    assert sorted(got) == [a, b]
    assert got[a]["SelectionMask"] == b"" and got[a]["SelectionStroke"] == SMALL and got[a]["RefOffset"] == 4
    assert got[b]["SelectionMask"] == BIG and got[b]["ReferenceID"] == a
    assert cs.PyCatalogStore_GetStrokeListBySelectionID(store, c) == {
        a: {"SelectionStroke": SMALL}, b: {"SelectionStroke": SMALL}, c: {"SelectionStroke": SMALL[:2]}}
    assert cs.PyCatalogStore_GetStrokeListBySelectionID(store, 424242) is None
    assert cs.PyCatalogStore_UpdateSelectionMask(store, a, SMALL, len(SMALL)) == 1
    assert cs.PyCatalogStore_UpdateSelectionMask(store, 424242, SMALL, len(SMALL)) == 0
    ref = cs.PyCatalogStore_GetReferenceMaskBySelectionID(store, b)
    assert ref["SelectionMask"] == SMALL and ref["StrokeStep"] == 1
    assert cs.PyCatalogStore_GetReferenceMaskBySelectionID(store, a) is None
    assert cs.PyCatalogStore_UpdateReferenceIDBySelectID(store, 424242, a) == 0
    assert cs.PyCatalogStore_UpdateReferenceIDBySelectID(store, c, 555555) == 1
    assert cs.PyCatalogStore_GetReferenceMaskBySelectionID(store, c) == {
        "ImageID": 0, "MaskID": 0, "IncrementalID": 0, "StrokeStep": 0, "SelectionStroke": b"",
        "SelectionMask": b"", "ReferenceID": 0, "RefOffset": 0}
    assert cs.PyCatalogStore_GetMaxIncrementalIDByMaskID(store, 1001, 2) == 2
    assert cs.PyCatalogStore_GetMaxIncrementalIDByMaskID(store, 1001, 3) == 0
    assert cs.PyCatalogStore_DeleteSelectionMask(store, [a, c]) == 1
    assert sorted(cs.PyCatalogStore_GetSelectionMaskBySelectionIDs(store, [a, b, c])) == [b]
    assert rows(cs, store, path, "SELECT length(SelectionMask) FROM SelectionMask WHERE id_local = ?", (b,)) == \
        [(len(BIG),)]


def test_mask_contours(cat):
    cs, store, path = cat
    assert cs.PyCatalogStore_GetMaskContour(store, 1001, 1) is None
    assert cs.PyCatalogStore_InsertMaskContour(store, 1001, 1, BIG, len(BIG)) == "Insert"
    assert cs.PyCatalogStore_InsertMaskContour(store, 1001, 1, SMALL, len(SMALL)) == "Update"
    assert cs.PyCatalogStore_InsertMaskContour(store, 1001, 2, b"", 0) == "Insert"
    assert cs.PyCatalogStore_GetMaskContour(store, 1001, 1) == SMALL
    assert cs.PyCatalogStore_GetMaskContour(store, 1001, 2) == b""
    assert rows(cs, store, path, "SELECT COUNT(*) FROM SelectionMaskFinalContour") == [(2,)]
    assert cs.PyCatalogStore_DeleteMaskContour(store, 1001, 1) == 1
    assert cs.PyCatalogStore_DeleteMaskContour(store, 1001, 1) == 1
    assert cs.PyCatalogStore_GetMaskContour(store, 1001, 1) is None
