"""The agent's binding to the engine: Init and its steps against the
engine stand-in, the callable setters and destruction."""

import pytest

from conftest import lines_in_order

REGISTRATION = ["SetCallbackNotify", "SetCallbackContext", "SV_SetCallbackContext",
                "SV_SetRequestImageBufferCallbackEx", "SV_SetRequestImageSizeCallbackEx",
                "SetAnalyzeProgressContext", "SetUpdateAnalyzeProgressCallback"]


def test_init_without_engine_library(tree):
    out, err = tree(selvan=None)("""
        a = po.new_OrlinAgent()
        print(po.OrlinAgent_Init(a, "/tmp/db"))
        print(po.OrlinAgent_SetGetFaceInfoCallback(a, print))
        po.delete_OrlinAgent(a)
    """)
    assert out.split() == ["0", "0"]
    assert lines_in_order(err, "[OrlinAgent][Constructor]", "/../Kernel/Orlin/Selvan.so)",
                          "[OrlinAgent] Cannot get the LIB Handle", "[Init] Fail to InitializeSelvanModule!")
    # No line for the face-info setter without an engine.
    assert "SetGetFaceInfoCallback" not in err


def test_init_without_create_export_closes_library(tree):
    out, err = tree(selvan="fake_selvan_no_create.so")("""
        a = po.new_OrlinAgent()
        print(po.OrlinAgent_Init(a, "/tmp/db"))
        print(po.OrlinAgent_Init(a, "/tmp/db"))  # opens the library again
        print(po.OrlinAgent_SetGetFaceInfoCallback(a, print))
        po.delete_OrlinAgent(a)
        sys.stderr.write("deleted\\n")
        sys.stderr.flush()
    """)
    assert out.split() == ["0", "0", "0"]
    assert "[Init] FP_SV_CreateObject GetProcAddress Failed." in err
    # The destructor closed the library (opened twice): its unload hook ran
    # before the agent was gone.
    assert lines_in_order(err, "[Init] FP_SV_CreateObject GetProcAddress Failed.", "[FakeSelvan] unloaded\ndeleted")


def test_init_registers_callbacks_then_fails_on_folder(tree):
    out, err = tree()("""
        a = po.new_OrlinAgent()
        print(po.OrlinAgent_Init(a, None))
        log = [c.split()[0] for c in calls()]
        print(",".join(log))
        print(po.OrlinAgent_SetGetFaceInfoCallback(a, print))
        print(po.OrlinAgent_Init(a, "/tmp/db"))
        print("|".join(calls()))
        print(po.OrlinAgent_m_debugCallbackCount_get(a), po.OrlinAgent_m_debugTotalBlockingTime_get(a))
        po.delete_OrlinAgent(a)
    """)
    first, registered, face_info, second, log, debug = out.splitlines()
    assert first == "0"
    assert registered.split(",") == ["SV_CreateObject"] + REGISTRATION
    assert lines_in_order(err, "[SetSelvanDBPath][Failed!] pyDBPath must be a unicode object.",
                          "[Init] SetSelvanDBPath Failed.")
    assert face_info == "1"
    assert second == "1"
    log = log.split("|")
    # The second Init keeps its engine object: no second SV_CreateObject,
    # the callbacks registered again, the database opened.
    assert [c.split()[0] for c in log].count("SV_CreateObject") == 1
    assert log[-1] == "InitDataBase /tmp/db"
    assert [c.split()[0] for c in log[-8:-1]] == REGISTRATION
    assert debug == "0 0.0"


def test_database_folder_as_unicode(tree):
    out, err = tree()("""
        a = po.new_OrlinAgent()
        class Folder(str):
            pass
        print(po.OrlinAgent_Init(a, Folder("/tmp/d\u00e9j\u00e0")))
        print(calls()[-1])
        po.delete_OrlinAgent(a)
    """)
    assert out.splitlines() == ["1", "InitDataBase /tmp/d\u00e9j\u00e0"]
    assert "[SetSelvanDBPath] path (/tmp/d\u00e9j\u00e0)" in err


@pytest.mark.parametrize("selvan, line", [
    ("fake_selvan_notify_fails.so", "[Init] SetCallbackNotify Failed."),
    ("fake_selvan_db_fails.so", "[Init] SetSelvanDBPath Failed."),
])
def test_failing_engine_steps(tree, selvan, line):
    out, err = tree(selvan=selvan)("""
        a = po.new_OrlinAgent()
        print(po.OrlinAgent_Init(a, "/tmp/db"))
        # What the failed Init made stays: the engine object serves the setter.
        print(po.OrlinAgent_SetGetFaceInfoCallback(a, print))
        fake()  # keeps the stand-in loaded, and its record, past the agent
        po.delete_OrlinAgent(a)
        print(calls()[-1])
    """)
    assert out.splitlines() == ["0", "1", "SV_ReleaseObject object"]
    assert line in err


def test_setters_keep_the_last_callable(tree):
    out, err = tree()("""
        a = po.new_OrlinAgent()
        print(po.OrlinAgent_Init(a, "/tmp/db"))
        seen = []
        first = lambda kind, state: seen.append(("first", kind, state))
        second = lambda kind, state: seen.append(("second", kind, state))
        before = sys.getrefcount(first)
        print(po.OrlinAgent_SetCompleteCallback(a, first))
        print(po.OrlinAgent_SetCompleteCallback(a, second))
        # The first callable's reference was dropped again.
        print(sys.getrefcount(first) == before)
        print(po.OrlinAgent_SetCompleteCallback(a, 42))
        fake().FakeSelvan_Notify(0x8072, 0)
        print(seen)
        for name in ("SetCompleteCallback", "SetProgressCallback", "SetGetImgBufCallback",
                     "SetGetImgSizeCallback", "SetGetFaceInfoCallback"):
            print(name, getattr(po, "OrlinAgent_" + name)(a, "not callable"))
        held = sys.getrefcount(second)
        po.delete_OrlinAgent(a)
        print(sys.getrefcount(second) == held - 1)
    """)
    lines = out.splitlines()
    assert lines[:5] == ["1", "1", "1", "True", "0"]
    assert lines[5] == "[('second', 'Analyze', 'Finish')]"
    assert lines[6:11] == [name + " 0" for name in ("SetCompleteCallback", "SetProgressCallback",
                                                     "SetGetImgBufCallback", "SetGetImgSizeCallback",
                                                     "SetGetFaceInfoCallback")]
    assert lines[11] == "True"
    for name in ("SetCompleteCallback", "SetProgressCallback", "SetGetImgBufCallback",
                 "SetGetImgSizeCallback", "SetGetFaceInfoCallback"):
        assert f"[{name}][Failed!] the parameter must be callable." in err


def test_plain_setters_need_no_engine(tree):
    out, _ = tree(selvan=None)("""
        a = po.new_OrlinAgent()
        print([getattr(po, "OrlinAgent_" + n)(a, print) for n in
               ("SetCompleteCallback", "SetProgressCallback", "SetGetImgBufCallback", "SetGetImgSizeCallback")])
        po.delete_OrlinAgent(a)
    """)
    assert out.strip() == "[1, 1, 1, 1]"


def test_destruction_while_engine_thread_delivers_progress(tree):
    out, _ = tree()("""
        a = po.new_OrlinAgent()
        print(po.OrlinAgent_Init(a, "/tmp/db"))
        packs = []
        print(po.OrlinAgent_SetProgressCallback(a, lambda *pack: packs.append(pack[0])))
        # Returns once the engine's thread delivered its first pack; the
        # thread goes on until the engine object is given back.
        fake().FakeSelvan_StartProgress()
        po.delete_OrlinAgent(a)
        print(len(packs) > 0, packs[0])
        print(calls()[-1])
    """)
    assert out.splitlines() == ["1", "1", "True /photos/loop.jpg", "SV_ReleaseObject object"]
