"""The burst-shot and cinemagraph tools from a script: the real staged
engine composing the photo burst its own plug-in tests use, and the
engine's stand-in for the production data handed in, the stages' names,
the renders handed out and the calls that wait for the engine's worker."""

import pytest

import _PyCodecBridge as cb

from engine_hosts import E_FAIL, FrameServer, Notes, new_buffer, run_fake, take_pixels


def test_a_photo_burst_from_analysis_to_the_animated_frames(et, tmp_path):
    burst = FrameServer("burst", tmp_path)
    base, region = burst.base
    notes, progress = Notes(), Notes()
    kit = et.new_PyEditToolkit()
    try:
        assert et.BurstShotWrapper_InitializeBurstShot(kit, burst.buffer, burst.size, notes, progress) == 0
        assert et.BurstShotWrapper_BSStartProduction(kit) == 0
        assert progress.items[0][0] == "BS_START_PRODUCTION"
        assert et.BurstShotWrapper_BSAnalyze(kit, burst.names, region, base) == 0
        assert notes.wait(1) == "BS_NOTIFY_END_ANALYZE"
        frames = et.BurstShotWrapper_BSGetProcessData(kit)
        assert [f[0] for f in frames] == burst.names and all(f[1] == 1 for f in frames)
        assert et.BurstShotWrapper_BSSetProcessData(kit, [(f[0], 1) + f[2:] for f in frames]) == 0
        assert et.BurstShotWrapper_BSProcess(kit) == 0
        assert notes.wait(2) == "BS_NOTIFY_END_PROCESS"
        assert et.BurstShotWrapper_BSRender(kit, 0, 3) == 0
        assert notes.wait(3) == "BS_NOTIFY_END_RENDER"
        width, height, bpp, pixels = take_pixels(et.BurstShotWrapper_BSGetRenderedBuffer(kit))
        assert (width, height, bpp) == (400, 300, 4) and pixels[3::4] == b"\xff" * (400 * 300)
        # A blending mode the engine has not: the render starts and fails,
        # and its rows, never written, are no buffer.
        for n, mode in enumerate((7, -1)):
            assert et.BurstShotWrapper_BSRender(kit, mode, 3) == 0
            assert notes.wait(4 + n) == "BS_NOTIFY_END_RENDER_FAIL"
            assert et.BurstShotWrapper_BSGetRenderedBuffer(kit) is None, mode
        count = et.BurstShotWrapper_BSGetGifOutputCount(kit, 3, 3)
        assert count == 5
        for index in range(count):
            assert et.BurstShotWrapper_BSGifRender(kit, 0, index, 3, 3) == 0
            assert notes.wait(6 + index) == "BS_NOTIFY_END_RENDER"
            assert take_pixels(et.BurstShotWrapper_BSGetGifRenderedBuffer(kit))[:3] == (400, 300, 4)
        assert et.BurstShotWrapper_BSEndProduction(kit) == 0
        assert et.BurstShotWrapper_UnInitializeBurstShot(kit) == 0
    finally:
        et.delete_PyEditToolkit(kit)


def test_a_cinemagraph_of_the_photo_burst_keeps_the_base_frame_outside_its_mask(et, tmp_path):
    burst = FrameServer("burst", tmp_path)
    base = burst.base[0]
    band = new_buffer(400, 300, 1, bytes(255 if 100 <= y < 200 else 0 for y in range(300) for _ in range(400)))
    notes, progress = Notes(), Notes()
    kit = et.new_PyEditToolkit()
    try:
        assert et.CinemaGraphWrapper_InitializeCinemaGraph(kit, burst.buffer, burst.size, notes, progress) == 0
        assert et.CinemaGraphWrapper_CGStartProduction(kit) == 0
        assert et.CinemaGraphWrapper_CGAnalyze(kit, burst.names, base, band, 400, 300) == 0
        assert notes.wait(1) == "CG_NOTIFY_END_ANALYZE"
        assert et.CinemaGraphWrapper_CGProcess(kit) == 0
        assert notes.wait(2) == "CG_NOTIFY_END_PROCESS"
        assert et.CinemaGraphWrapper_CGRender(kit, 0) == 0
        assert notes.wait(3) == "CG_NOTIFY_END_RENDER"
        width, height, bpp, pixels = take_pixels(et.CinemaGraphWrapper_CGGetRenderedBuffer(kit))
        assert (width, height, bpp) == (400, 300, 4)
        with open(burst.frames[burst.names[base]][2], "rb") as frame:
            truth = frame.read()
        for y in (0, 50, 250, 299):  # rows outside the band
            row = pixels[y * 1600:(y + 1) * 1600]
            assert bytes(b for i, b in enumerate(row) if i % 4 != 3) == truth[y * 1200:(y + 1) * 1200], y
        # A frame the loop has not: the render starts and fails, and hands
        # out no buffer; the next good render is as before.
        for n, frame in enumerate((len(burst.names), -1)):
            assert et.CinemaGraphWrapper_CGRender(kit, frame) == 0
            assert notes.wait(4 + n) == "CG_NOTIFY_END_RENDER_FAIL"
            assert et.CinemaGraphWrapper_CGGetRenderedBuffer(kit) is None, frame
        assert et.CinemaGraphWrapper_CGRender(kit, 0) == 0
        assert notes.wait(6) == "CG_NOTIFY_END_RENDER"
        assert take_pixels(et.CinemaGraphWrapper_CGGetRenderedBuffer(kit)) == (width, height, bpp, pixels)
        assert et.CinemaGraphWrapper_CGEndProduction(kit) == 0
        assert et.CinemaGraphWrapper_UnInitializeCinemaGraph(kit) == 0
    finally:
        et.delete_PyEditToolkit(kit)
        cb.delete_CQELImageBuffer(band)


def test_burst_shot_production_data_stages_and_renders(fake_tree):
    run_fake(fake_tree, """
        notes, progress = Notes(), Notes()
        assert et.BurstShotWrapper_BSStartProduction(kit) == E_POINTER  # no engine yet
        assert et.BurstShotWrapper_InitializeBurstShot(kit, lambda path: 0, lambda path: (4, 2), notes, progress) == 0
        assert et.BurstShotWrapper_BSStartProduction(kit) == 0
        assert progress.items == [("BS_START_PRODUCTION", 0.10000000149011612)]
        long = "p" * 40
        paths = ["a", "b", long]
        for args in ((paths, (1, 2, 3, 4), 3), (paths, (1, 2, 3, 4), -1), ([], (1, 2, 3, 4), 0),
                     (["a", 5], (1, 2, 3, 4), 0)):
            assert et.BurstShotWrapper_BSAnalyze(kit, *args) == E_INVALIDARG, args
        assert fake.log() == ["CreatePanoramaObject", "BSInitialize", "BSStartProduction"]
        assert et.BurstShotWrapper_BSAnalyze(kit, paths, (1, 2, 3, 4), 1) == 0
        assert notes.wait(1) == "BS_NOTIFY_END_ANALYZE"
        assert fake.log() == [f"BSAnalyze n=3 base=1 a b {long} region=1,2,3,4 zeroed"] + [
            f"fetch {p} size 1 4x2 buffer 1 first 0 0 0 0 0 0" for p in paths]
        frames = [("a", 0, 0, 0, 30, 40), ("b", 1, 10, 20, 31, 41), (long, 0, 20, 40, 32, 42)]
        assert et.BurstShotWrapper_BSGetProcessData(kit) == frames
        assert et.BurstShotWrapper_BSSetProcessData(kit, frames[:2]) == E_FAIL
        assert et.BurstShotWrapper_BSGetProcessData(kit) == frames
        assert et.BurstShotWrapper_BSSetProcessData(kit, [("a", 257, 5, 6, 7, 8), ("b", "x", 0, 0, 0, 0),
                                                           (long, 1, 2, 3, 4, 5)]) == 0
        assert et.BurstShotWrapper_BSGetProcessData(kit) == [
            ("a", 1, 5, 6, 7, 8), ("b", 1, 10, 20, 31, 41), (long, 1, 2, 3, 4, 5)]
        assert et.BurstShotWrapper_BSProcess(kit) == 0
        assert notes.wait(2) == "BS_NOTIFY_END_PROCESS"
        assert fake.log() == ["BSProcess 1:5,6,7,8 1:10,20,31,41 1:2,3,4,5"]
        assert et.BurstShotWrapper_BSRender(kit, 1, 2) == 0
        assert notes.wait(3) == "BS_NOTIFY_END_RENDER"
        rendered = (5, 3, 4, with_alpha(5, 3, 16, render_bytes(5, 3, 16)))
        assert take_pixels(et.BurstShotWrapper_BSGetRenderedBuffer(kit)) == rendered
        assert et.BurstShotWrapper_BSGetRenderedBuffer(kit) is None
        assert et.BurstShotWrapper_BSGetGifOutputCount(kit, 3, 2) == 4
        assert et.BurstShotWrapper_BSGifRender(kit, 2, 4, 3, 2) == E_FAIL  # index = frame count
        assert et.BurstShotWrapper_BSGifRender(kit, 2, 3, 3, 2) == 0
        assert notes.wait(4) == "BS_NOTIFY_END_RENDER"
        assert take_pixels(et.BurstShotWrapper_BSGetGifRenderedBuffer(kit)) == rendered
        assert fake.log() == ["BSRender mode=1 show=2"] + ["BSGifGetOutputData show=3 window=2"] * 3 + [
            "BSGifRender mode=2 index=3"]
        # A second analysis ends the production and opens another.
        assert et.BurstShotWrapper_BSAnalyze(kit, ["c", "d"], "no region", 0) == 0
        assert notes.wait(5) == "BS_NOTIFY_END_ANALYZE"
        assert fake.log()[:3] == ["BSEndProduction", "BSStartProduction",
                                  "BSAnalyze n=2 base=0 c d region=0,0,0,0 zeroed"]
        fake.command("fail BSGifGetOutputData")
        assert et.BurstShotWrapper_BSGetGifOutputCount(kit, 3, 2) == -1
        fake.command("fail BSGetOutputData")
        assert et.BurstShotWrapper_BSRender(kit, 0, 1) == E_FAIL
        assert et.BurstShotWrapper_BSGetRenderedBuffer(kit) is None
        assert et.BurstShotWrapper_BSEndProduction(kit) == 0
        assert et.BurstShotWrapper_BSGetProcessData(kit) is None
        assert et.BurstShotWrapper_UnInitializeBurstShot(kit) == 0
        assert fake.log() == ["BSEndProduction", "BSUnInitialize", "ReleasePanoramaObject"]
    """)


def test_cinemagraph_mask_and_render(fake_tree):
    run_fake(fake_tree, """
        notes, progress = Notes(), Notes()
        assert et.CinemaGraphWrapper_InitializeCinemaGraph(kit, lambda path: 0, lambda path: (8, 4),
                                                           notes, progress) == 0
        assert et.CinemaGraphWrapper_CGStartProduction(kit) == 0
        fake.log()
        frames = ["f0", "f1"]
        assert et.CinemaGraphWrapper_CGAnalyze(kit, frames, 0, None, 8, 4) == 0
        assert notes.wait(1) == "CG_NOTIFY_END_ANALYZE"
        assert fake.log() == ["CGAnalyze n=2 base=0 f0 f1 mask=8x4 stride 8 sum 0"]
        masks = [new_buffer(4, 4, 1, bytes(16)), new_buffer(8, 4, 3, bytes(96)), new_buffer(16, 2, 1, bytes(range(32)))]
        for mask, width, height in ((masks[0], 8, 4), (masks[1], 8, 4), (None, -1, 4), (None, 65536, 65536)):
            assert et.CinemaGraphWrapper_CGAnalyze(kit, frames, 0, mask, width, height) == E_INVALIDARG
        for args in ((frames, 2), ([], 0), ([b"f0", None], 0)):
            assert et.CinemaGraphWrapper_CGAnalyze(kit, *args, None, 8, 4) == E_INVALIDARG, args
        assert fake.log() == []
        assert et.CinemaGraphWrapper_CGAnalyze(kit, frames, 1, masks[2], 8, 4) == 0
        for mask in masks:
            cb.delete_CQELImageBuffer(mask)  # the tool copied what it needs
        assert notes.wait(2) == "CG_NOTIFY_END_ANALYZE"
        assert fake.log() == ["CGEndProduction", "CGStartProduction",
                              "CGAnalyze n=2 base=1 f0 f1 mask=8x4 stride 8 sum 496"]
        assert et.CinemaGraphWrapper_CGProcess(kit) == 0
        assert notes.wait(3) == "CG_NOTIFY_END_PROCESS"
        assert et.CinemaGraphWrapper_CGRender(kit, 1) == 0
        assert notes.wait(4) == "CG_NOTIFY_END_RENDER"
        assert take_pixels(et.CinemaGraphWrapper_CGGetRenderedBuffer(kit)) == (
            5, 3, 4, with_alpha(5, 3, 16, render_bytes(5, 3, 16)))
        assert et.CinemaGraphWrapper_CGGetRenderedBuffer(kit) is None
        fake.command("fail CGGetOutputData")
        assert et.CinemaGraphWrapper_CGRender(kit, 0) == E_FAIL
        assert et.CinemaGraphWrapper_CGGetRenderedBuffer(kit) is None
        assert et.CinemaGraphWrapper_CGEndProduction(kit) == 0
        assert et.CinemaGraphWrapper_UnInitializeCinemaGraph(kit) == 0
        assert fake.log()[-3:] == ["CGEndProduction", "CGUnInitialize", "ReleasePanoramaObject"]
    """)


@pytest.mark.parametrize("tool, sent, received", [
    ("bs", "notify bs 7", "BS_NOTIFY_OUT_OF_MEMORY"),
    ("bs", "progress bs 3 0.5", ("BS_FEATURE_MATCHING", 0.5)),
    ("cg", "notify cg 32905", "CG_NOTIFY_END_CANCEL"),
    ("cg", "progress cg 6 1", ("CG_END_PRODUCTION", 1.0)),
])
def test_stage_names_reach_the_callables(fake_tree, tool, sent, received):
    init = "et.BurstShotWrapper_InitializeBurstShot" if tool == "bs" else "et.CinemaGraphWrapper_InitializeCinemaGraph"
    run_fake(fake_tree, f"""
        notes = Notes()
        assert {init}(kit, None, None, notes, notes) == 0
        fake.command({sent!r})
        assert notes.wait(1) == {received!r}
    """)


def test_other_codes_are_only_logged(fake_tree):
    # The stand-in steers the engine object made last: the cinemagraph's
    # comes second.
    run_fake(fake_tree, """
        notes = Notes()
        assert et.BurstShotWrapper_InitializeBurstShot(kit, None, None, notes, notes) == 0
        for line in ("notify bs 8", "progress bs 9 0.5", "notify bs 6"):
            fake.command(line)
        assert notes.wait(1) == "BS_NOTIFY_END_CANCEL"
        assert et.CinemaGraphWrapper_InitializeCinemaGraph(kit, None, None, notes, notes) == 0
        for line in ("notify cg 7", "progress cg 7 0.5", "notify cg 32905"):
            fake.command(line)
        assert notes.wait(2) == "CG_NOTIFY_END_CANCEL"
        assert notes.items == ["BS_NOTIFY_END_CANCEL", "CG_NOTIFY_END_CANCEL"]
    """, debug=True)
    for line in ("[Callback][BurstShotNotify][Err]unexpected BS_Notify:8",
                 "[Callback][BurstShotUpdateProgress][Err]unexpected Burst_Shot_State:9",
                 "[Callback][CinemaGraphNotify][Err]unexpected CG_Notify:7",
                 "[Callback][CinemaGraphUpdateProgress][Err]unexpected Cinema_Graph_State:7"):
        assert line in fake_tree.debug_lines


@pytest.mark.parametrize("init, start, call", [
    ("et.BurstShotWrapper_InitializeBurstShot", "notify bs 0", "et.BurstShotWrapper_BSEndProduction(kit)"),
    ("et.BurstShotWrapper_InitializeBurstShot", "progress bs 2 0.5", "et.BurstShotWrapper_BSRender(kit, 0, 1)"),
    ("et.CinemaGraphWrapper_InitializeCinemaGraph", "notify cg 32899",
     "et.CinemaGraphWrapper_UnInitializeCinemaGraph(kit)"),
], ids=["BSEndProduction", "BSRender", "UnInitializeCinemaGraph"])
def test_calls_that_wait_for_the_worker_while_it_is_in_a_callable(fake_tree, init, start, call):
    run_fake(fake_tree, f"""
        import threading, time
        entered = threading.Event()
        def slow(*args):
            entered.set()
            time.sleep(0.1)
        for run in range(20):
            assert {init}(kit, None, None, slow, slow) == 0
            entered.clear()
            fake.command({start!r})
            assert entered.wait(10)
            began = time.monotonic()
            assert {call} == 0
            assert time.monotonic() - began < 2
    """)


def test_engine_objects_left_behind_are_given_back(fake_tree):
    # By the module object's Uninitialize before the library closes, and
    # by a tool of its own when it is destroyed, its production ended first.
    run_fake(fake_tree, """
        assert et.PanoramaWrapper_InitializePanorama(kit, None, None, None) == 0
        assert et.CinemaGraphWrapper_InitializeCinemaGraph(kit, None, None, Notes(), Notes()) == 0
        assert et.CinemaGraphWrapper_CGStartProduction(kit) == 0
        assert et.CinemaGraphWrapper_CGAnalyze(kit, ["f0"], 0, None, 2, 2) == 0
        fake.log()
        assert et.PyEditToolkit_Uninitialize(kit) == 0
        assert fake.log() == ["ReleasePanoramaObject", "CGEndProduction", "ReleasePanoramaObject"]
        tool = et.new_BurstShotWrapper()
        assert et.PanoramaLoader_LoadPanorama(tool) == 0
        assert et.BurstShotWrapper_InitializeBurstShot(tool, None, lambda path: (2, 2), Notes(), Notes()) == 0
        assert et.BurstShotWrapper_BSStartProduction(tool) == 0
        assert et.BurstShotWrapper_BSAnalyze(tool, ["f0"], (0, 0, 1, 1), 0) == 0
        fake.log()
        et.delete_BurstShotWrapper(tool)
        assert fake.log()[-2:] == ["BSEndProduction", "ReleasePanoramaObject"]
    """)


@pytest.mark.parametrize("init, start, busy, end, after", [
    ("et.PanoramaWrapper_InitializePanorama(kit, lambda path: (4, 2), lambda path: 0, notes)",
     "et.PanoramaWrapper_StartProdoctionStitch(kit, ['a.png'])",
     ["et.PanoramaWrapper_RenderPanoramaImage(kit)", "et.PanoramaWrapper_GetNumberOfPanorama(kit)",
      "et.PanoramaWrapper_GetRenderedBuffer(kit)", "et.PanoramaWrapper_GetPanoramaImageMask(kit)"],
     "PA_END_STITCH", ("et.PanoramaWrapper_RenderPanoramaImage(kit)", "PA_END_RENDER")),
    ("et.BurstShotWrapper_InitializeBurstShot(kit, lambda path: 0, lambda path: (4, 2), notes, Notes())",
     "et.BurstShotWrapper_BSStartProduction(kit) or et.BurstShotWrapper_BSAnalyze(kit, ['a'], (0, 0, 1, 1), 0)",
     ["et.BurstShotWrapper_BSRender(kit, 0, 1)", "et.BurstShotWrapper_BSGifRender(kit, 0, 0, 1, 1)",
      "et.BurstShotWrapper_BSGetGifOutputCount(kit, 1, 1)", "et.BurstShotWrapper_BSGetRenderedBuffer(kit)",
      "et.BurstShotWrapper_BSGetGifRenderedBuffer(kit)", "et.BurstShotWrapper_BSGetProcessData(kit)"],
     "BS_NOTIFY_END_ANALYZE", ("et.BurstShotWrapper_BSRender(kit, 0, 1)", "BS_NOTIFY_END_RENDER")),
    ("et.CinemaGraphWrapper_InitializeCinemaGraph(kit, lambda path: 0, lambda path: (2, 2), notes, Notes())",
     "et.CinemaGraphWrapper_CGStartProduction(kit) or et.CinemaGraphWrapper_CGAnalyze(kit, ['f0'], 0, None, 2, 2)",
     ["et.CinemaGraphWrapper_CGRender(kit, 0)", "et.CinemaGraphWrapper_CGGetRenderedBuffer(kit)"],
     "CG_NOTIFY_END_ANALYZE", ("et.CinemaGraphWrapper_CGRender(kit, 0)", "CG_NOTIFY_END_RENDER")),
], ids=["panorama", "burst-shot", "cinemagraph"])
def test_outputs_and_renders_answer_busy_while_a_stage_runs(fake_tree, init, start, busy, end, after):
    # The stage's job is held until the script lets it go: its outputs and
    # the rows it renders into are the worker's until its notification, and
    # the calls that read them answer busy (E_FAIL, -1 or None) instead of
    # racing it, without asking the engine; afterwards they work.
    out = run_fake(fake_tree, f"""
        notes = Notes()
        assert {init} == 0
        fake.command("hold")
        assert ({start}) == 0
        fake.log()
        print(repr(([{", ".join(busy)}], fake.log())))
        fake.command("release")
        assert notes.wait(1) == {end!r}
        assert {after[0]} == 0
        assert notes.wait(2) == {after[1]!r}
    """)
    answers, calls = eval(out.strip().splitlines()[0])
    assert all(a in (E_FAIL, -1, None) for a in answers), answers
    assert calls == []


@pytest.mark.parametrize("init, start, end, render, ended, get, size", [
    ("et.PanoramaWrapper_InitializePanorama(kit, lambda path: (4, 2), lambda path: 0, notes)",
     "et.PanoramaWrapper_StartProdoctionStitch(kit, ['a.png'])", "PA_END_STITCH",
     "et.PanoramaWrapper_RenderPanoramaImage(kit)", "PA_END_RENDER", "et.PanoramaWrapper_GetRenderedBuffer(kit)",
     (6, 4, 4)),
    ("et.BurstShotWrapper_InitializeBurstShot(kit, lambda path: 0, lambda path: (4, 2), notes, Notes())",
     "et.BurstShotWrapper_BSStartProduction(kit) or et.BurstShotWrapper_BSAnalyze(kit, ['a'], (0, 0, 1, 1), 0)",
     "BS_NOTIFY_END_ANALYZE", "et.BurstShotWrapper_BSRender(kit, 0, 1)", "BS_NOTIFY_END_RENDER",
     "et.BurstShotWrapper_BSGetRenderedBuffer(kit)", (5, 3, 4)),
    ("et.BurstShotWrapper_InitializeBurstShot(kit, lambda path: 0, lambda path: (4, 2), notes, Notes())",
     "et.BurstShotWrapper_BSStartProduction(kit) or et.BurstShotWrapper_BSAnalyze(kit, ['a'], (0, 0, 1, 1), 0)",
     "BS_NOTIFY_END_ANALYZE", "et.BurstShotWrapper_BSGifRender(kit, 0, 0, 1, 1)", "BS_NOTIFY_END_RENDER",
     "et.BurstShotWrapper_BSGetGifRenderedBuffer(kit)", (5, 3, 4)),
    ("et.CinemaGraphWrapper_InitializeCinemaGraph(kit, lambda path: 0, lambda path: (2, 2), notes, Notes())",
     "et.CinemaGraphWrapper_CGStartProduction(kit) or et.CinemaGraphWrapper_CGAnalyze(kit, ['f0'], 0, None, 2, 2)",
     "CG_NOTIFY_END_ANALYZE", "et.CinemaGraphWrapper_CGRender(kit, 0)", "CG_NOTIFY_END_RENDER",
     "et.CinemaGraphWrapper_CGGetRenderedBuffer(kit)", (5, 3, 4)),
], ids=["panorama", "burst-shot", "burst-shot-frame", "cinemagraph"])
def test_a_render_that_failed_or_was_refused_hands_out_no_buffer(fake_tree, init, start, end, render, ended, get,
                                                                 size):
    # The rows of a render whose end was its failure, or that the engine
    # refused to start, were never written: the getter answers None, as
    # after a good render's rows were handed out.
    run_fake(fake_tree, f"""
        notes = Notes()
        assert {init} == 0
        assert ({start}) == 0
        assert notes.wait(1) == {end!r}
        assert {render} == 0
        assert notes.wait(2) == {ended!r}
        assert take_pixels({get})[:3] == {size!r}
        assert {get} is None
        fake.command("fail render")
        assert {render} == 0
        assert notes.wait(3) == {ended!r} + "_FAIL"
        assert {get} is None
        if "Panorama" not in {render!r}:
            fake.command("fail RenderStart")
            assert {render} == E_FAIL
            assert {get} is None
    """)


def test_two_threads_on_one_production_tool(fake_tree):
    # Each call answers the busy answer or what it answers alone, never
    # touching what the other call is using.
    out = run_fake(fake_tree, """
        import threading
        notes = Notes()
        assert et.BurstShotWrapper_InitializeBurstShot(kit, lambda path: 0, lambda path: (4, 2), notes, Notes()) == 0
        assert et.BurstShotWrapper_BSStartProduction(kit) == 0
        answers = []
        def analyse():
            for _ in range(20):
                answers.append(et.BurstShotWrapper_BSAnalyze(kit, ["a", "b"], (0, 0, 1, 1), 0))
                answers.append(et.BurstShotWrapper_BSGetProcessData(kit))  # None while the analysis runs
                answers.append(et.BurstShotWrapper_BSEndProduction(kit))
        threads = [threading.Thread(target=analyse) for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print(sorted({repr(a) for a in answers}))
    """)
    seen = eval(out.strip().splitlines()[0])
    frames = [("a", 0, 0, 0, 30, 40), ("b", 1, 10, 20, 31, 41)]  # as the analysis leaves them
    assert set(seen) <= {"0", repr(E_FAIL), "None", repr(frames)}, seen
