"""The records scripts build: defaults, member conversions, text arrays and
records viewed in place, comparisons, and the argument-count gate of the
functions with several forms."""

HELPERS = '''
def outcome(f, *args):
    try:
        return ("ok", f(*args))
    except Exception as e:
        return (type(e).__name__, str(e))

def text(p, size):
    return ctypes.string_at(int(p), size)

def put(p, data):
    ctypes.memmove(int(p), data, len(data))
'''


def run(tree, body):
    out, _ = tree(selvan=None)(HELPERS, body)
    return eval(out.strip().splitlines()[-1])


def test_defaults(tree):
    got = run(tree, """
        d = po.new_FR_Date(); o = po.new_FR_SearchOption(); m = po.new_FR_EmbedDataAccessMode()
        g = po.new_FR_GuessItem(); p = po.new_FR_AnalysisPack(); f = po.new_FR_FaceInfo()
        s = po.new_FR_SearchItem(); a = po.new_FR_AnalysisFile()
        print([
            [po.FR_Date_nYear_get(d), po.FR_Date_nMonth_get(d), po.FR_Date_nDay_get(d)],
            [po.FR_SearchOption_bSortByDate_get(o), po.FR_SearchOption_bSortByScore_get(o),
             po.FR_SearchOption_bSortByPersonCnt_get(o), po.FR_SearchOption_nThreshold_get(o)],
            [po.FR_EmbedDataAccessMode_is_read_get(m), po.FR_EmbedDataAccessMode_is_write_get(m)],
            [po.FR_GuessItem_person_id_get(g), po.FR_GuessItem_score_get(g), po.FR_GuessItem_tag_type_get(g)],
            [po.FR_AnalysisPack_nOrientation_get(p), po.FR_AnalysisPack_pFaceIDs_get(p),
             po.FR_AnalysisPack_pFaceRects_get(p), po.FR_AnalysisPack_imgSrc_get(p), po.FR_AnalysisPack_imgTN_get(p)],
            [po.FR_FaceInfo_person_id_get(f), po.FR_FaceInfo_tag_type_get(f)],
            [po.FR_Date_nYear_get(po.FR_SearchItem_photo_time_get(s)), po.FR_SearchItem_type_get(s)],
            [po.FR_AnalysisFile_is_callback_get(a), text(po.FR_AnalysisFile_path_get(a), 512) == bytes(512)],
        ])
        for r, kill in ((d, po.delete_FR_Date), (o, po.delete_FR_SearchOption), (m, po.delete_FR_EmbedDataAccessMode),
                        (g, po.delete_FR_GuessItem), (p, po.delete_FR_AnalysisPack), (f, po.delete_FR_FaceInfo),
                        (s, po.delete_FR_SearchItem), (a, po.delete_FR_AnalysisFile)):
            kill(r)
        po.delete_FR_Date(None)
    """)
    assert got == [[-1, -1, -1], [False, False, False, 1], [True, True], [-1, 0, 0],
                   [1, None, None, None, None], [0, 0], [-1, 0], [False, True]]


def test_date_forms_and_set(tree):
    got = run(tree, """
        d = po.new_FR_Date(2024, 2, 29)
        r = [[po.FR_Date_nYear_get(d), po.FR_Date_nMonth_get(d), po.FR_Date_nDay_get(d)],
             outcome(po.new_FR_Date, 2024, 2.5, 1), outcome(po.new_FR_Date, 2024, 2),
             outcome(po.new_FR_Date, 2024), outcome(po.FR_Date_Set, d, 2000, 2147483648, 1)]
        r.append([po.FR_Date_nYear_get(d), po.FR_Date_nMonth_get(d), po.FR_Date_nDay_get(d)])
        po.FR_Date_Set(d, 1999, 12, 31)
        r.append([po.FR_Date_nYear_get(d), po.FR_Date_nMonth_get(d), po.FR_Date_nDay_get(d)])
        other = po.new_FR_GuessItem()
        r.append(outcome(po.FR_Date_nYear_set, other, 1)[0])
        po.delete_FR_GuessItem(other)
        po.FR_Date_nYear_set(None, 5)
        po.delete_FR_Date(d)
        print(r)
    """)
    forms = ("Wrong number of arguments for overloaded function 'new_FR_Date'.\n"
             "  Possible C/C++ prototypes are:\n    FR_Date()\n    FR_Date(int,int,int)\n")
    assert got == [[2024, 2, 29],
                   ("TypeError", "in method 'new_FR_Date', argument 2 of type 'int'"),
                   ("NotImplementedError", forms), ("NotImplementedError", forms),
                   ("OverflowError", "in method 'FR_Date_Set', argument 3 of type 'int'"),
                   [2024, 2, 29], [1999, 12, 31], "TypeError"]


def test_member_conversions(tree):
    got = run(tree, """
        p = po.new_FR_AnalysisPack(); a = po.new_FR_AnalysisFile(); o = po.new_FR_SearchOption()
        r = [outcome(po.FR_AnalysisPack_fAvgProcessTime_set, p, v) for v in (1e39, 2 ** 2000)]
        po.FR_AnalysisPack_fAvgProcessTime_set(p, 0.5)
        r.append(po.FR_AnalysisPack_fAvgProcessTime_get(p))
        po.FR_AnalysisFile_is_callback_set(a, 5)
        r.append(po.FR_AnalysisFile_is_callback_get(a))
        for bad in ("x", None, 1.5):
            r.append(outcome(po.FR_AnalysisFile_is_callback_set, a, bad))
        r.append(po.FR_AnalysisFile_is_callback_get(a))
        po.FR_SearchOption_bSortByScore_set(o, True)
        r.append(po.FR_SearchOption_bSortByScore_get(o))
        r.append(outcome(po.FR_SearchOption_nThreshold_set, o, 2147483648))
        po.delete_FR_AnalysisPack(p); po.delete_FR_AnalysisFile(a); po.delete_FR_SearchOption(o)
        print(r)
    """)
    bool_error = ("TypeError", "in method 'FR_AnalysisFile_is_callback_set', argument 2 of type 'bool'")
    float_overflow = ("OverflowError", "in method 'FR_AnalysisPack_fAvgProcessTime_set', argument 2 of type 'float'")
    assert got == [float_overflow, float_overflow, 0.5, True, bool_error, bool_error, bool_error, True, True,
                   ("OverflowError", "in method 'FR_SearchOption_nThreshold_set', argument 2 of type 'int'")]


def test_text_arrays_copy_to_the_terminator(tree):
    got = run(tree, """
        pd = po.new_FR_PersonData(); a = po.new_FR_AnalysisFile(); b = po.new_FR_AnalysisFile()
        put(po.FR_PersonData_description_get(pd), b"x" * 1023)
        put(po.FR_PersonData_birthday_get(pd), b"1990-01-02\\0")
        # A short source: only its text reaches the longer array, the rest is zero.
        po.FR_PersonData_description_set(pd, po.FR_PersonData_birthday_get(pd))
        desc = text(po.FR_PersonData_description_get(pd), 1024)
        put(po.FR_AnalysisFile_path_get(a), b"/photos/a.jpg\\0")
        po.FR_AnalysisFile_path_set(b, po.FR_AnalysisFile_path_get(a))
        r = [desc == b"1990-01-02" + bytes(1014), text(po.FR_AnalysisFile_path_get(b), 14),
             outcome(po.FR_AnalysisFile_path_set, b, None), text(po.FR_AnalysisFile_path_get(b), 14),
             outcome(po.FR_PersonData_birthday_set, pd, None),
             outcome(po.FR_AnalysisFile_path_set, b, pd)[0]]
        po.delete_FR_PersonData(pd); po.delete_FR_AnalysisFile(a); po.delete_FR_AnalysisFile(b)
        print(r)
    """)
    assert got == [True, b"/photos/a.jpg\0",
                   ("ValueError", "invalid null reference in variable 'path' of type '_TCHAR_SV [512]'"),
                   b"/photos/a.jpg\0",
                   ("ValueError", "invalid null reference in variable 'birthday' of type '_TCHAR_SV [256]'"),
                   "TypeError"]


def test_records_held_inside(tree):
    got = run(tree, """
        s = po.new_FR_SearchItem(); f = po.new_FR_FaceInfo(); rect = po.new_SV_Rect()
        po.FR_Date_nYear_set(po.FR_SearchItem_photo_time_get(s), 2020)
        for name, v in (("left", 10), ("top", 1), ("right", 4), ("bottom", 9)):
            getattr(po, "SV_Rect_%s_set" % name)(rect, v)
        po.FR_FaceInfo_org_rect_set(f, rect)
        r = [po.FR_Date_nYear_get(po.FR_SearchItem_photo_time_get(s)),
             po.SV_Rect_GetWidth(rect), po.SV_Rect_GetHeight(rect),
             po.SV_Rect_left_get(po.FR_FaceInfo_org_rect_get(f)),
             outcome(po.FR_FaceInfo_org_rect_set, f, None)[0],
             outcome(po.FR_SearchItem_photo_time_set, s, None)[0],
             po.SV_Rect_right_get(po.FR_FaceInfo_org_rect_get(f))]
        po.SV_Rect_left_set(rect, -2147483648); po.SV_Rect_right_set(rect, 2147483647)
        r.append(po.SV_Rect_GetWidth(rect))
        po.delete_FR_SearchItem(s); po.delete_FR_FaceInfo(f); po.delete_SV_Rect(rect)
        print(r)
    """)
    assert got == [2020, -6, 8, 10, "ValueError", "ValueError", 4, -1]


def test_comparisons(tree):
    got = run(tree, """
        def group(score):
            g = po.new_FR_GroupInfo()
            po.FR_GuessItem_score_set(po.FR_GroupInfo_guess_get(g), score)
            return g
        def item(photo, distance):
            s = po.new_FR_SearchItem()
            put(po.FR_SearchItem_szPhoto_get(s), photo + b"\\0")
            po.FR_SearchItem_similarity_distance_set(s, distance)
            return s
        g80, g60, g60b = group(80), group(60), group(60)
        near, far, same, nan = item(b"a.jpg", 0.2), item(b"b.jpg", 0.5), item(b"a.jpg", 0.9), item(b"c.jpg", float("nan"))
        print([po.FR_GroupInfo___lt__(g80, g60), po.FR_GroupInfo___gt__(g60, g80),
               po.FR_GroupInfo___lt__(g60, g60b), po.FR_GroupInfo___gt__(g60, g60b),
               po.FR_SearchItem___eq__(near, same), po.FR_SearchItem___eq__(near, far),
               po.FR_SearchItem___lt__(near, far), po.FR_SearchItem___lt__(far, near),
               po.FR_SearchItem___gt__(far, near),
               po.FR_SearchItem___lt__(nan, near), po.FR_SearchItem___gt__(nan, near),
               outcome(po.FR_GroupInfo___lt__, g80, None)])
        for g in (g80, g60, g60b):
            po.delete_FR_GroupInfo(g)
        for s in (near, far, same, nan):
            po.delete_FR_SearchItem(s)
    """)
    assert got == [True, True, False, False, True, False, True, False, True, True, False,
                   ("ValueError", "invalid null reference in method 'FR_GroupInfo___lt__', "
                    "argument 2 of type 'FR_GroupInfo const &'")]


def test_several_forms_and_agent_bools(tree):
    got = run(tree, """
        a = po.new_OrlinAgent()
        r = [outcome(po.OrlinAgent_IsPersonExist, a), outcome(po.OrlinAgent_QueryGroups, a),
             outcome(po.OrlinAgent_SetReDetectFace, a, None), outcome(po.new_FR_Date, 1, 2, 3, 4),
             outcome(po.OrlinAgent_QueryGroups, a, 1, 2, 3),
             outcome(po.OrlinAgent_QueryGroups, a, 1), outcome(po.OrlinAgent_QueryGroups, a, 1, None),
             outcome(po.OrlinAgent_IsPersonExist, a, 7), outcome(po.OrlinAgent_IsPersonExist, a, "Ann"),
             outcome(po.OrlinAgent_IsPersonExist, a, b"Ann"),
             outcome(po.OrlinAgent_IsPersonExist, a, 2**40), outcome(po.OrlinAgent_QueryGroups, a, 1, 5),
             outcome(po.OrlinAgent_IsPersonExist, a, 1, 2, 3), outcome(po.OrlinAgent_IsPersonExist, a, 7, "Ann"),
             outcome(po.OrlinAgent_QueryGroups, a, *[1] * 39), outcome(po.new_FR_Date, *[1] * 40)]
        po.delete_OrlinAgent(a)
        print(r)
    """)
    assert got == [
        ("NotImplementedError", "Wrong number of arguments for overloaded function 'OrlinAgent_IsPersonExist'.\n"
         "  Possible C/C++ prototypes are:\n    IsPersonExist(int const)\n    IsPersonExist(WCHAR const *)\n"),
        ("NotImplementedError", "Wrong number of arguments for overloaded function 'OrlinAgent_QueryGroups'.\n"
         "  Possible C/C++ prototypes are:\n"
         "    QueryGroups(FR_RecvGroupType,WCHAR const *)\n    QueryGroups(FR_RecvGroupType)\n"),
        ("TypeError", "in method 'OrlinAgent_SetReDetectFace', argument 2 of type 'bool'"),
        ("TypeError", "new_FR_Date expected at most 3 arguments, got 4"),
        ("TypeError", "OrlinAgent_QueryGroups expected at most 3 arguments, got 4"),
        ("ok", []), ("ok", []), ("ok", 0), ("ok", 0), ("ok", 0),
        ("TypeError", "in method 'OrlinAgent_IsPersonExist', argument 2 of type 'WCHAR const *'"),
        ("TypeError", "in method 'OrlinAgent_QueryGroups', argument 3 of type 'WCHAR const *'"),
        ("TypeError", "OrlinAgent_IsPersonExist expected at most 2 arguments, got 4"),
        ("TypeError", "OrlinAgent_IsPersonExist expected at most 2 arguments, got 3"),
        ("TypeError", "OrlinAgent_QueryGroups expected at most 3 arguments, got 40"),
        ("TypeError", "new_FR_Date expected at most 3 arguments, got 40")]


def test_pack_path_pointer(tree):
    got = run(tree, """
        p, q = po.new_FR_AnalysisPack(), po.new_FR_AnalysisPack()
        view = po.FR_AnalysisPack_szFilePath_get(p)
        slot = ctypes.c_void_p.from_address(int(view))
        r = ["LPCTSTR *" in repr(view), slot.value]
        photo = ctypes.create_string_buffer(b"/photos/b.jpg")
        slot.value = ctypes.addressof(photo)
        po.FR_AnalysisPack_szFilePath_set(q, view)
        got = po.FR_AnalysisPack_szFilePath_get(q)
        r += [ctypes.string_at(ctypes.c_void_p.from_address(int(got)).value),
              outcome(po.FR_AnalysisPack_szFilePath_set, q, None)]
        again = po.FR_AnalysisPack_szFilePath_get(q)
        r.append(ctypes.c_void_p.from_address(int(again)).value == slot.value)
        po.delete_FR_AnalysisPack(p); po.delete_FR_AnalysisPack(q)
        del view, got, again, slot  # the script's copies of the pointer, freed here
        print(r)
    """)
    assert got == [True, None, b"/photos/b.jpg",
                   ("ValueError", "invalid null reference in method 'FR_AnalysisPack_szFilePath_set', "
                    "argument 2 of type 'LPCTSTR_SV'"), True]


def test_guess_copies_and_absent_records(tree):
    got = run(tree, """
        src, dst, lone = po.new_FR_GroupInfo(), po.new_FR_GroupInfo(), po.new_FR_GuessItem()
        folder = po.new_FR_GroupRecvParam()
        view = po.FR_GroupInfo_guess_get(src)
        for i in range(5):
            ctypes.memmove(int(view) + 12 * i, (ctypes.c_int * 3)(10 + i, 90 - i, 1), 12)
        po.FR_GroupInfo_guess_set(dst, view)
        copied = list((ctypes.c_int * 15).from_address(int(po.FR_GroupInfo_guess_get(dst))))
        r = [copied == [v for i in range(5) for v in (10 + i, 90 - i, 1)],
             outcome(po.FR_GroupInfo_guess_set, dst, lone),
             outcome(po.FR_GroupInfo_guess_set, dst, None),
             po.FR_GuessItem_score_get(po.FR_GroupInfo_guess_get(dst)),
             # No record as argument 1: nothing is written, nothing raised.
             outcome(po.FR_GroupInfo_guess_set, None, view),
             outcome(po.FR_AnalysisFile_path_set, None, po.FR_GroupRecvParam_szFolderName_get(folder)),
             outcome(po.FR_FaceInfo_szFilePath_set, None, None)]
        for g in (src, dst):
            po.delete_FR_GroupInfo(g)
        po.delete_FR_GuessItem(lone)
        po.delete_FR_GroupRecvParam(folder)
        print(r)
    """)
    assert got == [True, ("TypeError", "in method 'FR_GroupInfo_guess_set', argument 2 of type 'FR_GuessItem [5]'"),
                   ("ValueError", "invalid null reference in variable 'guess' of type 'FR_GuessItem [5]'"), 90,
                   ("ok", None), ("ok", None), ("ok", None)]


def test_agent_argument_conversions(tree):
    got = run(tree, """
        a = po.new_OrlinAgent()
        r = [outcome(po.OrlinAgent_SetFaceRect, a, *args) for args in
             ((True, 0, 0, 0, 0), (2147483647, 0, 0, 0, 0), (2147483648, 0, 0, 0, 0), (2.0, 0, 0, 0, 0))]
        r += [outcome(po.OrlinAgent_AddPerson, a), outcome(po.OrlinAgent_AbortAnalyze, None)]
        po.delete_OrlinAgent(a)
        print(r)
    """)
    assert got == [("ok", 0), ("ok", 0),
                   ("OverflowError", "in method 'OrlinAgent_SetFaceRect', argument 2 of type 'int'"),
                   ("TypeError", "in method 'OrlinAgent_SetFaceRect', argument 2 of type 'int'"),
                   ("TypeError", "OrlinAgent_AddPerson expected 2 arguments, got 1"),
                   ("TypeError", "in method 'OrlinAgent_AbortAnalyze', argument 1 of type 'OrlinAgent *'")]
