"""The agent's forwarding operations against the scripted engine stand-in:
every method without an engine, answering from the engine, and with the
engine failing, then the list checks, the group-list save and restore, the
record shapes, the export answers, the released interpreter lock and the
fixed-size text fields."""

import os

import pytest

from conftest import lines_in_order

E_FAIL = -2147483640  # 0x80000008 as a signed result code

FACE0 = {"id": 10, "tag_type": 1, "person_id": 3, "szFilePath": "/photos/0\u00e9.jpg", "org_rect": (0, 2, 3, 4)}
GROUP20 = {"id": 20, "conf": 1, "type": 2,
           "guess": [{"person_id": k + 1, "score": 90 - k, "tag_type": 1} for k in range(5)]}
GUESSED2 = {"id": 2, "conf": 0, "type": 1,
            "guess": [{"person_id": 20 + k, "score": k, "tag_type": 1} for k in range(5)]}
SEARCH = [{"type": 0, "szPhoto": "/photos/s0.jpg", "photo_time": (2020, 5, 1), "roi_rect": (1, 2, 3, 4)},
          {"type": 1, "szPhoto": "/photos/s1.jpg", "photo_time": (2020, 5, 2), "roi_rect": (1, 2, 3, 4)}]


def row(method, args, ok, failed, line, values=None, failop=None, none=None):
    """A method's call, its answer from the scripted engine, its failure
    value and line (None: no line) when `failop` (the method's own
    operation unless named) fails, and its answer without an engine (the
    failure value unless given)."""
    return dict(method=method, args=args, ok=ok, failed=failed, line=line, values=values or {},
                failop=failop or method, none=failed if none is None else none)


ROWS = [
    # The analysis queue.
    row("AddToAnalyze", ("/p/a.jpg", "2D"), 1, 0, "[AddToAnalyze][Failed!] AddToAnalyze FilePath(/p/a.jpg), StereoType(2D)."),
    row("StartAnalyze", (), 1, 0, "[StartAnalyze][Failed!] StartAnalyze."),
    row("AbortAnalyze", (), 1, 0, "[AbortAnalyze] Failed!"),
    row("ClearAnalyzeList", (), 1, 0, "[ClearAnalyzeList][Failed!] ClearAnalyzeList."),
    row("GetAnalyzeCount", (), 4, 0, "[GetAnalyzeCount][Failed!] GetAnalyzeCount.", {"GetAnalyzeCount": [4]}),
    row("GetAnalyzeProgress", (), 55, 0, "[GetAnalyzeProgress][Failed!] GetAnalyzeProgress.", {"GetAnalyzeProgress": [55]}),
    row("IsRunning", (), 1, 0, "[IsRunning][Failed!] IsRunning FilePath.", {"IsRunning": [1]}),
    row("SetAnalyzePriority", (2,), 1, 0, "[SetAnalyzePriority][Failed!] SetAnalyzePriority Priority(2)."),
    row("GetAnalyzePriority", (), 3, 0, "[GetAnalyzePriority][Failed!] GetAnalyzePriority.", {"GetAnalyzePriority": [3]}),
    row("QuerySyncQueueSize", (), 6, 0, "[QuerySyncQueueSize][Failed!] QuerySyncQueueSize.", {"QuerySyncQueueSize": [6]}),
    row("PopUpSyncQueue", (), 1, 0, "[PopUpSyncQueue][Failed!] PopUpSyncQueue."),
    # Persons.
    row("AddPerson", ("Ann",), 9, -1, "[AddPerson][Failed!] AddPerson PersonName(Ann).", {"AddPerson": [9]}),
    row("DeletePerson", (4,), 1, 0, "[DeletePerson][Failed!] DeletePerson PersonID(4)."),
    row("RenamePerson", (4, "Bo"), 1, 0, "[RenamePerson][Failed!] RenamePerson PersonID(4), NewName(Bo)."),
    row("QueryPersonCnt", (), 2, 0, "[QueryPersonCnt][Failed!] QueryPersonCnt.", {"QueryPersonCnt": [2]}),
    row("QueryPersonIDs", (), [100, 101], [], "[QueryPersonIDs][Failed!] QueryPersonCnt.", {"QueryPersonCnt": [2]},
        "QueryPersonCnt"),
    row("QueryPersonID", ("Ann",), 7, 0, "[QueryPersonID][Failed!] QueryPersonID PersonName(Ann).",
        {"QueryPersonID": [7]}, none=-1),
    row("QueryPersonName", (4,), "Person 4", None, "[QueryPersonName][Failed!] QueryPersonName PersonID(4)."),
    row("QueryPersonNames", (), ["Person 100", "Person 101"], [], "[QueryPersonNames][Failed!] QueryPersonIDs.",
        {"QueryPersonCnt": [2]}, "QueryPersonIDs"),
    row("IsPersonExist", (4,), 1, 0, "[_IsPersonExist][Failed!] CreateSVStrings.", failop="CreateSVStrings"),
    row("IsPersonExist", ("Ann",), 1, 0, None, failop="QueryPersonID"),
    row("QueryPersonFaceCnt", (3,), 5, 0, "[QueryPersonFaceCnt][Failed!] QueryPersonFaceCnt PersonID(3).",
        {"QueryPersonFaceCnt": [5]}),
    row("QueryPersonFaceIDs", (3,), [100, 101], None,
        "[QueryPersonFaceIDs][Failed!] QueryPersonFaceIDs, PersonID(3).", {"QueryPersonFaceCnt": [2]}),
    # Faces and tagging.
    row("AddOneFaceToPerson", (11, 3), 1, 0, "[AddOneFaceToPerson][Failed!] AddOneFaceToPerson FaceID(11), PersonID(3)."),
    row("AddOneFaceToNewPerson", (11, "Ann"), 8, -1,
        "[AddOneFaceToNewPerson][Failed!] AddOneFaceToNewPerson FaceID(11), PersonName(Ann).",
        {"AddOneFaceToNewPerson": [8]}),
    row("AddOneFaceToOthers", (11,), 1, 0, "[AddOneFaceToOthers][Failed!] AddOneFaceToOthers FaceID(11)."),
    row("AddFacesToPerson", (1, [1, 2], 3), 1, 0, "[AddFacesToPerson][Failed!] AddFacesToPerson."),
    row("AddFacesToNewPerson", ([1, 2], "Ann"), 8, -1, "[AddFacesToNewPerson][Failed!] AddFacesToNewPerson.",
        {"AddFacesToNewPerson": [8]}),
    row("AddFacesToOthers", ([1],), 1, 0, "[AddFacesToOthers][Failed!] AddFacesToOthers."),
    row("AddFacesToNotAFace", ([1],), 1, 0, "[AddFacesToNotAFace] Failed."),
    row("AddFacesToNotPerson", (1, [1], 3), 1, 0, "[AddFacesToNotPerson][Failed!] AddFacesToNotPerson."),
    row("AddNewFaceToPerson", ("/p/a.jpg", 3, 1, 2, 3, 4), 12, -1,
        "[AddNewFaceToPerson][Failed!] AddNewFaceToPerson FilePath(/p/a.jpg), PersonID(3), Left(1), Top(2), "
        "Right(3), Bottom(4).", {"AddNewFaceToPerson": [12]}),
    row("RemoveFaces", ([1],), 1, 0, "[RemoveFaces][Failed!] RemoveFaces."),
    row("RemoveOnePersonFacesTaggedInfo", ([1],), 1, 0, "[RemoveOnePersonFacesTaggedInfo][Failed!]"),
    row("RemoveAllTaggedInfo", (), 1, 0, "[RemoveAllTaggedInfo][Failed!] RemoveAllTaggedInfo."),
    row("SetFaceRect", (11, 1, 2, 3, 4), 1, 0, "[SetFaceRect][Failed!] SetFaceRect FaceID(11)."),
    row("QueryFaceCnt", ("/p/a.jpg",), 2, 0, "[QueryFaceCnt][Failed!] QueryFaceCnt FilePath(/p/a.jpg).",
        {"QueryFaceCnt": [2]}),
    row("QueryFaceIDs", ("/p/a.jpg",), [10, 11], [], "[QueryFaceIDs][Failed!] QueryFaces FilePath(/p/a.jpg).",
        {"QueryFaceCnt": [2]}, "QueryFaces"),
    row("QueryFaces", ("/p/a.jpg",), [FACE0], [], "[QueryFaces][Failed!] QueryFaceCnt FilePath(/p/a.jpg).",
        {"QueryFaceCnt": [1]}, "QueryFaceCnt"),
    row("QueryFaceInfo", (15,), dict(FACE0, id=15), {}, "[QueryFaceInfo][Failed!] QueryFaceInfo FaceID(15)."),
    row("QueryAllFaceCnt", (), 3, 0, "[QueryAllFaceCnt][Failed!] QueryAllFaceCnt.", {"QueryAllFaceCnt": [3]}),
    row("QueryAllFaces", (), [FACE0], [], "[QueryAllFaces][Failed!] QueryAllFaces.", {"QueryAllFaceCnt": [1]}),
    row("QueryAllFaceIDsToFaceInfos", (), {10: FACE0}, {}, "[QueryAllFaceIDsToFaceInfos][Failed!] QueryAllFaceCnt.",
        {"QueryAllFaceCnt": [1]}, "QueryAllFaceCnt"),
    # Groups.
    row("SetReceiveGroupParam", ("/a", 7), 1, 0, "[SetReceiveGroupParam][Failed!] SetReceiveGroupParam."),
    row("GetReceiveGroupParam", (), 0, -1, "[GetReceiveGroupParam][Failed!]"),
    row("QueryGroupCnt", ("/a", 7), 3, 0, "[QueryGroupCnt][Failed!] QueryGroupCnt.", {"QueryGroupCnt": [3]}),
    row("QueryGroups", (1,), [GROUP20], [], "[QueryGroups][Failed!] QueryGroups.", {"QueryGroupCnt": [1]}),
    row("QueryGroupFaceCnt", (1, 20), 4, 0, "[QueryGroupFaceCnt][Failed!] QueryGroupFaceCnt.", {"QueryGroupFaceCnt": [4]}),
    row("QueryGroupFaceIDs", (1, 20), [100, 101], [], "[QueryGroupFaceIDs][Failed!] QueryGroupFaceIDs, GroupID(20).",
        {"QueryGroupFaceCnt": [2]}),
    row("AddGroupToPerson", (1, 20, 3), 1, 0, "[AddGroupToPerson][Failed!] AddGroupToPerson GroupID(20), PersonID(3)."),
    row("AddGroupToNewPerson", (1, 20, "Ann"), 8, -1,
        "[AddGroupToNewPerson][Failed!] AddGroupToNewPerson GroupID(20), PersonName(Ann).",
        {"AddGroupToNewPerson": [8]}),
    row("AddGroupToOthers", (1, 20), 1, 0, "[AddGroupToOthers][Failed!] AddGroupToOthers GroupID(20)."),
    row("AddGroupToNotAFace", (1, 20), 1, 0, "[AddGroupToNotAFace][Failed!] AddGroupToNotAFace GroupID(20)."),
    # Guesses and search.
    row("GuessFace", (11,), {"person_id": 5, "score": 77, "tag_type": 1}, {}, "[GuessFace][Failed!] GuessFace FaceID(11)."),
    row("GuessGroups", ([{"id": 2, "type": 1}],), [GUESSED2], [], "[GuessGroups][Failed!] GuessGroups."),
    row("SetBatchGroupCnt", (2, 9), 1, 0, "[SetBatchGroupCnt][Failed!] SetBatchGroupCnt MinCnt(2), MaxCnt(9)."),
    row("GetBatchGroupCnt", (), (2, 9), None, "[GetBatchGroupCnt][Failed!] GetBatchGroupCnt.", {"GetBatchGroupCnt": [2, 9]}),
    row("BatchGuess", (), 1, 0, "[BatchGuess][Failed!] BatchGuess."),
    row("BatchGuessPersonGroups", (6, 3, 1), 1, 0,
        "[BatchGuessPersonGroups][Failed!] BatchGuessPersonGroups Failed.", failop="StartFindPersonGroups"),
    row("AbortFindPersonGroups", (), 1, 0, "[AbortFindPersonGroups][Failed!] AbortFindPersonGroups."),
    row("GetFindPersonGroupsProgress", (), 40, 0, "[GetFindPersonGroupsProgress][Failed!] GetFindPersonGroupsProgress.",
        {"GetFindPersonGroupsProgress": [40]}),
    row("AddSearchPerson", (3,), 1, 0, "[AddSearchPerson][Failed!] AddSearchPerson PersonID(3)."),
    row("RetrieveSearchResult", ("OPTION",), SEARCH, [], "[RetrieveSearchResult][Failed!] RetrieveSearchResult.",
        {"SearchPerson": [2]}),
    # Undo and redo.
    row("Undo", (), 1, 0, "[Undo][Failed!] Undo."),
    row("Redo", (), 1, 0, "[Redo][Failed!] Redo."),
    row("UndoByType", (1,), 1, 0, "[Undo][Failed!] Undo.", failop="Undo"),
    row("RedoByType", (1,), 1, 0, "[Redo][Failed!] Redo.", failop="Redo"),
    row("CanUndo", (), 1, 0, "[CanUndo][Failed!] CanUndo.", {"CanUndo": [1]}),
    row("CanRedo", (), 1, 0, "[CanRedo][Failed!] CanRedo.", {"CanRedo": [1]}),
    # Photos and folders.
    row("IsPhotoExist", ("/p/a.jpg",), 1, 0, "[IsPhotoExist][Failed!] IsPhotoExist FilePath(/p/a.jpg).",
        {"IsPhotoExist": [1]}),
    row("IsFolderExist", ("/p",), 1, 0, "[IsFolderExist][Failed!] IsFolderExist Folder(/p).", {"IsFolderExist": [1]}),
    row("QueryPhotoID", ("/p/a.jpg",), 5, -1, "[QueryPhotoID] Fail to QueryPhotoID (/p/a.jpg)", {"QueryPhotoID": [5]}),
    row("QueryPhotoCnt", (), 2, 0, "[QueryPhotoCnt][Failed!] QueryPhotoCnt.", {"QueryPhotoCnt": [2]}),
    row("QueryPhotos", (), ["/photos/p0.jpg", "/photos/p1.jpg"], None, None, {"QueryPhotoCnt": [2]}),
    row("RenamePhotoPath", ("/n.jpg", "/o.jpg"), 1, 0,
        "[RenamePhotoPath][Failed!] RenamePhotoPath NewFilePath(/n.jpg), OldFilePath(/o.jpg)."),
    row("RemovePhotos", (["/a"],), 1, 0, "[RemovePhotos][Failed!] RemovePhotos."),
    row("RemoveFolders", (["/a"],), 1, 0, "[RemoveFolders] RemoveFolders Failed."),
    row("GetStatus", (), (7, 2, 4, 3, 5), None, "[GetStatus][Failed!] GetStatus.", {"GetStatus": [2, 5, 7, 3, 4]}),
    # Settings and export.
    row("SetReDetectFace", (1,), 1, 0, "[SetReDetectFace][Failed!] SetReDetectFace."),
    row("GetReDetectFace", (), 1, 0, "[GetReDetectFace][Failed!] GetReDetectFace.", {"GetReDetectFace": [1]}),
    row("SetEmbedDataAccessMode", (1, 0), 1, 0, "[SetEmbedDataAccessMode][Failed!] SetEmbedDataAccessMode."),
    row("IsEmbedReadMode", (), 1, 0, "[IsEmbedReadMode][Failed!] GetEmbedDataAccessMode.", failop="GetEmbedDataAccessMode"),
    row("IsEmbedWriteMode", (), 1, 0, "[IsEmbedWriteMode][Failed!] GetEmbedDataAccessMode.",
        failop="GetEmbedDataAccessMode"),
    row("SetGroupMaxFaceCnt", (30,), 1, 0, "[SetGroupMaxFaceCnt][Failed!] SetGroupMaxFaceCnt MaxCnt(30)."),
    row("GetGroupMaxFaceCnt", (), 30, 0, "[GetGroupMaxFaceCnt][Failed!] GetGroupMaxFaceCnt.", {"GetGroupMaxFaceCnt": [30]}),
    row("SetCallbackImageSize", (512,), 1, 0, "[SetCallbackImageSize][Failed!] SetCallbackImageSize Resolution(512)."),
    row("ExportDatabase", ("/x", [1, 2]), 0, 2, None),
]

# Runs every row in one interpreter: before each call a marker line on
# standard error, so that the debug lines of each call can be told apart.
TABLE_SCRIPT = '''
import ctypes
a = po.new_OrlinAgent()
engine = po.OrlinAgent_Init(a, "/tmp/db")
option = po.new_FR_SearchOption()
answers = []
for i, r in enumerate(ROWS):
    if engine:
        f = fake()
        f.FakeSelvan_Reset()
        for op, values in r["values"].items():
            f.FakeSelvan_SetValues(op.encode(), (ctypes.c_int * len(values))(*values), len(values))
        if FAIL:
            f.FakeSelvan_SetResult(r["failop"].encode(), E_FAIL, 0)
    sys.stderr.write("@@%d\\n" % i)
    sys.stderr.flush()
    args = [option if x == "OPTION" else x for x in r["args"]]
    answers.append(getattr(po, "OrlinAgent_" + r["method"])(a, *args))
sys.stderr.write("@@end\\n")
sys.stderr.flush()
po.delete_FR_SearchOption(option)
print(repr(answers))
po.delete_OrlinAgent(a)
'''


def run_table(tree, selvan, fail):
    out, err = tree(selvan=selvan)(f"ROWS = {ROWS!r}\nFAIL = {fail}\nE_FAIL = {E_FAIL}\n", TABLE_SCRIPT)
    answers = eval(out.strip().splitlines()[-1])
    segments = {}
    for i in range(len(ROWS)):
        start = err.index(f"@@{i}\n") + len(f"@@{i}\n")
        end = err.index("@@", start)
        segments[i] = err[start:end]
    return answers, segments


@pytest.mark.parametrize("mode", ["no engine", "engine answers", "engine fails"])
def test_every_row(tree, mode):
    selvan = None if mode == "no engine" else "fake_selvan.so"
    answers, segments = run_table(tree, selvan, mode == "engine fails")
    for i, r in enumerate(ROWS):
        what = f"{r['method']}{r['args']!r} ({mode})"
        if mode == "no engine":
            assert answers[i] == r["none"], what
            assert segments[i].strip() == "", what
        elif mode == "engine answers":
            assert answers[i] == r["ok"], what
            assert type(answers[i]) is type(r["ok"]), what
            assert "[Failed!]" not in segments[i] and "Failed" not in segments[i], what
        else:
            assert answers[i] == r["failed"], what
            if r["line"] is None:
                assert "Fail" not in segments[i], what
            else:
                assert r["line"] in segments[i], what


def test_id_list_checks(tree):
    out, err = tree()("""
        a = po.new_OrlinAgent()
        po.OrlinAgent_Init(a, "/tmp/db")
        class Ids(list):
            pass
        f = fake()
        f.FakeSelvan_Reset()
        print(po.OrlinAgent_AddFacesToOthers(a, []))
        print(calls())
        sys.stderr.write("@@tuple\\n"); sys.stderr.flush()
        print(po.OrlinAgent_AddFacesToOthers(a, (1, 2)))
        sys.stderr.write("@@string\\n"); sys.stderr.flush()
        print(po.OrlinAgent_AddFacesToOthers(a, ["a"]))
        print(po.OrlinAgent_RemoveFaces(a, [1, 2.5]))
        print(po.OrlinAgent_AddFacesToNotAFace(a, Ids([4, True])))
        print(po.OrlinAgent_AddFacesToPerson(a, 1, [2**31], 3))
        print(calls())
        f.FakeSelvan_Reset()
        print(po.OrlinAgent_RemovePhotos(a, ["a", "b\u00e9"]), calls())
        print(po.OrlinAgent_RemoveFolders(a, ["a", b"b"]), po.OrlinAgent_RemoveFolders(a, "a"),
              po.OrlinAgent_RemovePhotos(a, []), po.OrlinAgent_RemovePhotos(a, ["\\ud800"]))
        po.delete_OrlinAgent(a)
    """)
    lines = out.splitlines()
    assert lines[:2] == ["0", "[]"]
    assert lines[2:6] == ["0", "0", "0", "1"]
    assert lines[6] == "0"
    # The list subclass with True passed as 1; the grouped call saved and set
    # its record before refusing 2**31 (not a 32-bit int), and called no
    # tagging operation.
    log = eval(lines[7])
    assert "AddFacesToNotAFace 4,1" in log
    assert not any(c.startswith(("AddFacesToOthers", "RemoveFaces", "AddFacesToPerson")) for c in log)
    assert log[-2:] == ["GetReceiveGroupParam", "SetReceiveGroupParam 1 "]
    assert lines[8] == "1 ['RemovePhotos 1:a,3:b\u00e9']"
    assert lines[9] == "0 0 0 0"
    assert "[AddFacesToOthers][Failed!] Abnormal list count." in err.split("@@tuple")[0]
    assert "[AddFacesToOthers][Failed!] the faceIDs parameter must be of list type." in err
    after = err.split("@@string")[1]
    assert lines_in_order(after, "RuntimeError: [_Orlin.OrlinAgent::CopyPyListToArray] Not a integer.",
                          "[AddFacesToOthers][Failed!] CopyPyListToArray.",
                          "[RemoveFaces][Failed!] CopyPyListToArray failed.",
                          "[AddFacesToPerson][Failed!]CopyPyListToArray.")
    assert "[RemoveFolders][Failed!] invalid parameter: the content of the passed list should be of unicode type." in err
    assert "[RemoveFolders][Failed!] the pylstFilePaths parameter must be of list type." in err
    assert "[RemovePhotos][Failed!] Abnormal list count." in err
    assert "[RemovePhotos][Failed!] invalid parameter" in err


def test_group_record_saved_and_restored(tree):
    out, err = tree()("""
        a = po.new_OrlinAgent()
        po.OrlinAgent_Init(a, "/tmp/db")
        f = fake()
        f.FakeSelvan_Reset()
        def group_calls():
            return [c for c in calls() if "ReceiveGroupParam" in c or c.startswith("AddGroup")]
        po.OrlinAgent_SetReceiveGroupParam(a, "/a", 7)
        f.FakeSelvan_Reset(); po.OrlinAgent_SetReceiveGroupParam(a, "/a", 7)
        print(po.OrlinAgent_AddGroupToPerson(a, 7, 3, 4), group_calls())
        f.FakeSelvan_SetResult(b"AddGroupToPerson", E_FAIL, 0)
        print(po.OrlinAgent_AddGroupToPerson(a, 7, 3, 4), group_calls()[-2:], po.OrlinAgent_GetReceiveGroupParam(a))
        # A failing restore fails the call.
        f.FakeSelvan_Reset(); po.OrlinAgent_SetReceiveGroupParam(a, "/a", 7)
        f.FakeSelvan_SetResult(b"SetReceiveGroupParam", E_FAIL, 1)
        print(po.OrlinAgent_AddGroupToOthers(a, 2, 3))
        # QueryGroups: nothing found leaves the new record; groups found put the old one back.
        f.FakeSelvan_Reset(); po.OrlinAgent_SetReceiveGroupParam(a, "/a", 7)
        print(po.OrlinAgent_QueryGroups(a, 1), group_calls()[-1])
        f.FakeSelvan_Reset(); po.OrlinAgent_SetReceiveGroupParam(a, "/a", 3)
        f.FakeSelvan_SetValues(b"QueryGroupCnt", (ctypes.c_int * 1)(2), 1)
        groups = po.OrlinAgent_QueryGroups(a, 7, "/b")
        print(len(groups), [len(g["guess"]) for g in groups], group_calls()[-2:])
        print([c for c in calls() if c.startswith("QueryGroups")])
        # The two folder-taking queries take None as no folder.
        print(po.OrlinAgent_QueryGroupCnt(a, None, 7), po.OrlinAgent_SetReceiveGroupParam(a, None, 2),
              group_calls()[-1])
        # BatchGuessPersonGroups keeps its kind in force.
        print(po.OrlinAgent_BatchGuessPersonGroups(a, 6, 3, 0), group_calls()[-1])
        po.delete_OrlinAgent(a)
    """.replace("E_FAIL", str(E_FAIL)).replace("import ctypes", ""), )
    lines = out.splitlines()
    assert lines[0] == ("1 ['SetReceiveGroupParam 7 /a', 'GetReceiveGroupParam', 'SetReceiveGroupParam 7 ', "
                        "'AddGroupToPerson 3 4', 'SetReceiveGroupParam 7 /a']")
    assert lines[1] == "0 ['SetReceiveGroupParam 7 ', 'AddGroupToPerson 3 4'] 7"
    assert "[AddGroupToPerson][Failed!] AddGroupToPerson GroupID(3), PersonID(4)." in err
    assert lines[2] == "0"
    assert "[RestoreGroupParam][Failed!] SetReceiveGroupParam." in err
    assert lines[3] == "[] SetReceiveGroupParam 1 "
    assert lines[4] == "2 [5, 5] ['SetReceiveGroupParam 7 /b', 'SetReceiveGroupParam 3 /a']"
    # The groups were handed over with their guesses preset to person -1.
    assert lines[5] == "['QueryGroups preset -1']"
    assert "[QueryGroups]old recev 3" in err
    assert lines[6] == "2 1 SetReceiveGroupParam 2 "
    assert lines[7] == "1 SetReceiveGroupParam 6 "


def test_shapes_and_string_arrays(tree):
    out, err = tree()("""
        import ctypes
        a = po.new_OrlinAgent()
        po.OrlinAgent_Init(a, "/tmp/db")
        f = fake()
        f.FakeSelvan_Reset()
        f.FakeSelvan_SetValues(b"SearchPerson", (ctypes.c_int * 1)(1), 1)
        option = po.new_FR_SearchOption()
        po.FR_SearchOption_bSortByScore_set(option, True)
        po.FR_SearchOption_nThreshold_set(option, 40)
        print(po.OrlinAgent_RetrieveSearchResult(a, option))
        print([c for c in calls() if c.startswith(("SetSearchOption", "RetrieveSearchResult"))])
        f.FakeSelvan_Reset()
        print(po.OrlinAgent_RetrieveSearchResult(a, option), calls()[-1])
        po.delete_FR_SearchOption(option)
        # Names read up to their length; string arrays given back on every path.
        f.FakeSelvan_SetPersonName(b"Ann\\xc3\\xa9")
        print(repr(po.OrlinAgent_QueryPersonName(a, 2)), f.FakeSelvan_LiveStrings())
        lengths = []
        for length in (3, 40, 0, -1):
            f.FakeSelvan_SetValues(b"QueryPersonName", (ctypes.c_int * 1)(length), 1)
            lengths.append(po.OrlinAgent_QueryPersonName(a, 2))
        print(lengths)
        f.FakeSelvan_Reset()
        f.FakeSelvan_SetPersonName(b"Ann\\xc3\\xa9")
        f.FakeSelvan_SetResult(b"QueryPersonName", E_FAIL, 0)
        print(po.OrlinAgent_QueryPersonName(a, 2), po.OrlinAgent_IsPersonExist(a, 2), f.FakeSelvan_LiveStrings())
        f.FakeSelvan_Reset()
        f.FakeSelvan_SetValues(b"QueryPhotoCnt", (ctypes.c_int * 1)(3), 1)
        f.FakeSelvan_SetResult(b"QueryPhotos", E_FAIL, 0)
        print(po.OrlinAgent_QueryPhotos(a), f.FakeSelvan_LiveStrings())
        f.FakeSelvan_Reset()
        f.FakeSelvan_SetValues(b"QueryPersonCnt", (ctypes.c_int * 1)(3), 1)
        f.FakeSelvan_SetResult(b"QueryPersonName", E_FAIL, 1)
        print(po.OrlinAgent_QueryPersonNames(a), f.FakeSelvan_LiveStrings())
        f.FakeSelvan_SetResult(b"CreateSVStrings", E_FAIL, 1)
        print(po.OrlinAgent_QueryPersonNames(a), f.FakeSelvan_LiveStrings())
        f.FakeSelvan_Reset()
        print(po.OrlinAgent_QueryPersonFaceIDs(a, 3))
        f.FakeSelvan_Reset()
        print(po.OrlinAgent_QueryPersonID(a, None), po.OrlinAgent_AddPerson(a, "\\ud800"), len(calls()))
        po.delete_OrlinAgent(a)
    """.replace("E_FAIL", str(E_FAIL)))
    lines = out.splitlines()
    assert eval(lines[0]) == [SEARCH[0]]
    assert eval(lines[1]) == ["SetSearchOption 010 40", "RetrieveSearchResult preset -1 -1 -1"]
    # A search without results writes no line.
    assert lines[2] == "[] SearchPerson"
    assert "[RetrieveSearchResult]" not in err
    assert lines[3] == "'Ann\u00e9' 0"
    # Read up to the reported length or the terminator, whichever comes first.
    assert eval(lines.pop(4)) == ["Ann", "Ann\u00e9", "", ""]
    assert lines[4] == "None 0 0"
    assert lines[5] == "None 0"
    # Every name from the second on fails: those entries stay empty.
    assert lines[6] == "['Person 100', '', ''] 0"
    assert lines[7] == "[] 0"
    assert "[QueryPersonNames][Failed!] CreateSVStrings." in err
    # A person without faces.
    assert lines[8] == "[]"
    assert lines[9] == "-1 -1 0"


@pytest.mark.parametrize("answer, expected", [(-2147467260, 1), (E_FAIL, 2), (0, 0)])
def test_export_answers(tree, answer, expected):
    out, _ = tree()(f"""
        a = po.new_OrlinAgent()
        po.OrlinAgent_Init(a, "/tmp/db")
        f = fake()
        f.FakeSelvan_Reset()
        f.FakeSelvan_SetResult(b"ExportDatabase", {answer}, 0)
        print(po.OrlinAgent_ExportDatabase(a, "/x", [1, "a", 3]), calls())
        print(po.OrlinAgent_ExportDatabase(a, "/x", []), po.OrlinAgent_ExportDatabase(a, "/x", "12"),
              po.OrlinAgent_ExportDatabase(a, None, [1]), len(calls()))
        print(po.OrlinAgent_GuessGroups(a, [{{"id": 1}}]), po.OrlinAgent_GuessGroups(a, [3]),
              po.OrlinAgent_GuessGroups(a, (1,)), len(calls()))
        po.delete_OrlinAgent(a)
    """)
    lines = out.splitlines()
    assert lines[0] == f"{expected} ['ExportDatabase /x 1,0,3']"
    assert lines[1] == "2 2 2 1"
    assert lines[2] == "[] [] [] 1"


# A thread that unblocks the engine's operation `op` once the engine has
# logged its call: it can see the call only while the calling thread has
# given the interpreter up (a fixed pause instead let it unblock an
# operation not yet called when the calling thread was slow to call).
UNBLOCKER = """
import threading, time

def unblocker(op):
    def run():
        end = time.monotonic() + 60  # however loaded the machine
        while not any(c == op or c.startswith(op + " ") for c in calls()) and time.monotonic() < end:
            time.sleep(0.005)
        fake().FakeSelvan_Unblock()
    return threading.Thread(target=run)
"""


@pytest.mark.parametrize("method, args", [("RenamePerson", "4, 'Bo'"), ("BatchGuess", ""),
                                          ("BatchGuessPersonGroups", "6, 3, 1")])
def test_lock_released_while_engine_works(tree, method, args):
    op = "StartFindPersonGroups" if method == "BatchGuessPersonGroups" else method
    out, _ = tree()(UNBLOCKER, f"""
        a = po.new_OrlinAgent()
        po.OrlinAgent_Init(a, "/tmp/db")
        f = fake()
        f.FakeSelvan_Reset()
        f.FakeSelvan_Block(b"{op}")
        # Runs only while the calling thread has given the interpreter up.
        helper = unblocker("{op}")
        helper.start()
        print(po.OrlinAgent_{method}(a{", " if args else ""}{args}))
        helper.join()
        print([c for c in calls() if c.startswith("{op} ")][-1])
        po.delete_OrlinAgent(a)
    """)
    assert out.splitlines() == ["1", f"{op} released"]


def test_lock_held_by_other_methods(tree):
    out, _ = tree()(UNBLOCKER, """
        a = po.new_OrlinAgent()
        po.OrlinAgent_Init(a, "/tmp/db")
        f = fake()
        f.FakeSelvan_Reset()
        f.FakeSelvan_Block(b"DeletePerson")
        helper = unblocker("DeletePerson")
        helper.start()
        print(po.OrlinAgent_DeletePerson(a, 4))
        helper.join()
        print([c for c in calls() if c.startswith("DeletePerson ")][-1])
        po.delete_OrlinAgent(a)
    """)
    assert out.splitlines() == ["1", "DeletePerson timed out"]


def test_fixed_text_fields(tree):
    out, err = tree()("""
        a = po.new_OrlinAgent()
        po.OrlinAgent_Init(a, "/tmp/db")
        f = fake()
        f.FakeSelvan_Reset()
        ok = "/" + "a" * 510
        print(po.OrlinAgent_AddToAnalyze(a, ok, "2D"), calls()[-1] == "AddToAnalyze " + ok + " 0")
        f.FakeSelvan_Reset()
        for text in ("/" + "a" * 511, "\u00e9" * 256):
            print(po.OrlinAgent_AddToAnalyze(a, text, "2D"), po.OrlinAgent_QueryGroupCnt(a, text, 7),
                  po.OrlinAgent_QueryGroups(a, 7, text), po.OrlinAgent_SetReceiveGroupParam(a, text, 7))
        print(calls())
        print(po.OrlinAgent_AddToAnalyze(a, None, "2D"), po.OrlinAgent_AddToAnalyze(a, "/p\\udc80", "2D"), calls())
        po.delete_OrlinAgent(a)
    """)
    lines = out.splitlines()
    assert lines[0] == "1 True"
    assert lines[1:3] == ["0 0 [] 0", "0 0 [] 0"]
    assert lines[3] == "[]"
    assert lines[4] == "0 0 []"
    for line in ("[AddToAnalyze][Failed!] AddToAnalyze FilePath(", "[QueryGroupCnt][Failed!] SetReceiveGroupParam.",
                 "[QueryGroups][Failed!] SetReceiveGroupParam.", "[SetReceiveGroupParam][Failed!] SetReceiveGroupParam."):
        assert line in err


def test_through_the_engine(tree, app_dir, tmp_path):
    """The operations whose engine positions are built, against the staged
    engine over a new database."""
    if not os.path.exists(os.path.join(app_dir, "Kernel", "Orlin", "Selvan.so")):
        pytest.skip("the engine is not staged")
    (tmp_path / "db").mkdir()
    out, err = tree(selvan="real")(f"""
        a = po.new_OrlinAgent()
        print(po.OrlinAgent_Init(a, {str(tmp_path / "db")!r}))
        print(po.OrlinAgent_GetStatus(a), po.OrlinAgent_QueryPersonCnt(a), po.OrlinAgent_QueryPersonIDs(a),
              po.OrlinAgent_QueryPersonNames(a), po.OrlinAgent_QueryPhotos(a), po.OrlinAgent_QueryAllFaces(a))
        print(po.OrlinAgent_IsPhotoExist(a, "/p/none.jpg"), po.OrlinAgent_QueryPersonID(a, "Nobody"),
              po.OrlinAgent_QueryPersonName(a, 5), po.OrlinAgent_IsPersonExist(a, 5),
              po.OrlinAgent_QueryFaces(a, "/p/none.jpg"))
        print(po.OrlinAgent_SetGroupMaxFaceCnt(a, 30), po.OrlinAgent_GetGroupMaxFaceCnt(a),
              po.OrlinAgent_SetEmbedDataAccessMode(a, 1, 0), po.OrlinAgent_IsEmbedReadMode(a),
              po.OrlinAgent_IsEmbedWriteMode(a))
        print(po.OrlinAgent_SetReceiveGroupParam(a, "/a", 7), po.OrlinAgent_GetReceiveGroupParam(a),
              po.OrlinAgent_QueryGroups(a, 1), po.OrlinAgent_GetReceiveGroupParam(a))
        print(po.OrlinAgent_CanUndo(a), po.OrlinAgent_CanRedo(a), po.OrlinAgent_Undo(a))
        po.delete_OrlinAgent(a)
    """)
    lines = out.splitlines()
    assert lines[0] == "1", err
    assert lines[1] == "(0, 0, 0, 0, 0) 0 [] [] [] []"
    assert lines[2] == "0 0 None 0 []"
    assert "[QueryPersonID][Failed!] QueryPersonID PersonName(Nobody)." in err
    assert lines[3] == "1 30 1 1 0"
    # Nothing found: the kind asked for stays in force.
    assert lines[4] == "1 7 [] 1"
    assert lines[5] == "0 0 0"
    assert "[Undo][Failed!] Undo." in err
