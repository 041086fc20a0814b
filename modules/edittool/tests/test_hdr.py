"""The multi-frame HDR tool: three bracketed frames merged through the staged
photo engine, and the tool's refusals, conversions and settings."""

from conftest import script, E_FAIL, E_INVALIDARG, E_POINTER, PY_E_INVALID_ARGUMENT, PY_E_OUT_OF_MEMORY

# Three 96 x 64 frames of one photo crop in linear light, 16 bits a channel
# (6 bytes a pixel), at half, once and twice the exposure; callables that
# answer the engine's requests from them.
FRAMES = """
import struct, time
W, H = 96, 64
photo, data = make_photo(W, H)
release(photo)
linear = [((data[i] / 255.0) ** 2.2) * 65535 for i in range(len(data))]
EXPOSURE = (1 / 200, 1 / 100, 1 / 50)

def frame(scale, width=W, bpp=6):
    out = bytearray(width * H * bpp)
    for y in range(H):
        for x in range(width):
            p = y * W + min(x, W - 1)
            for k in range(3):
                struct.pack_into("<H", out, (y * width + x) * bpp + 2 * k, min(65535, int(linear[p * 4 + k] * scale + 0.5)))
    return make(width, H, bpp, bytes(out))

frames = [frame(s) for s in (0.5, 1, 2)]
obj = et.new_PyEditToolkit()
answers = []

def size(i):
    return (W, H)

def buffer(i):
    answers.append(et.MHDR_SetMutiFrameHDRImageBuffer(obj, frames[i], i, EXPOSURE[i], 4.0, 100))
    return answers[-1] == 0

def finished():
    # Polled, then asked for something that waits for the worker's action.
    end = time.monotonic() + 300  # however loaded the machine
    while et.MHDR_QueryMutiFrameHDRProgress(obj)[1] < 100 and time.monotonic() < end:
        time.sleep(0.01)
    et.MHDR_GetMutiFrameHDRProductionSize(obj)
    return et.MHDR_QueryMutiFrameHDRProgress(obj)

def ended():
    et.MHDR_GetMutiFrameHDRProductionSize(obj)
    return et.MHDR_QueryMutiFrameHDRProgress(obj)
"""


def test_merge_through_the_staged_engine(tree, photo_crop):
    out = tree.run(script(photo_crop, FRAMES, """
        print(et.MHDR_InitMutiFrameHDR(obj, size, buffer, "/tmp"))
        print(et.MHDR_StartMutiFrameHDR(obj, 3))
        print(finished(), set(answers))
        print(et.MHDR_GetMutiFrameHDRValidImage(obj))
        suggested = et.MHDR_GetMutiFrameHDRSuggestedSetting(obj)
        print(sorted(suggested))
        # Values that do not convert keep their defaults, with no error left.
        print(et.MHDR_SetMutiFrameHDRImageSetting(obj, {"BHDRDetailSetting": (1, 2, 3), "BHDRGhostMode": "on"}))
        w, h = et.MHDR_GetMutiFrameHDRPreviewSize(obj)
        preview = et.MHDR_GetMutiFrameHDRPreviewImage(obj, {})
        print(preview is not None and (cb.IImageBuffer_GetWidth(preview), cb.IImageBuffer_GetHeight(preview),
              cb.IImageBuffer_GetBytesPerPixel(preview), cb.CQELImageBuffer_GetColorSpace(preview),
              cb.CQELImageBuffer_GetBGamma(preview)) == (w, h, 8, 2, False))
        print(any(pixels(preview)))
        release(preview)
        print(et.MHDR_StartMutiFrameHDRProductionImage(obj, suggested))
        print(finished())
        production = et.MHDR_GetMutiFrameHDRProductionImage(obj)
        print(production is not None and (cb.IImageBuffer_GetBytesPerPixel(production),
                                          cb.CQELImageBuffer_GetColorSpace(production)) == (8, 2))
        release(production)
        print(et.MHDR_CancelMutiFrameHDR(obj), et.MHDR_GetMutiFrameHDRProductionImage(obj))
        print(et.MHDR_ReleaseMutiFrameHDR(obj))
        release(*frames)
        et.delete_PyEditToolkit(obj)
    """), debug=True)
    lines = out.splitlines()
    assert lines[:4] == ["0", "0", "(0, 100, 0) {0}", "[1, 1, 1]"]
    assert lines[4] == "['BHDRAlignment', 'BHDRDetailSetting', 'BHDRGhostMode', 'BHDRMasterIndex']"
    assert lines[5:13] == ["0", "True", "True", "0", "(0, 100, 2)", "True", "0 None", "0"]
    assert "[MHDRSetting] detail setting (50, 100, 50, 50)" in tree.debug_lines
    assert "[MHDRSetting] enable ghost mode 0" in tree.debug_lines


def test_refusals(tree, photo_crop):
    out = tree.run(script(photo_crop, FRAMES, """
        print(et.MHDR_QueryMutiFrameHDRProgress(obj))
        print(et.MHDR_InitMutiFrameHDR(obj, 5, buffer, "/tmp"))
        # A folder in bytes is refused; the callables are kept all the same.
        print(et.MHDR_InitMutiFrameHDR(obj, size, buffer, b"/tmp"))
        print(et.MHDR_StartMutiFrameHDR(obj, 3), ended(), set(answers))
        for count in (0, 33):
            print(et.MHDR_StartMutiFrameHDR(obj, count), ended()[::2])

        # Frames the engine did not ask for, or asked for once.
        print(et.MHDR_SetMutiFrameHDRImageBuffer(obj, frames[0], 0, 0.01, 4.0, 100))
        def twice(i):
            answers.append(et.MHDR_SetMutiFrameHDRImageBuffer(obj, frames[i], i, EXPOSURE[i], 4.0, 100))
            answers.append(et.MHDR_SetMutiFrameHDRImageBuffer(obj, frames[i], i, EXPOSURE[i], 4.0, 100))
            return True
        def shaped(made):
            def answer(i):
                answers.append(et.MHDR_SetMutiFrameHDRImageBuffer(obj, made, i, EXPOSURE[i], 4.0, 100))
                return answers[-1] == 0
            return answer
        deep, wide = make(W, H, 4), frame(1, width=W + 1)
        # Only the True object answers a frame request: 1 is no answer.
        cases = [(size, twice), (size, shaped(deep)), (size, shaped(wide)), (lambda i: (1, 2, 3), buffer),
                 (size, lambda i: 1 if buffer(i) else 0)]
        for size_callable, buffer_callable in cases:
            answers.clear()
            print(et.MHDR_InitMutiFrameHDR(obj, size_callable, buffer_callable, "/tmp"),
                  et.MHDR_StartMutiFrameHDR(obj, 3), ended()[0], sorted(set(answers)))

        # A request the callable left unanswered is over once it returns.
        # The worker's failure line may come while the answers are printed:
        # they are printed once the worker's action ended.
        started = et.MHDR_InitMutiFrameHDR(obj, size, lambda i: True, "/tmp"), et.MHDR_StartMutiFrameHDR(obj, 3)
        ended()
        print(*started)
        print(et.MHDR_SetMutiFrameHDRImageBuffer(obj, frames[0], 0, 0.01, 4.0, 100))

        # After a preview size the worker has no action to run.
        et.MHDR_GetMutiFrameHDRPreviewSize(obj)
        print(et.MHDR_HandleMutiFrameHDR(obj))
        # The pending-frame map crosses as an owned copy.
        copy = et.MHDR_m_mapBHDRImage_get(obj)
        print(et.MHDR_m_mapBHDRImage_set(obj, copy), "std::map< int,MultiFrameHDRImagePlanar * > *" in repr(copy))
        del copy
        try:
            et.MHDR_m_mapBHDRImage_set(obj, None)
        except ValueError as error:
            print(error)
        release(deep, wide, *frames)
        et.delete_PyEditToolkit(obj)
    """), debug=True)
    lines = [line for line in out.splitlines() if not line.startswith("[Assert] pMHDR->HandleMutiFrameHDR()")]
    assert lines[:4] == ["None", str(E_POINTER), str(E_INVALIDARG), "0 (0, 100, 0) {0}"]
    assert lines[4:7] == [f"0 ({PY_E_INVALID_ARGUMENT}, 0)"] * 2 + [str(E_INVALIDARG)]
    assert lines[7] == f"0 0 0 [{E_INVALIDARG}, 0]"  # each request answered once
    assert lines[8] == "[Assert] m_fnBufferToPlanar(pImageBuffer, pImage->p_buffer, pImage->stride) , Error! hr=80000008"
    assert lines[9:13] == [f"0 0 {PY_E_OUT_OF_MEMORY} [{E_FAIL}]", f"0 0 {PY_E_OUT_OF_MEMORY} [{E_INVALIDARG}]",
                           f"0 0 {PY_E_OUT_OF_MEMORY} []", f"0 0 {PY_E_OUT_OF_MEMORY} [0]"]
    assert lines[13:15] == ["0 0", str(E_INVALIDARG)]
    assert lines[15:18] == [str(E_INVALIDARG), "None True",
                            "invalid null reference in method 'MHDR_m_mapBHDRImage_set', argument 2 of type "
                            "'std::map<int,MultiFrameHDRImagePlanar * >'"]
    for line in ("[Failed!] the parameter must be callable.", "unsupported BPP 4", "frame #0 size mismatch",
                 "no action state 1"):
        assert line in tree.debug_lines, line


def test_tool_destroyed_mid_merge(tree, photo_crop):
    # The destructor stops the merge and waits for its worker, whose frame
    # callbacks still get the interpreter lock meanwhile; a callback's call
    # on the tool once its deletion has begun is refused as on a deleted
    # object, and the merge reports the frame it did not get.
    out = tree.run(script(photo_crop, FRAMES, """
        et.delete_PyEditToolkit(obj)
        tool = et.new_MHDR()
        print(et.AmbrelLoader_LoadAmbrel(tool), et.BufferAllocatorLoader_LoadBufferAllocator(tool))
        def slow(i):
            time.sleep(0.05)
            return et.MHDR_SetMutiFrameHDRImageBuffer(tool, frames[i], i, EXPOSURE[i], 4.0, 100) == 0
        print(et.MHDR_InitMutiFrameHDR(tool, size, slow, "/tmp"), et.MHDR_StartMutiFrameHDR(tool, 3))
        et.delete_MHDR(tool)
        release(*frames)
        print("deleted")
    """))
    lines = [line for line in out.splitlines() if not line.startswith("[Assert] pMHDR->HandleMutiFrameHDR()")]
    assert lines[-3:] == ["0 0", "0 0", "deleted"]
