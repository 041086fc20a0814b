"""Two script threads on the module's objects, and an object's end while
another thread's call runs, as scripts do it: against the photo-engine and
skin-engine stand-ins in a private tree. A scenario that does not come back
within a minute ends its interpreter as a failure."""

import os
import shutil

import pytest

from conftest import E_FAIL, PLUGINS, plugin_dir, script

PRELUDE = """
import faulthandler, os, threading, time
faulthandler.dump_traceback_later(60, exit=True)  # a deadlock fails, never hangs

def wait_for(ready):
    end = time.monotonic() + 10
    while time.monotonic() < end:
        if ready():
            return True
        time.sleep(0.001)
    return False

def in_engine(name):
    return wait_for(lambda: name + "(" in fake.calls())

rect = (0, 0, 4, 4)
"""


@pytest.fixture
def threads_tree(tree, app_dir):
    tree.use_fake_ambrel()
    shutil.copy(os.path.join(plugin_dir(app_dir), "fake_faryn.so"), tree.root / PLUGINS["faryn"])
    return tree


@pytest.mark.parametrize("objects", ["one object", "two objects"])
def test_clone_beside_a_fill_start_on_its_target(threads_tree, objects):
    # The clone sits in the engine with its buffers locked while the other
    # thread starts a fill of the clone's target; both come back with the
    # answers they give alone. (A result waited for while the fill's worker
    # waits for the clone's target needs a hook scripts lack: the native
    # test forces that one.)
    out = threads_tree.run(script(PRELUDE, f"""
        kit = et.new_PyEditToolkit()
        filler = et.new_PyEditToolkit() if {objects == "two objects"} else kit
        bufs = src, src_mask, target, target_mask, fill_mask = (
            make(8, 6, 4), make(8, 6, 1), make(8, 6, 4), make(8, 6, 1), make(8, 6, 1))
        answers = {{}}

        def clone():
            answers["clone"] = et.CloneWrapper_Clone(kit, 8, 6, rect, src, src_mask, rect, target, target_mask, 1)

        def fill():
            answers["start"] = et.CAFWrapper_StartFillProcess(filler, target, fill_mask, 1)

        fake.calls()
        fake.HoldClones(1)
        threads = [threading.Thread(target=clone), threading.Thread(target=fill)]
        threads[0].start()
        assert in_engine("GetCloneImage")
        threads[1].start()
        time.sleep(0.05)  # the fill's thread, most likely, waits for the target by now
        fake.HoldClones(0)
        for thread in threads:
            thread.join()
        result = et.CAFWrapper_GetFillResult(filler)
        print(sorted(answers.items()), int(result) == int(target))
        release(result, *bufs)
        if filler is not kit:
            et.delete_PyEditToolkit(filler)
        et.delete_PyEditToolkit(kit)
    """))
    assert out.splitlines()[0] == "[('clone', 0), ('start', 0)] True"


# An end while another thread's call runs: the call that runs, the probe that
# finds the object busy with it (None or a busy tuple), and what a call after
# an Uninitialize answers.
ENDS = {
    "face search": ("""
        os.environ["VX_FAKE_FARYN_ANALYZE_MS"] = "30"
        assert et.SkinBeautifyWrapper_InitialSkinBeautify(kit) == 0
        bufs = image, = (make(9, 5, 8),)
        alone = et.SkinBeautifyWrapper_GetFaceData(kit, image, None)
        assert alone
        call = lambda: et.SkinBeautifyWrapper_GetFaceData(kit, image, None)
        expected = (alone, None)
        busy = lambda: et.SkinBeautifyWrapper_GetAntiShineModifiedRect(kit) is None
        after = lambda: et.SkinBeautifyWrapper_GetFaceData(kit, image, None)
    """, "None"),
    "fill start joining the last fill": (f"""
        bufs = image, mask = make(8, 6, 4), make(8, 6, 1)
        fake.ScriptFill(0, 0, 30)
        assert et.CAFWrapper_StartFillProcess(kit, image, mask, 1) == 0
        call = lambda: et.CAFWrapper_StartFillProcess(kit, image, mask, 2)
        expected = (0, {E_FAIL})
        busy = lambda: et.CAFWrapper_QueryFillProgress(kit) == ({E_FAIL}, -1, 0)
        after = lambda: et.CAFWrapper_StartFillProcess(kit, image, mask, 3)
    """, "-2147467261"),
}


@pytest.mark.parametrize("end", ["delete", "Uninitialize"])
@pytest.mark.parametrize("running", list(ENDS))
def test_end_waits_for_the_call_of_another_thread(threads_tree, running, end):
    # The other thread calls until the end comes (it reads the flag with the
    # interpreter lock held, and the end sets it before giving the lock up);
    # every answer is the one it gives alone or the busy one, and the end
    # frees nothing under the running call.
    code, after = ENDS[running]
    out = threads_tree.run(script(PRELUDE, "kit = et.new_PyEditToolkit()\n", code, f"""
        ending = False
        answers = []

        def calls():
            while not ending:
                answers.append(call())

        thread = threading.Thread(target=calls)
        thread.start()
        wait_for(busy)
        ending = True
        if {end == "delete"!r}:
            et.delete_PyEditToolkit(kit)
        else:
            print("uninit", et.PyEditToolkit_Uninitialize(kit))
            print("after", after())
        thread.join()
        print("answers", all(answer in expected for answer in answers), len(answers) > 0)
        if {end == "Uninitialize"!r}:
            et.delete_PyEditToolkit(kit)
        fake.ScriptFill(0, 0, 0)
        release(*bufs)
    """))
    lines = [line for line in out.splitlines() if not line.startswith("[Assert]")]
    expected = ["answers True True"]
    if end == "Uninitialize":
        expected = ["uninit 0", f"after {after}"] + expected
    assert lines == expected


@pytest.mark.parametrize("end", ["delete", "Uninitialize", "release"])
@pytest.mark.parametrize("tool", ["pa", "bs", "cg"])
def test_end_from_an_engine_callable_is_refused(fake_tree, tool, end):
    # The panorama engine's job thread runs the notification callable; an
    # end there, or the tool's own release, would give the engine back from
    # its own job (and an end would wait for the call that waits for it):
    # refused, the object kept and still serving.
    from engine_hosts import run_fake
    init = {
        "pa": "et.PanoramaWrapper_InitializePanorama(kit, lambda path: (4, 2), lambda path: 0, notify)",
        "bs": "et.BurstShotWrapper_InitializeBurstShot(kit, lambda path: 0, lambda path: (4, 2), notify, Notes())",
        "cg": "et.CinemaGraphWrapper_InitializeCinemaGraph(kit, lambda path: 0, lambda path: (4, 2), notify, Notes())",
    }[tool]
    code = 32899 if tool == "cg" else 0  # the tool's first notification (end of analysis)
    ending = {"delete": "et.delete_PyEditToolkit(kit)", "Uninitialize": "et.PyEditToolkit_Uninitialize(kit)",
              "release": {"pa": "et.PanoramaWrapper_ReleasePanorama(kit)",
                          "bs": "et.BurstShotWrapper_UnInitializeBurstShot(kit)",
                          "cg": "et.CinemaGraphWrapper_UnInitializeCinemaGraph(kit)"}[tool]}[end]
    out = run_fake(fake_tree, f"""
        import threading
        seen, came = [], threading.Event()
        def notify(name):
            try:
                seen.append({ending})
            except RuntimeError as error:
                seen.append(str(error))
            came.set()
        assert {init} == 0
        fake.command("notify {tool} {code}")
        assert came.wait(30)
        print(seen)
        print(et.AmbrelLoader_GetAmbrelHandle(kit) is not None)
    """)
    answer = "'Busy with a call on another thread'" if end == "delete" else str(E_FAIL)
    assert out.splitlines()[:2] == [f"[{answer}]", "True"]
