"""The content-aware fill tool: a fill through the staged photo engine, and
its refusals, results and worker through the photo-engine stand-in."""

from conftest import script, E_FAIL, E_POINTER, PY_E_INVALID_ARGUMENT, PY_E_OUT_OF_MEMORY, UNUSED_TOOL_LINES

# What the object's destruction prints once its fill tool was released.
HDR_UNUSED = UNUSED_TOOL_LINES.splitlines()[2:]

# A 64 x 48 picture with a centred 16 x 12 mask.
MASKED = """
W, H = 64, 48
INSIDE = {(x, y) for y in range(18, 30) for x in range(24, 40)}
mask = make(W, H, 1, bytes(255 if (x, y) in INSIDE else 0 for y in range(H) for x in range(W)))

def changed(before, after):
    return {(i // 4 % W, i // 4 // W) for i in range(len(after)) if after[i] != before[i]}

def wait_for_progress(obj):
    import time
    end = time.monotonic() + 300  # however loaded the machine
    while et.CAFWrapper_QueryFillProgress(obj)[1] < 100 and time.monotonic() < end:
        time.sleep(0.01)
"""


def test_fill_through_the_staged_engine(tree, photo_crop):
    out = tree.run(script(photo_crop, MASKED, """
        obj = et.new_PyEditToolkit()
        image, before = make_photo(W, H)
        print(et.CAFWrapper_StartFillProcess(obj, None, mask, 1))
        print(et.CAFWrapper_StartFillProcess(obj, image, mask, 1))
        wait_for_progress(obj)
        result = et.CAFWrapper_GetFillResult(obj)
        print(et.CAFWrapper_QueryFillProgress(obj))
        moved = changed(before, pixels(result))
        print(moved <= INSIDE, len(moved) > len(INSIDE) // 2)
        release(result)

        # A start while a fill runs waits for it: never the engine's busy answer.
        print(et.CAFWrapper_StartFillProcess(obj, image, mask, 2), et.CAFWrapper_StartFillProcess(obj, image, mask, 3))
        release(et.CAFWrapper_GetFillResult(obj))
        print(et.CAFWrapper_QueryFillProgress(obj)[0])

        # Without a mask the engine has none since the image was set. The
        # worker's failure line may come before the start returns: its answer
        # is printed once the result was waited for.
        started = et.CAFWrapper_StartFillProcess(obj, image, None, 4)
        release(et.CAFWrapper_GetFillResult(obj))
        print(started)
        print(et.CAFWrapper_QueryFillProgress(obj)[0])
        release(image, mask)
        et.delete_PyEditToolkit(obj)
    """), debug=True)
    assert out.splitlines() == ["None", "0", "(0, 100, 0)", "True True", "0 0", "0",
                                "[Assert] pCAF->GetFillImage() , Error! hr=84000000", "0",
                                str(PY_E_INVALID_ARGUMENT)] + HDR_UNUSED
    assert " No Mask, using nSeed to get new result" in tree.debug_lines


def test_fill_refusals_and_results(tree):
    tree.use_fake_ambrel()
    out = tree.run(script(MASKED, """
        obj = et.new_PyEditToolkit()
        image = make(W, H, 4)
        for depth in (3, 6):  # the engine would read 8 bytes a pixel
            other = make(W, H, depth)
            print(et.CAFWrapper_StartFillProcess(obj, other, mask, 1), repr(fake.calls()))
            release(other)
        wide_mask = make(W, H, 4)
        print(et.CAFWrapper_StartFillProcess(obj, image, wide_mask, 1), repr(fake.calls()))
        print(et.CAFWrapper_CancelFillProcess(obj))

        fake.ScriptFill(-2147024882, 4096, 0)  # out of memory
        print(et.CAFWrapper_StartFillProcess(obj, image, mask, 7))
        release(et.CAFWrapper_GetFillResult(obj))
        print(et.CAFWrapper_QueryFillProgress(obj), fake.calls())

        # The result waits for the worker's fill, however early it is asked.
        fake.ScriptFill(0, 0, 200)
        print(et.CAFWrapper_StartFillProcess(obj, image, mask, 8))
        release(et.CAFWrapper_GetFillResult(obj))
        print(et.CAFWrapper_QueryFillProgress(obj))
        print(et.CAFWrapper_CancelFillProcess(obj), et.CAFWrapper_CancelFillProcess(obj))
        print(et.CAFWrapper_ReleaseFillImage(obj), et.CAFWrapper_GetFillResult(obj))
        release(image, mask, wide_mask)
        et.delete_PyEditToolkit(obj)
    """), debug=True)
    # The worker writes the failed fill's line while the script prints on:
    # it comes after the start's answer, in no fixed place among the rest,
    # possibly between a printed text and its line end.
    failed = "[Assert] pCAF->GetFillImage() , Error! hr=82000002\n"
    assert out.count(failed) == 1 and out[:out.index(failed)].count("\n") >= 4
    lines = out.replace(failed, "", 1).splitlines()
    assert lines[:5] == [f"{E_FAIL} ''", f"{E_FAIL} ''", f"{E_FAIL} 'SetFillImage(64x48,256,0)'", "0", "0"]
    assert lines[5:] == [f"({PY_E_OUT_OF_MEMORY}, 100, 4096) SetFillImage(64x48,256,0) SetFillMask(64x48,64) "
                         "GetFillImage(64x48,7)", "0", "(0, 100, 0)", "0 0", "0 None"] + UNUSED_TOOL_LINES.splitlines()
    assert [line for line in tree.debug_lines if line.startswith(" unsupported bpp")] == [
        " unsupported bpp 3", " unsupported bpp 6", " unsupported bpp 4"]
    assert " no need to cancel" in tree.debug_lines


def test_tool_alone_without_an_engine(et):
    tool = et.new_CAFWrapper()
    assert et.CAFWrapper_QueryFillProgress(tool) == (E_POINTER, -1, 0)
    assert et.CAFWrapper_GetFillResult(tool) is None
    et.delete_CAFWrapper(tool)


def test_tool_destroyed_mid_fill(tree):
    # The destructor stops the fill and waits for its worker; the images
    # the tool held are given back (the leak-checked pass sees any kept).
    tree.use_fake_ambrel()
    out = tree.run(script(MASKED, """
        tool = et.new_CAFWrapper()
        print(et.AmbrelLoader_LoadAmbrel(tool))
        image = make(W, H, 4)
        fake.ScriptFill(0, 0, 60000)
        print(et.CAFWrapper_StartFillProcess(tool, image, mask, 1))
        release(image, mask)
        et.delete_CAFWrapper(tool)
        print("CancelFillProcess" in fake.calls(), fake.Live())
    """))
    assert out == "0\n0\nTrue 0\n"
