"""Pointers read from an object once the object is destroyed (its delete_,
or the collection of its script object): every function given one refuses
it as a deleted object, through either title module. An interpolator keeps
the engine it follows alive."""

import ast
import copy
import gc
import importlib
import sys

import pytest

from test_conversions import outcome

REFUSED = "in method '{}', argument 1 of type '{}'"


@pytest.fixture(scope="module")
def mods(app_dir):
    return {name: importlib.import_module(name) for name in ("_PyJexTemplate", "_PyJexTitleText",
                                                                "PyJexTemplate", "PyJexTitleText")}


def not_refused(m, prefix, handle, type_):
    """The functions prefix_* of m that do not refuse `handle` as their
    object: (name, what happened). Each is tried with 0, 1, 2 ... further
    arguments until one count is taken."""
    names = [n for n in dir(m) if n.startswith(prefix + "_") and not n.endswith(("swigregister", "swiginit"))]
    assert names
    wrong = []
    for name in sorted(names):
        for extra in range(16):
            kind, text = outcome(getattr(m, name), handle, *([None] * extra))
            counted = kind == "NotImplementedError" or (kind == "TypeError" and (
                "arguments" in text or "argument (" in text))
            if not counted:
                if (kind, text) != ("TypeError", REFUSED.format(name, type_)):
                    wrong.append((name, kind, text))
                break
        else:
            wrong.append((name, "no count taken", ""))
    return wrong


# (module, owner's constructor, its delete, the reader, the pointer's class)
OWNERS = [
    ("_PyJexTemplate", "Qel_JexTemplate", "Qel_JexTemplate_GetHost", "IJex_Title2"),
    ("_PyJexTitleText", "JexTitleText", "JexTitleText_GetHost", "IJex_Title2"),
    ("_PyJexTemplate", "FontDialog", "FontDialog_GetFontDialog", "ICFontDialog"),
]


@pytest.mark.parametrize("module, owner, reader, cls", OWNERS, ids=[o[1] for o in OWNERS])
@pytest.mark.parametrize("end", ["delete", "collect"])
def test_pointers_of_a_destroyed_owner_are_refused(mods, module, owner, reader, cls, end):
    m = mods[module]
    if end == "delete":
        obj = getattr(m, "new_" + owner)()
    else:
        obj = getattr(mods[module.lstrip("_")], owner)()
    handle = getattr(m, reader)(obj)
    assert getattr(m, reader)(obj) is handle  # the same pointer object again
    if cls == "IJex_Title2":
        assert m.IJex_Title2_GetStringCount(handle) == 0
    else:
        assert m.ICFontDialog_SetFontSizeLimit(handle, 1, 10) in (0, 1)
    if end == "delete":
        getattr(m, "delete_" + owner)(obj)
    else:
        del obj
        gc.collect()
    type_ = cls + " *"
    # Through the module that made it and, for the engine, the other one.
    for other in {module, "_PyJexTemplate"} if cls == "ICFontDialog" else ("_PyJexTemplate", "_PyJexTitleText"):
        assert not_refused(mods[other], cls, handle, type_) == []


def test_a_destroyed_dialog_is_no_dialog_to_the_template(mods):
    m = mods["_PyJexTemplate"]
    holder, t = m.new_FontDialog(), m.new_Qel_JexTemplate()
    dialog = m.FontDialog_GetFontDialog(holder)
    m.delete_FontDialog(holder)
    assert m.Qel_JexTemplate_LoadFontsFromDialog(t, dialog, 0, 0, 0) == 0
    assert m.Qel_JexTemplate_SaveFontsToDialog(t, dialog, 0, 0) == 0
    m.delete_Qel_JexTemplate(t)


def test_views_and_records_of_a_destroyed_owner_are_refused(mods, app_dir):
    m = mods["_PyJexTemplate"]
    kit = importlib.import_module("_PyTitleTestKit")
    entry, other = m.new_CacheArrary(), m.new_CacheArrary()
    pool = m.CacheArrary_pool_get(entry)
    m.delete_CacheArrary(entry)
    assert outcome(m.CacheArrary_pool_set, other, pool)[0] == "TypeError"
    m.delete_CacheArrary(other)
    j = m.new_JexInterpolator(kit.KitRecordingEngine(m.__file__), 0, 1.0, m.TITLE_OBJECT_FACE, 0, 0, 0)
    record = m.JexInterpolator_m_pTitleCache_get(j)
    assert m.TitleCache_cRef_get(record) == 1
    m.delete_JexInterpolator(j)  # the last one on its key: the record goes with it
    assert outcome(m.TitleCache_cRef_get, record) == ("TypeError", REFUSED.format("TitleCache_cRef_get",
                                                                                    "TitleCache *"))


def test_an_interpolator_keeps_its_engine(run):
    out = ast.literal_eval(run("""
        import _PyJexTemplate as m, _PyJexTitleText as tt, _PyTitleTestKit as kit
        mgr = kit.KitInterpolatorManager()
        m.SetGlobalInterpolatorManager(mgr)
        out = {}
        for module, make, add, host, delete in [
                (m, m.new_Qel_JexTemplate, m.Qel_JexTemplate_AddNewString, m.Qel_JexTemplate_GetHost,
                 m.delete_Qel_JexTemplate),
                (tt, tt.new_JexTitleText, tt.JexTitleText_AddNewString, tt.JexTitleText_GetHost,
                 tt.delete_JexTitleText)]:
            obj = make()
            add(obj, "Ab")
            j = m.new_JexInterpolator(host(obj), m.JexInterpolator_RIGHT, 1.0, m.TITLE_OBJECT_FACE, 0, 1, 0)
            delete(obj)
            m.IInterpolator_Ready(j)
            ticks = kit.KitManagerTick(mgr, 1000, True)
            engine = m.JexInterpolator_m_pJexTitle_get(j)
            out[module.__name__] = [ticks, m.IInterpolator_GetValue(j) > 0, m.IJex_Title2_GetStringCount(engine),
                                    m.IJex_Title2_GetCharacterCount(engine, 0)]
            kit.KitManagerForget(mgr, j)
            m.delete_JexInterpolator(j)
            out[module.__name__].append(outcome(m.IJex_Title2_GetStringCount, engine)[0])
        print(repr(out))
    """))
    for module in ("_PyJexTemplate", "_PyJexTitleText"):
        assert out[module] == [[True], True, 1, 2, "TypeError"]


def _released_once(m, j):
    return [m.IInterpolator_Release(j)]


def _released_twice(m, j):
    return [m.IInterpolator_AddRef(j), m.IInterpolator_Release(j), m.IInterpolator_GetValue(j),
            m.IInterpolator_Release(j)]


def _deleted_then_released(m, j):
    return [m.IInterpolator_AddRef(j), m.delete_JexInterpolator(j), m.IInterpolator_GetValue(j),
            m.IInterpolator_Release(j)]


# How a script gives the last reference back through Release, and the
# answers on the way: each Release answers the count left.
RELEASES = [
    ("release", _released_once, [0]),
    ("added, released twice", _released_twice, [2, 1, 0.0, 0]),
    ("added, deleted, released", _deleted_then_released, [2, None, 0.0, 0]),
]


@pytest.mark.parametrize("ends, answers", [r[1:] for r in RELEASES], ids=[r[0] for r in RELEASES])
def test_an_interpolator_its_script_released_is_refused(mods, app_dir, monkeypatch, ends, answers):
    m, proxies = mods["_PyJexTemplate"], mods["PyJexTemplate"]
    kit = importlib.import_module("_PyTitleTestKit")
    j = proxies.JexInterpolator(kit.KitRecordingEngine(m.__file__), 0, 1.0, m.TITLE_OBJECT_FACE, 0, 0, 0)
    twin = copy.copy(j)  # another script object over the same interpolator
    engine, record = m.JexInterpolator_m_pJexTitle_get(j), m.JexInterpolator_m_pTitleCache_get(j)
    assert ends(m, j) == answers
    for obj in (j, twin):
        assert not_refused(m, "IInterpolator", obj, "IInterpolator *") == []
        for f, type_ in [(m.JexInterpolator_Freeze, "JexInterpolator *"), (m.InterpolatorBase_IsConst,
                         "InterpolatorBase *"), (m.delete_JexInterpolator, "JexInterpolator *"),
                         (m.delete_IInterpolator, "IInterpolator *")]:
            assert outcome(f, obj) == ("TypeError", REFUSED.format(f.__name__, type_))
    assert outcome(m.IJex_Title2_GetStringCount, engine)[0] == "TypeError"
    assert outcome(m.TitleCache_cRef_get, record)[0] == "TypeError"
    # Its collection gives nothing back a second time.
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)
    del j, twin
    gc.collect()
    assert unraisable == []
