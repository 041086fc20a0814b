"""The template module's interpolators from scripts: the cache records they
share, the clock of a recording manager from the test kit, the manager rules
and the conversion messages. A manager handed in stays for the process, so
every script that hands one in runs in a fresh interpreter."""

import ast
import importlib
import os
import resource
import struct

import pytest

from test_conversions import outcome

F = "in method '{}', argument {} of type '{}'"
ALPHA_OF_3 = struct.unpack("f", struct.pack("f", 3 * struct.unpack("f", struct.pack("f", 1 / 255))[0]))[0]


@pytest.fixture(scope="module")
def m(app_dir):
    return importlib.import_module("_PyJexTemplate")


@pytest.fixture(scope="module")
def kit(m):
    return importlib.import_module("_PyTitleTestKit")


def test_conversion_messages(m, kit):
    e = kit.KitRecordingEngine(m.__file__)
    j = m.new_JexInterpolator(e, m.JexInterpolator_LEFT, 1.0, m.TITLE_OBJECT_FACE, 0, 0, 0)
    b = m.new_InterpolatorBase()
    c = m.new_CacheArrary()
    t = m.new_TitleCache()
    cases = [
        (m.IInterpolatorManager_Active, (kit.KitInterpolatorManager(), -1), "IInterpolatorManager_Active", 2, "DWORD"),
        (m.InterpolatorBase_SetAbsStartTime, (b, "1"), "InterpolatorBase_SetAbsStartTime", 2, "double"),
        (m.CacheArrary_count_set, (c, -1), "CacheArrary_count_set", 2, "uint"),
        (m.TitleCache_dwTime_set, (t, -1), "TitleCache_dwTime_set", 2, "DWORD"),
        (m.IInterpolator_SetManager, (b, b), "IInterpolator_SetManager", 2, "IInterpolatorManager *"),
        (m.JexInterpolator_SetProgress, (j, "x"), "JexInterpolator_SetProgress", 2, "float"),
        (m.new_JexInterpolator, (e, 0, "x", 0, 0, 0, 0), "new_JexInterpolator", 3, "float"),
        (m.new_JexInterpolator, (e, 0, 1.0, 0, 0, 0, 1.5), "new_JexInterpolator", 7, "int"),
        (m.new_JexInterpolator, (b, 0, 1.0, 0, 0, 0, 0), "new_JexInterpolator", 1, "IJex_Title2 *"),
    ]
    for f, args, name, n, type_ in cases:
        kind, text = outcome(f, *args)
        assert (kind, text) in {("TypeError", F.format(name, n, type_)), ("OverflowError", F.format(name, n, type_))}
    assert outcome(m.new_JexInterpolator, e, 0, 1.0, 0, 0, 0)[0] == "TypeError"
    assert outcome(m.new_JexInterpolator, e, 0, 1.0, 0, 0, 0, 0, 0)[0] == "TypeError"
    assert m.TitleCache_cRef_get(t) == 0 and m.TitleCache_dwTime_get(t) == 0 and m.CacheArrary_count_get(c) == 0
    m.CacheArrary_count_set(c, 4294967295)
    assert m.CacheArrary_count_get(c) == 4294967295
    for f, o in [(m.delete_JexInterpolator, j), (m.delete_InterpolatorBase, b), (m.delete_CacheArrary, c),
                 (m.delete_TitleCache, t)]:
        f(o)


ENTRY_BYTES = 24  # one empty pool level of a string or character


@pytest.mark.skipif(os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") >= 2**31 * ENTRY_BYTES,
                    reason="this machine holds the pool")
@pytest.mark.parametrize("string, char", [(2**31 - 1, 0), (0, 2**31 - 1), (2**31 - 1, 2**31 - 1)])
def test_pools_past_the_machine_memory_are_refused_before_they_grow(m, kit, string, char):
    e = kit.KitRecordingEngine(m.__file__)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    assert outcome(m.new_JexInterpolator, e, 0, 1.0, m.TITLE_OBJECT_FACE, string, char, 0) == (
        "MemoryError", "out of memory")
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - peak < 256 * 1024  # kilobytes
    # The engine's entry is as it was: the next interpolator on it is its first.
    j = m.new_JexInterpolator(e, 0, 1.0, m.TITLE_OBJECT_FACE, 0, 0, 0)
    assert m.TitleCache_cRef_get(m.JexInterpolator_m_pTitleCache_get(j)) == 1
    m.delete_JexInterpolator(j)


def test_the_object_type_is_a_slot_index_like_the_string_and_character(m, kit):
    # Types past face, border and shadow get records of their own slots; a
    # negative one names no slot.
    e = kit.KitRecordingEngine(m.__file__)
    made = [m.new_JexInterpolator(e, 0, 1.0, t, 0, 0, 0) for t in (3, 5, -1)]
    records = [m.JexInterpolator_m_pTitleCache_get(j) for j in made]
    assert records[2] is None
    assert None not in records[:2] and int(records[0]) != int(records[1])
    for j in made:
        m.delete_JexInterpolator(j)


def test_records_shared_by_key(m, kit):
    e = kit.KitRecordingEngine(m.__file__)
    five = [m.new_JexInterpolator(e, k, 2.0, m.TITLE_OBJECT_SHADOW, 1, 2, k) for k in range(5)]
    records = {int(m.JexInterpolator_m_pTitleCache_get(j)) for j in five}
    assert len(records) == 1
    rec = m.JexInterpolator_m_pTitleCache_get(five[0])
    assert m.TitleCache_cRef_get(rec) == 5
    border = m.new_JexInterpolator(e, 0, 2.0, m.TITLE_OBJECT_BORDER, 1, 2, 0)
    assert int(m.JexInterpolator_m_pTitleCache_get(border)) not in records
    for j in five[1:]:
        m.delete_JexInterpolator(j)
    assert m.TitleCache_cRef_get(rec) == 1
    for j in (five[0], border):
        m.delete_JexInterpolator(j)
    assert kit.KitTakeLog(e) == []


def test_fields_and_ownership(m, kit):
    e = kit.KitRecordingEngine(m.__file__)
    j = m.new_JexInterpolator(e, m.JexInterpolator_ALPHA, 2.0, m.TITLE_OBJECT_BORDER, 3, 4, 5)
    got = [getattr(m, "JexInterpolator_" + f + "_get")(j)
           for f in ["m_progress", "m_stringIdx", "m_charIdx", "m_charInstance", "m_charType", "m_justResumed",
                     "m_type"]]
    assert got == [0.0, 3, 4, 5, 1, False, 4]
    m.JexInterpolator_m_charInstance_set(j, 9)
    assert m.JexInterpolator_m_charInstance_get(j) == 9 and m.JexInterpolator_m_charIdx_get(j) == 4
    # A record handed to the field is no longer the script's to free.
    own, mine = m.JexInterpolator_m_pTitleCache_get(j), m.new_TitleCache()
    m.JexInterpolator_m_pTitleCache_set(j, mine)
    assert not mine.own()
    m.JexInterpolator_m_pTitleCache_set(j, own)
    mine.acquire()
    m.delete_TitleCache(mine)
    # The interface address, for native code; no destructor.
    capsule = m.InterpolatorBase_GetInterface(j)
    assert type(capsule).__name__ == "PyCapsule" and kit.KitCapsuleAddress(capsule) == int(j)
    # Each delete gives one reference back; the last one destroys.
    assert m.IInterpolator_AddRef(j) == 2 and m.IInterpolator_AddRef(j) == 3
    m.delete_JexInterpolator(j)
    m.delete_IInterpolator(j)
    assert m.IInterpolator_AddRef(j) == 2
    m.delete_InterpolatorBase(j)
    m.delete_IInterpolator(j)
    assert outcome(m.IInterpolator_AddRef, j)[0] == "TypeError"
    # The pool is a view into its record; None writes nothing.
    c = m.new_CacheArrary()
    pool = m.CacheArrary_pool_get(c)
    assert not pool.own() and "std::vector<std::vector<std::vector<TitleCache * > > > *" in repr(pool)
    assert outcome(m.CacheArrary_pool_set, c, None) == (
        "TypeError", F.format("CacheArrary_pool_set", 2, "std::vector< std::vector< std::vector< TitleCache * > > > *"))
    other = m.new_CacheArrary()
    m.CacheArrary_pool_set(c, m.CacheArrary_pool_get(other))
    m.delete_CacheArrary(other)
    m.delete_CacheArrary(c)


def test_clock_of_the_kit_manager(run):
    out = ast.literal_eval(run("""
        import _PyJexTemplate as m, _PyTitleTestKit as kit
        mgr, other = kit.KitInterpolatorManager(), kit.KitInterpolatorManager()
        m.SetGlobalInterpolatorManager(mgr)
        m.SetGlobalInterpolatorManager(other)
        e = kit.KitRecordingEngine(m.__file__)
        five = [m.new_JexInterpolator(e, k, 2.0, m.TITLE_OBJECT_FACE, 0, 1, k) for k in range(5)]
        out = {}
        b = m.new_InterpolatorBase()
        out["kept"] = [int(m.IInterpolator_GetManager(b)) == int(mgr),
                       int(m.IInterpolator_SetManager(b, None)) == int(mgr),
                       int(m.IInterpolator_SetManager(b, mgr)) == int(mgr)]
        for j in five:
            m.IInterpolator_Ready(j)
        out["ready"] = kit.KitManagerLog(mgr)
        out["first"] = kit.KitManagerTick(mgr, 1000, True)
        out["progress"] = m.JexInterpolator_m_progress_get(five[0])
        out["values"] = [m.IInterpolator_GetValue(j) for j in five]
        out["queries"] = [l.split(" (")[0] for l in kit.KitTakeLog(e)]
        out["locks"] = kit.KitManagerLog(mgr)
        out["again"] = kit.KitManagerTick(mgr, 1000, True)
        out["done"] = kit.KitManagerTick(mgr, 3000, True) + [m.InterpolatorBase_IsConst(five[0])]
        m.JexInterpolator_SetProgress(five[0], 0.5)
        out["set"] = kit.KitManagerLog(mgr)
        kit.KitManagerTick(mgr, 5000, True)
        out["half"] = [m.JexInterpolator_m_progress_get(five[0]), m.InterpolatorBase_IsConst(five[0])]
        kit.KitManagerTick(mgr, 5500, True)
        out["three quarters"] = m.JexInterpolator_m_progress_get(five[0])
        kit.KitManagerTick(mgr, 6000, True)
        out["end"] = [m.JexInterpolator_m_progress_get(five[0]), m.InterpolatorBase_IsConst(five[0])]
        m.JexInterpolator_Resume(five[1])
        out["resume"] = kit.KitManagerLog(mgr)
        out["frozen"] = kit.KitManagerTick(mgr, 7000, False) + kit.KitManagerTick(mgr, 7100, True)
        m.JexInterpolator_Freeze(five[1])
        out["freeze"] = kit.KitManagerLog(mgr)
        late = m.new_JexInterpolator(e, 0, 1.0, m.TITLE_OBJECT_FACE, 0, 1, 0)
        m.InterpolatorBase_SetAbsStartTime(late, 20.0)
        m.IInterpolator_Reset(late)
        out["waiting"] = kit.KitManagerTick(mgr, 19000, True)[-1]
        out["started"] = [kit.KitManagerTick(mgr, 20250, True)[-1], m.JexInterpolator_m_progress_get(late)]
        out["reset"] = kit.KitManagerLog(mgr)
        m.IInterpolatorManager_Active(mgr, 7)
        m.IInterpolatorManager_AddRenderEvent(mgr, None)
        m.IInterpolatorManager_RemoveRenderEvent(mgr, b)
        m.IInterpolatorManager_UnlockRenderEvent(mgr)
        out["slots"] = kit.KitManagerLog(mgr)
        out["listed"] = [m.IInterpolatorManager_RemoveFromActiveList(mgr, late),
                         m.IInterpolatorManager_RemoveFromActiveList(mgr, late)]
        for j in five + [late]:
            kit.KitManagerForget(mgr, j)
            m.delete_JexInterpolator(j)
        m.delete_InterpolatorBase(b)
        print(repr(out))
    """))
    assert out["kept"] == [True, True, True]
    assert out["ready"] == ["AddToActiveList free"] * 5
    assert out["first"] == [True] * 5
    assert out["progress"] == struct.unpack("f", struct.pack("f", 15 / 2000))[0]
    # The kit's engine answers x 1, y 2, then 3, 4, 255 as opacity, width and height.
    assert out["values"] == [1.0, 2.0, 5.0, 257.0, ALPHA_OF_3]
    assert out["queries"] == ["GetCharBuffer 0.00749999983 0 1 0 0"]
    assert out["locks"] == ["Lock 1", "Unlock 1"] * 5
    assert out["again"] == [False] * 5
    assert out["done"] == [True] * 5 + [True]
    assert out["set"] == ["Lock 1", "AddToActiveList held", "Unlock 1"]
    assert out["half"] == [0.5, False]
    assert out["three quarters"] == 0.75
    assert out["end"] == [1.0, True]
    assert out["resume"] == ["Lock 1", "AddToActiveList held", "Unlock 1"]
    assert out["frozen"] == [True] * 10
    assert out["freeze"] == ["Lock 1", "Unlock 1"]
    assert out["waiting"] is False
    assert out["started"] == [True, 0.25]
    assert out["reset"] == ["AddToActiveList free"]
    assert out["slots"] == ["Active 7", "AddRenderEvent null", "RemoveRenderEvent handle", "UnlockRenderEvent"]
    assert out["listed"] == [True, False]


def test_without_a_manager(run):
    out = ast.literal_eval(run("""
        import _PyJexTemplate as m, _PyTitleTestKit as kit
        e = kit.KitRecordingEngine(m.__file__)
        j = m.new_JexInterpolator(e, 0, 0.0, m.TITLE_OBJECT_FACE, 0, 0, 0)
        out = {"none": [m.IInterpolator_GetManager(j), m.IInterpolator_SetManager(j, None)]}
        m.IInterpolator_Ready(j)
        m.IInterpolator_Reset(j)
        m.JexInterpolator_Freeze(j)
        out["frozen"] = m.InterpolatorBase_IsConst(j)
        m.JexInterpolator_SetProgress(j, 0.25)
        out["set"] = [m.JexInterpolator_m_progress_get(j), m.JexInterpolator_m_justResumed_get(j),
                      m.InterpolatorBase_IsConst(j), m.IInterpolator_GetValue(j)]
        m.JexInterpolator_Resume(j)
        # The first manager given through SetManager becomes the module's.
        mgr = kit.KitInterpolatorManager()
        out["moved"] = [m.IInterpolator_SetManager(j, mgr), int(m.IInterpolator_GetManager(j)) == int(mgr),
                        kit.KitManagerLog(mgr)]
        m.delete_JexInterpolator(j)
        print(repr(out))
    """))
    assert out == {"none": [None, None], "frozen": True, "set": [0.25, True, False, 0.0],
                   "moved": [None, True, []]}
