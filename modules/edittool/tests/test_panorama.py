"""The panorama tool from a script: the real staged engine stitching the
photo views its own plug-in tests stitch, and the engine's stand-in for
the paths handed in, the callbacks, the choice of panorama, the hand-outs
and the calls that wait for the engine's worker."""

import pytest

from engine_hosts import FrameServer, Notes, run_fake, take_pixels


def test_three_photo_views_stitch_into_one_panorama(et, tmp_path):
    import _PyCodecBridge as cb
    views = FrameServer("views", tmp_path)
    notes = Notes()
    kit = et.new_PyEditToolkit()
    try:
        assert et.PanoramaWrapper_InitializePanorama(kit, views.size, views.buffer, notes) == 0
        assert et.PanoramaWrapper_StartProdoctionStitch(kit, views.names) == 0
        assert notes.wait(1) == "PA_END_STITCH"
        assert {path for _, path in views.asked} == set(views.names)
        assert et.PanoramaWrapper_GetNumberOfPanorama(kit) == 1
        assert et.PanoramaWrapper_RenderPanoramaImage(kit) == 0
        assert notes.wait(2) == "PA_END_RENDER"
        width, height, bpp, pixels = take_pixels(et.PanoramaWrapper_GetRenderedBuffer(kit))
        assert bpp == 4 and width > 256 and height >= 150
        assert pixels[3::4] == b"\xff" * (width * height)
        assert len(set(pixels[::4])) > 50  # the photo, not a blank
        assert et.PanoramaWrapper_GetRenderedBuffer(kit) is None
        mask = take_pixels(et.PanoramaWrapper_GetPanoramaImageMask(kit))
        assert mask[:3] == (width, height, 1)
        x, y, w, h = et.PanoramaWrapper_GetAutoCropRect(kit)
        assert 0 <= x and 0 <= y and 0 < w and 0 < h and x + w <= width and y + h <= height
        # The engine's coverage is 255 inside its crop: complemented, 0.
        assert set(mask[3]) == {0, 255}
        assert all(mask[3][row * width + x:row * width + x + w] == bytes(w) for row in range(y, y + h))
        assert et.PanoramaWrapper_EndProductionStitch(kit) == 0
        assert et.PanoramaWrapper_ReleasePanorama(kit) == 0
    finally:
        et.delete_PyEditToolkit(kit)
    assert cb  # imported for the buffers the server makes


def test_stitch_serves_each_path_and_hands_out_render_mask_and_crop(fake_tree):
    run_fake(fake_tree, """
        notes = Notes()
        size = lambda path: (4, 2) if path == "a.png" else None
        buffer = lambda path: hand_over(new_buffer(4, 2, 4, bytes(range(32))))
        assert et.PanoramaWrapper_InitializePanorama(kit, size, buffer, notes) == 0
        assert et.PanoramaWrapper_StartProdoctionStitch(kit, ["a.png", b"b.png"]) == 0
        assert notes.wait(1) == "PA_END_STITCH"
        assert fake.log() == ["CreatePanoramaObject", "Initialize", "AddImage a.png", "AddImage b.png", "Stitch",
                              "fetch a.png size 1 4x2 buffer 1 first 0 1 2 4 5 6", "fetch b.png size 0"]
        assert et.PanoramaWrapper_GetNumberOfPanorama(kit) == 1
        assert et.PanoramaWrapper_RenderPanoramaImage(kit) == 0
        assert notes.wait(2) == "PA_END_RENDER"
        assert fake.log() == ["Render 0 6x4 stride 18"]
        assert take_pixels(et.PanoramaWrapper_GetRenderedBuffer(kit)) == (
            6, 4, 4, with_alpha(6, 4, 18, render_bytes(6, 4, 18)))
        assert et.PanoramaWrapper_GetRenderedBuffer(kit) is None
        assert take_pixels(et.PanoramaWrapper_GetPanoramaImageMask(kit)) == (6, 4, 1, b"\\xff\\x00" * 12)
        assert et.PanoramaWrapper_GetAutoCropRect(kit) == (1, 1, 4, 2)
        assert et.PanoramaWrapper_GetOutputRenderRatio(kit) == 100
        assert et.PanoramaWrapper_GetCurrentProgress(kit) == 40
        assert et.PanoramaWrapper_EndProductionStitch(kit) == 0
        assert et.PanoramaWrapper_ReleasePanorama(kit) == 0
        assert fake.log() == ["EndProductionStitch", "ReleasePanoramaObject"]
        assert et.PanoramaWrapper_GetAutoCropRect(kit) is None
        assert et.PanoramaWrapper_ReleasePanorama(kit) == E_POINTER
    """)


def test_refusals_and_the_choice_of_the_largest_panorama(fake_tree):
    run_fake(fake_tree, """
        assert et.PanoramaWrapper_StartProdoctionStitch(kit, ["a.png"]) == E_POINTER  # no engine yet
        notes = Notes()
        assert et.PanoramaWrapper_InitializePanorama(kit, None, None, notes) == 0
        fake.log()
        for paths in ([], ["a.png", 3], "a.png", ["a\\0b"]):
            assert et.PanoramaWrapper_StartProdoctionStitch(kit, paths) == E_INVALIDARG, paths
        assert et.PanoramaWrapper_RenderPanoramaImage(kit) == E_FAIL  # no stitch ended yet
        fake.command("fail AddImage")
        assert et.PanoramaWrapper_StartProdoctionStitch(kit, ["a.png", "b.png"]) == E_FAIL
        assert fake.log() == ["AddImage a.png"]
        fake.command("panoramas 2 2 4 2 2 4")  # two of the largest area: the first
        fake.command("notify pa 0")
        assert notes.wait(1) == "PA_END_STITCH"
        assert et.PanoramaWrapper_RenderPanoramaImage(kit) == 0
        assert notes.wait(2) == "PA_END_RENDER"
        assert fake.log() == ["Render 1 4x2 stride 12"]
        fake.command("panoramas 0 5 5 0")
        fake.command("notify pa 0")
        notes.wait(3)
        assert et.PanoramaWrapper_RenderPanoramaImage(kit) == E_FAIL
        assert fake.log() == []
    """)


def test_each_notification_reaches_the_callable_by_name(fake_tree):
    run_fake(fake_tree, """
        notes = Notes()
        assert et.PanoramaWrapper_InitializePanorama(kit, None, None, notes) == 0
        for code in (0, 1, 2, 3, 4, 9, 1):
            fake.command(f"notify pa {code}")
        notes.wait(6)
        assert notes.items == ["PA_END_STITCH", "PA_END_STITC_FAIL", "PA_END_RENDER", "PA_END_RENDER_FAIL",
                               "PA_END_CANCEL", "PA_END_STITC_FAIL"]
    """, debug=True)
    assert "[PanoramaWrapper][PA_NotifyCommand][Err]unexpected PA_Notify:9" in fake_tree.debug_lines


@pytest.mark.parametrize("call", ["et.PanoramaWrapper_EndProductionStitch(kit)",
                                  "et.PanoramaWrapper_StartProdoctionStitch(kit, ['b.png'])",
                                  "et.PanoramaWrapper_CancelProductionAnalysis(kit)",
                                  "et.PanoramaWrapper_ReleasePanorama(kit)"])
def test_calls_that_wait_for_the_worker_while_it_is_in_a_callable(fake_tree, call):
    # The worker sits in the buffer callable, which needs the interpreter
    # lock back after its sleep, while the script's thread waits for the
    # worker in the engine.
    run_fake(fake_tree, f"""
        import threading, time
        entered = threading.Event()
        def buffer(path):
            entered.set()
            time.sleep(0.1)
            return 0
        for run in range(20):
            assert et.PanoramaWrapper_InitializePanorama(kit, lambda path: (4, 2), buffer, Notes()) == 0
            entered.clear()
            assert et.PanoramaWrapper_StartProdoctionStitch(kit, ["a.png"]) == 0
            assert entered.wait(10)
            start = time.monotonic()
            assert {call} == 0
            assert time.monotonic() - start < 2
            et.PanoramaWrapper_EndProductionStitch(kit)
    """)


def test_a_holder_another_module_owns_is_refused(tree):
    # A face agent's holder (handed out, not owned by its pointer object)
    # and the agent itself (a class derived from the holder) stay the
    # agent's: every tool setter refuses them, nothing changed, and the
    # agent and the tool then each delete only what they own.
    out = tree.run("""
        import _PyOrlin as po
        kit = et.new_PyEditToolkit()
        agent = po.new_OrlinAgent()
        before = int(et.PanoramaWrapper_m_pPanoramaNotifyCallback_get(kit))
        for setter, given in ((et.PanoramaWrapper_m_pPanoramaNotifyCallback_set,
                               po.OrlinAgent_m_pProgressCallback_get(agent)),
                              (et.CinemaGraphWrapper_m_pCinemaGraphNotifyCallback_set,
                               po.OrlinAgent_m_pGetFaceInfoCallback_get(agent)),
                              (et.BurstShotWrapper_m_pBurstShotNotifyCallback_set, agent)):
            try:
                setter(kit, given)
                print("taken")
            except ValueError as error:
                print(error)
        print(int(et.PanoramaWrapper_m_pPanoramaNotifyCallback_get(kit)) == before)
        et.delete_PyEditToolkit(kit)
        print(po.OrlinAgent_IsRunning(agent))
        po.delete_OrlinAgent(agent)
        print("deleted")
    """)
    assert [line for line in out.splitlines() if not line.startswith("[Assert]")] == [
        "in method 'PanoramaWrapper_m_pPanoramaNotifyCallback_set', the holder belongs to another object",
        "in method 'CinemaGraphWrapper_m_pCinemaGraphNotifyCallback_set', the holder belongs to another object",
        "in method 'BurstShotWrapper_m_pBurstShotNotifyCallback_set', the holder belongs to another object",
        "True", "0", "deleted"]


def test_a_holder_has_one_owner(fake_tree):
    # A holder one tool owns (handed out by a getter) is refused by every
    # other tool's setter, nothing changed; both tools then delete only
    # their own holders.
    out = run_fake(fake_tree, """
        other = et.new_PyEditToolkit()
        held = et.PanoramaWrapper_m_pPanoramaNotifyCallback_get(kit)
        for target, setter in ((other, et.PanoramaWrapper_m_pPanoramaNotifyCallback_set),
                               (kit, et.BurstShotWrapper_m_pBurstShotNotifyCallback_set),
                               (other, et.CinemaGraphWrapper_m_pCinemaGraphImageSizeCallback_set)):
            try:
                setter(target, held)
                print("taken")
            except ValueError as error:
                print(error)
        et.PanoramaWrapper_m_pPanoramaNotifyCallback_set(kit, held)  # its own slot: kept
        print(int(et.PanoramaWrapper_m_pPanoramaNotifyCallback_get(other)) != int(held),
              int(et.PanoramaWrapper_m_pPanoramaNotifyCallback_get(kit)) == int(held))
        notes = Notes()
        assert et.PanoramaWrapper_InitializePanorama(kit, None, None, notes) == 0
        fake.command("notify pa 2")
        print(notes.wait(1))
        et.delete_PyEditToolkit(other)
        print("deleted")
    """)
    lines = out.splitlines()
    assert lines[:3] == [
        "in method 'PanoramaWrapper_m_pPanoramaNotifyCallback_set', the holder belongs to another tool",
        "in method 'BurstShotWrapper_m_pBurstShotNotifyCallback_set', the holder belongs to another tool",
        "in method 'CinemaGraphWrapper_m_pCinemaGraphImageSizeCallback_set', the holder belongs to another tool"]
    assert lines[3:5] == ["True True", "PA_END_RENDER"]
    assert "deleted" in lines[5:]


def test_the_buffer_callable_answers_objects_or_addresses_of_buffers_the_script_holds(fake_tree):
    # A buffer object (the script keeps its own reference), the address of
    # a buffer the script holds (handed over: its later Release is refused),
    # and addresses of no buffer the script holds: a released one, another
    # object's, the top of the address space (nothing read).
    run_fake(fake_tree, """
        import _PyQelBufferUtility as u
        maker = u.new_PyQelBufferUtility()
        def answered():
            b = u.PyQelBufferUtility_GetEmptyBuffer(maker, 4, 2, 4)
            ctypes.memmove(int(cb.CQELImageBuffer_GetData(b)), bytes(range(32)), 32)
            return b
        kept, held, gone = answered(), answered(), answered()
        gone_address = int(gone)
        assert cb.IImageBuffer_Release(gone) == 0
        notes = Notes()
        answers = {"object.png": kept, "held.png": int(held), "gone.png": gone_address,
                   "foreign.png": id(notes), "top.png": 2**64 - 16}
        size = lambda path: (4, 2)
        buffer = lambda path: answers[path]
        assert et.PanoramaWrapper_InitializePanorama(kit, size, buffer, notes) == 0
        assert et.PanoramaWrapper_StartProdoctionStitch(kit, list(answers)) == 0
        assert notes.wait(1) == "PA_END_STITCH"
        fetched = {line.split()[1]: line.split()[6] for line in fake.log() if line.startswith("fetch")}
        assert fetched == {"object.png": "1", "held.png": "1", "gone.png": "0", "foreign.png": "0", "top.png": "0"}
        assert cb.IImageBuffer_GetWidth(kept) == 4 and cb.IImageBuffer_Release(kept) == 0
        try:
            cb.IImageBuffer_Release(held)
            raise AssertionError("a buffer handed over is released again")
        except TypeError as e:
            assert "IImageBuffer_Release" in str(e)
        assert et.PanoramaWrapper_EndProductionStitch(kit) == 0
        assert et.PanoramaWrapper_ReleasePanorama(kit) == 0
        u.delete_PyQelBufferUtility(maker)
    """)
