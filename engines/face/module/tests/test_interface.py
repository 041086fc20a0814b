"""What scripts see of the module as a whole: its functions in order, its
integer constants in order, the read-only identifiers of "cvar", the pointer
types of the shared registry and the agent's member accessors."""

import os

from test_records import HELPERS  # outcome(f, *args): ("ok", result) or (exception name, text)

CONSTANTS = [
    ("_FOR_TESTBED", 1), ("SV_PXFMT_RGB24", 0), ("SV_PXFMT_RGB32", 1), ("AL_MODE_DEFAULT", 0),
    ("AL_MODE_EXTREME", 1), ("DISPLAY_MODE_NORMAL", 0), ("DISPLAY_MODE_SPLIT_LEFT", 1),
    ("DISPLAY_MODE_SPLIT_RIGHT", 2), ("EXPORT_OK", 0), ("EXPORT_NO_SPACE", 1), ("EXPORT_FAIL", 2),
    ("cvar", None),
    ("FR_UnTag", 0), ("FR_TagAsPerson", 1), ("FR_TagAsOthers", 2), ("FR_TagAsNotAFace", 3),
    ("FR_Conf_High", 0), ("FR_Conf_Medium", 1), ("FR_Conf_Low", 2),
    ("FR_Group_Normal", 0), ("FR_UnGroup", 1), ("FR_UnImportant", 2),
    ("FR_Search_Label", 0), ("FR_Search_Similar", 1), ("FR_Search_Cross_Similar", 2),
    ("FR_GroupAll", 0), ("FR_Grouped", 1), ("FR_UnGrouped", 2), ("FR_OthersGroup", 3), ("FR_NotAFaceGroup", 4),
    ("FR_BatchGroup", 5), ("FR_FindPerson", 6), ("FR_FolderBase", 7), ("FR_CurrentAnalysis", 8),
    ("FR_CMD_ANALYZE_FINISH", 32882), ("FR_CMD_ANALYZE_ABORT", 32883), ("FR_CMD_ANALYZE_TERMINATE_DISK_FULL", 32884),
    ("FR_CMD_ANALYZE_TERMINATE_NO_ENOUGH_MEMORY", 32885), ("FR_CMD_ANALYZE_TERMINATE_DATABASE_ERROR", 32886),
    ("FR_CMD_FINDPERSON_FINISH", 32887),
]

CLSID = "bb ad db 7c 00 00 00 00 e6 a1 40 47 ac 90 38 cc cc d4 bc 23 00 00 00 00"
IID = "0c 21 6a a9 00 00 00 00 e3 59 6b 4e b6 ea 62 c5 72 6f a5 5a 00 00 00 00"


def test_constants_in_order(tree):
    out, _ = tree(selvan=None)("""
        print([(k, v if type(v) is int else None) for k, v in vars(po).items()
               if type(v) is int or k == "cvar"])
    """)
    assert eval(out) == CONSTANTS


def test_identifiers_read_only(tree):
    out, _ = tree(selvan=None)("""
        def view(p):
            return bytes((ctypes.c_ubyte * 24).from_address(int(p))).hex(" ")
        print(view(po.cvar.CLSID_FaceRecog))
        print(view(po.cvar.IID_IFaceRecog))
        for name in ("CLSID_FaceRecog", "IID_IFaceRecog"):
            try:
                setattr(po.cvar, name, po.cvar.IID_IFaceRecog)
            except AttributeError as e:
                print(e)
        print(view(po.cvar.CLSID_FaceRecog))
        print("GUID *" in repr(po.cvar.CLSID_FaceRecog))
    """)
    assert out.splitlines() == [CLSID, IID, "Variable CLSID_FaceRecog is read-only.",
                                "Variable IID_IFaceRecog is read-only.", CLSID, "True"]


HERE = os.path.dirname(os.path.abspath(__file__))


def test_function_names_in_order(tree):
    """The module's functions, in registration order: the agent's, its member
    accessors and hooks, then the records'."""
    out, _ = tree(selvan=None)("""
        print("\\n".join(k for k, v in vars(po).items() if type(v).__name__ == "builtin_function_or_method"))
    """)
    with open(os.path.join(HERE, "orlin_functions.txt")) as f:
        expected = f.read().split()
    assert out.split() == expected


# The pointer types of the registry: key and the spellings of its display
# text. The map's key is the generator's own mangling of its type.
POINTER_TYPES = {
    "_p_OrlinAgent": {"OrlinAgent *"}, "_p_SV_Rect": {"SV_Rect *"},
    **{f"_p_{r}": {f"{r} *"} for r in (
        "FR_AnalysisPack", "FR_AnalysisFile", "FR_Status", "FR_Date", "FR_FaceInfo", "FR_PersonData", "FR_GuessItem",
        "FR_GroupInfo", "FR_SearchOption", "FR_SearchItem", "FR_GroupRecvParam", "FR_EmbedDataAccessMode")},
    "_p_CQELImageBuffer": {"CQELImageBuffer *"}, "_p_CRITICAL_SECTION": {"CRITICAL_SECTION *"},
    "_p_SV_ImageData": {"SV_ImageData *"}, "_p_GUID": {"GUID *"}, "_p_LPCTSTR": {"LPCTSTR *", "LPCTSTR_SV *"},
    "_p_PyCallback": {"PyCallback *"}, "_p__TCHAR": {"_TCHAR *", "_TCHAR_SV *"},
    "_p_std__mapT_std__wstring_unsigned_char_p_t": {"std::map<std::wstring,unsigned char * > *",
                                                     "std::map<std::wstring,BYTE * > *"},
    "_p_wchar_t": {"wchar_t *", "WCHAR *"}, "_p_int": {"int *"}, "_p_char": {"char *", "TCHAR *"},
    "_p_double": {"double *", "DOUBLE *"}, "_p_float": {"float *", "FLOAT *"}, "_p_long": {"long *", "LRESULT *"},
    "_p_long_long": {"long long *", "int64 *"}, "_p_unsigned_char": {"unsigned char *", "uint8 *"},
    "_p_unsigned_int": {"unsigned int *", "WPARAM *"}, "_p_unsigned_long": {"unsigned long *", "ULONG_PTR *"},
    "_p_unsigned_long_long": {"unsigned long long *", "uint64 *"},
    "_p_unsigned_short": {"unsigned short *", "WORD *"},
}

# The shared registry through its capsule (tests/harness/swig_registry.py).
REGISTRY = '''
sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from swig_registry import module_tables
'''


def test_pointer_types(tree):
    out, _ = tree(selvan=None, extra_modules=("_PyCodecBridge.so", "PyCodecBridge.py"))(REGISTRY, """
        import _PyCodecBridge
        print([t for t in module_tables() if "_p_OrlinAgent" in t])
    """)
    (types,) = eval(out.strip().splitlines()[-1])
    assert sorted(types) == sorted(POINTER_TYPES)
    for key, spellings in POINTER_TYPES.items():
        assert spellings <= set(types[key].split("|")), key
    # The leak line of a copy without a class names the last spelling.
    assert types["_p_std__mapT_std__wstring_unsigned_char_p_t"].split("|")[-1] == "std::map<std::wstring,BYTE * > *"


def test_buffers_of_other_modules(tree):
    """An image buffer made by another module is the agent's buffer type; a
    record in its place is refused."""
    out, err = tree(extra_modules=("_PyCodecBridge.so", "PyCodecBridge.py"))("""
        import _PyCodecBridge as cb
        a = po.new_OrlinAgent()
        buf = cb.new_CQELImageBuffer()
        cb.CQELImageBuffer_Allocate(buf, 4, 2, 4)
        rect = po.new_SV_Rect()
        print(po.OrlinAgent_FillSelvanBuffer(a, buf, 4, 2, 12, 1, "/p/a.jpg"))
        try:
            po.OrlinAgent_FillSelvanBuffer(a, rect, 4, 2, 12, 1, "/p/a.jpg")
        except TypeError as e:
            print(e)
        po.delete_SV_Rect(rect)
        po.delete_OrlinAgent(a)
        cb.delete_CQELImageBuffer(buf)
    """)
    assert out.splitlines() == ["0", "in method 'OrlinAgent_FillSelvanBuffer', argument 2 of type 'CQELImageBuffer *'"]
    assert "[FillSelvanBuffer][Failed!] Can not find" in err




def test_member_accessors(tree):
    got = eval(tree(selvan=None)(HELPERS, """
        a = po.new_OrlinAgent()
        holders = ("m_pProgressCallback", "m_pGetImgBufCallback", "m_pGetImgSizeCallback", "m_pGetFaceInfoCallback")
        get = lambda m, *x: getattr(po, f"OrlinAgent_{m}_get")(*(x or (a,)))
        put = lambda m, *x: getattr(po, f"OrlinAgent_{m}_set")(*x)
        before = [int(get(m)) for m in holders]
        r = [len(set(before)) == 4 and 0 not in before, "PyCallback *" in repr(get(holders[0]))]
        # Holder sets check their arguments and keep the agent's holders.
        rect = po.new_SV_Rect()
        r += [outcome(put, m, a, v) for m, v in ((holders[0], get(holders[1])), (holders[1], None), (holders[2], rect))]
        po.delete_SV_Rect(rect)
        r.append([int(get(m)) for m in holders] == before)
        r += [outcome(put, "m_debugCallbackCount", a, 2**40), get("m_debugCallbackCount"),
              outcome(put, "m_debugCallbackCount", a, 1.5), outcome(put, "m_debugCallbackCount", a, 2**63),
              outcome(put, "m_debugCallbackCount", a, -2**63 - 1), outcome(put, "m_debugTotalBlockingTime", a, 2),
              get("m_debugTotalBlockingTime"), outcome(put, "m_debugTotalBlockingTime", None, 9.0),
              get("m_debugTotalBlockingTime"), outcome(get, "m_debugCallbackCount", None)]
        # The lock: a new lock of the script's own; a set changes nothing.
        lock = get("m_csBufferHandle")
        r += ["CRITICAL_SECTION *" in repr(lock), lock.own(),
              outcome(put, "m_csBufferHandle", a, lock), outcome(put, "m_csBufferHandle", a, None),
              outcome(put, "m_csBufferHandle", None, lock), outcome(put, "m_pMapSelvanBuffer", a, None),
              outcome(put, "m_pMapSelvanBuffer", a, lock)]
        del lock
        po.delete_OrlinAgent(a)
        print(r)
    """)[0].strip().splitlines()[-1])
    assert got == [True, True, ("ok", None), ("ok", None),
                   ("TypeError", "in method 'OrlinAgent_m_pGetImgSizeCallback_set', argument 2 of type 'PyCallback *'"),
                   True, ("ok", None), 2**40,
                   ("TypeError", "in method 'OrlinAgent_m_debugCallbackCount_set', argument 2 of type 'long'"),
                   # Beyond 64 bits: a type error too, not an overflow.
                   ("TypeError", "in method 'OrlinAgent_m_debugCallbackCount_set', argument 2 of type 'long'"),
                   ("TypeError", "in method 'OrlinAgent_m_debugCallbackCount_set', argument 2 of type 'long'"),
                   ("ok", None), 2.0, ("ok", None), 2.0,
                   ("TypeError", "in method 'OrlinAgent_m_debugCallbackCount_get', argument 1 of type 'OrlinAgent *'"),
                   True, True, ("ok", None),
                   ("ValueError", "invalid null reference in method 'OrlinAgent_m_csBufferHandle_set', "
                    "argument 2 of type 'CRITICAL_SECTION'"),
                   ("ok", None),
                   ("ValueError", "invalid null reference in method 'OrlinAgent_m_pMapSelvanBuffer_set', "
                    "argument 2 of type 'std::map<std::wstring,BYTE * >'"),
                   ("TypeError", "in method 'OrlinAgent_m_pMapSelvanBuffer_set', "
                    "argument 2 of type 'std::map<std::wstring,BYTE * >'")]


def test_buffer_map_copies(tree):
    """The map's copies: a set keeps the waiting requests the given map holds
    and drops the others; a copy dropped is reported and left (the leak
    checker, in a sanitizer build, is told to overlook the copies)."""
    out, err = tree(extra_modules=("_PyCodecBridge.so", "PyCodecBridge.py"))("""
        from ctypes import c_char_p, c_ubyte, c_uint32, c_void_p
        # The leak checker overlooks what a thread allocates between these
        # (the callable runs on the stand-in's threads).
        runtime = ctypes.CDLL(None)
        overlook = getattr(runtime, "__lsan_disable", lambda: None)
        check = getattr(runtime, "__lsan_enable", lambda: None)
        overlook()
        import _PyCodecBridge as cb
        lib = fake()
        lib.FakeSelvan_RequestImage.argtypes = [c_char_p, c_void_p, c_uint32, c_uint32, c_uint32]
        a = po.new_OrlinAgent()
        assert po.OrlinAgent_Init(a, "/tmp/db") == 1
        buf = cb.new_CQELImageBuffer()
        cb.CQELImageBuffer_Allocate(buf, 4, 2, 4)
        none_waiting = po.OrlinAgent_m_pMapSelvanBuffer_get(a)
        fills = []
        def give(path, w, h, stride):
            # The first request is kept by a copy taken while it waits, the
            # second dropped by the copy taken before.
            overlook()
            waiting = po.OrlinAgent_m_pMapSelvanBuffer_get(a)
            po.OrlinAgent_m_pMapSelvanBuffer_set(a, none_waiting if fills else waiting)
            fills.append(po.OrlinAgent_FillSelvanBuffer(a, buf, 4, 2, stride, 1, path))
            del waiting
            check()
            return True
        po.OrlinAgent_SetGetImgBufCallback(a, give)
        pixels = (c_ubyte * 24)()
        lib.FakeSelvan_RequestImage(b"/p/a.jpg", pixels, 4, 2, 12)
        lib.FakeSelvan_RequestImage(b"/p/b.jpg", pixels, 4, 2, 12)
        print(fills, "std::map<std::wstring,BYTE * > *" in repr(none_waiting), none_waiting.own())
        po.delete_OrlinAgent(a)
        cb.delete_CQELImageBuffer(buf)
        del none_waiting
        print("dropped")
        check()
    """)
    # One line for each copy dropped (two in the callable and the first).
    lines = out.splitlines()
    leak = "swig/python detected a memory leak of type 'std::map<std::wstring,BYTE * > *', no destructor found."
    assert sorted(lines) == sorted(["[1, 0] True True", "dropped", leak, leak, leak])
    assert "[FillSelvanBuffer][Failed!] Can not find" in err


def test_wide_text_forms(tree):
    """Texts reach the engine from str and from UTF-8 bytes, one character per
    code point; an embedded NUL and bytes that are no UTF-8 are refused."""
    out, _ = tree()(HELPERS, """
        a = po.new_OrlinAgent()
        po.OrlinAgent_Init(a, "/tmp/db")
        fake().FakeSelvan_Reset()
        r = [outcome(po.OrlinAgent_AddPerson, a, name) for name in
             ("Ann", b"B\\xc3\\xa9a", "\\U0001F600", "An\\0n", b"\\xff", 3)]
        r.append(outcome(po.OrlinAgent_QueryPhotoID, a, 3))
        print(r)
        print(calls())
        po.delete_OrlinAgent(a)
    """)
    lines = out.strip().splitlines()
    refused = ("TypeError", "in method 'OrlinAgent_AddPerson', argument 2 of type 'WCHAR const *'")
    assert eval(lines[0]) == [("ok", 0)] * 3 + [refused] * 3 + [
        ("TypeError", "in method 'OrlinAgent_QueryPhotoID', argument 2 of type 'WCHAR *'")]
    assert [c for c in eval(lines[1]) if c.startswith("AddPerson")] == ["AddPerson Ann", "AddPerson Béa",
                                                                        "AddPerson \U0001F600"]
