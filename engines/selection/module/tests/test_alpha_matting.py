"""The alpha-matting tool through the staged module, against the fake
selection engine (its matte is the initial one with finished strokes painted
on, its foreground the source, and it logs every soft-masking call) and
against the built engine."""

import os
import subprocess
import sys
import textwrap

import pytest

# What every script starts with: the object, a BGRA source whose pixels
# name their place, buffer helpers and the fake's call log.
PRELUDE = """
import ctypes, os, sys
import _PyCodecBridge as cb
KELTO = os.path.join(sys.path[0], "..", "Kernel", "ImageRetouch", "Kelto.so")
kelto = ctypes.CDLL(KELTO)
obj = sk.new_PySelectionKit()

def address(buf):
    return int(cb.CQELImageBuffer_GetData(buf))

def geometry(buf):
    return cb.IImageBuffer_GetWidth(buf), cb.IImageBuffer_GetHeight(buf), cb.IImageBuffer_GetBytesPerPixel(buf)

def pixels(buf):
    w, h, b = geometry(buf)
    return ctypes.string_at(address(buf), w * h * b)

def make(w, h, bpp, data=b""):
    buf = sk.PySelectionKit_DeCompressMask(obj, b"", w, h, bpp, 1)
    if data:
        ctypes.memmove(address(buf), bytes(data), len(data))
    return buf

def refs(buf):
    return cb.CQELImageBuffer_GetRefCount(buf)

def take_log():
    if not hasattr(kelto, "FakeKelto_TakeSoftLog"):
        return []
    out = ctypes.create_string_buffer(1 << 16)
    kelto.FakeKelto_TakeSoftLog(out, len(out))
    return out.value.decode().splitlines()

def px(x, y):
    return bytes((x & 255, y & 255, (x + y) & 255, 255))

W, H = 400, 300
SRC = b"".join(px(x, y) for y in range(H) for x in range(W))
src = make(W, H, 4, SRC)

def crop(data, w, bpp, left, top, cw, ch):
    return b"".join(data[((top + y) * w + left) * bpp:((top + y) * w + left + cw) * bpp] for y in range(ch))

def mask_with(blocks, w=W, h=H):
    data = bytearray(w * h)
    for left, top, bw, bh in blocks:
        for y in range(top, top + bh):
            data[y * w + left:y * w + left + bw] = b"\\xff" * bw
    return bytes(data)

def view_of(alpha, left, top, w, h):
    # The fake's view at scale 1: source colours, the matte as alpha.
    return b"".join(SRC[((top + y) * W + left + x) * 4:((top + y) * W + left + x) * 4 + 3]
                    + bytes((alpha[(top + y) * W + left + x],))
                    for y in range(h) for x in range(w))
"""


# The built engine's road from a photo, its selection and strokes to the
# confirmed matte: set PW, PH, photo, portrait, selection, STROKES and
# RADIUS first; leaves view, picture, matte and its pixels in alpha.
MATTE = """        REGION = (0, 0, PW, PH, 1.0)
        view = sk.PySelectionKit_AlphaMat_Initialize(obj, portrait, [], 1.0, REGION, False, selection)
        assert geometry(view) == (PW, PH, 4)
        picture = make(PW, PH, 4, photo)
        assert sk.PySelectionKit_AlphaMat_SetForeBufferROI(obj, picture) == 0
        for kind, points in STROKES:
            buffers = [sk.PySelectionKit_AlphaMat_StartStroke(obj, points[0][0], points[0][1], RADIUS, kind)]
            buffers += [sk.PySelectionKit_AlphaMat_UpdateStroke(obj, x, y, RADIUS) for x, y in points[1:]]
            buffers.append(sk.PySelectionKit_AlphaMat_EndStroke(obj, 1.0, REGION))
            assert None not in buffers, kind
            for buf in buffers:
                cb.IImageBuffer_Release(buf)
        assert sk.PySelectionKit_AlphaMat_Confirm(obj) == 0
        matte = sk.PySelectionKit_AlphaMat_GetConfirmedMask(obj)
        assert geometry(matte) == (PW, PH, 1)
        alpha = pixels(matte)
"""


@pytest.fixture
def fake(tree):
    run = tree(kelto="fake_kelto.so")
    return lambda code: run(PRELUDE + textwrap.dedent(code))


def test_initialise_describes_the_source_and_matte_and_refuses_what_it_cannot_read(fake):
    out = fake("""
        runs = [(15, 25, 5)]
        view = sk.PySelectionKit_AlphaMat_Initialize(obj, src, runs, 1.0, (10, 20, 40, 30, 1.0), False, None)
        assert geometry(view) == (40, 30, 4)
        log = take_log()
        assert log == ["Initialize 400 300 4 1600 1 alpha 400 300 400 scale 1", "Run 1 10 20 40 30",
                       "ViewImage 10 20 40 30 160", "Matte 10 20 40 30 40"], log
        first = pixels(view)
        assert first == view_of(mask_with([(15, 25, 5, 1)]), 10, 20, 40, 30)
        assert refs(src) == 2  # the script's and the module's
        cb.IImageBuffer_Release(view)

        # A mask buffer is the matte: the runs and the invert flag are not read.
        mask = make(W, H, 1, mask_with([(0, 22, 400, 3)]))
        view = sk.PySelectionKit_AlphaMat_Initialize(obj, src, [(0, 0, 400)], 1.0, (10, 20, 40, 30, 1.0), True, mask)
        kept = pixels(view)
        assert kept == view_of(mask_with([(0, 22, 400, 3)]), 10, 20, 40, 30)
        assert refs(src) == 2
        cb.IImageBuffer_Release(view)
        take_log()

        # A 3-byte source or a 2-byte mask would be read past its end: refused
        # with nothing changed, and the last error left alone.
        small = make(W, H, 3)
        wide_mask = make(W, H, 2)
        other = make(W, H, 4)
        print("refused", sk.PySelectionKit_AlphaMat_Initialize(obj, small, [], 1.0, (0, 0, 4, 4, 1.0), False, None))
        print("refused", sk.PySelectionKit_AlphaMat_Initialize(obj, other, [], 1.0, (0, 0, 4, 4, 1.0), False,
                                                                wide_mask))
        short_mask = make(W, H - 1, 1)
        print("refused", sk.PySelectionKit_AlphaMat_Initialize(obj, other, [], 1.0, (0, 0, 4, 4, 1.0), False,
                                                                short_mask))
        assert sk.PySelectionKit_GetLastErrorHr(obj) == 0
        assert take_log() == []
        assert (refs(small), refs(other), refs(src)) == (1, 1, 2)
        view = sk.PySelectionKit_AlphaMat_UpdateViewROIImages(obj, 1.0)
        assert pixels(view) == kept  # the same source, matte and region
        cb.IImageBuffer_Release(view)

        # An empty region gives no view, rather than a buffer of a negative size.
        print("empty", sk.PySelectionKit_AlphaMat_Commit(obj, 1.0, (10, 20, -5, 30, 1.0)))
        print("malformed", sk.PySelectionKit_AlphaMat_Commit(obj, 1.0, "region"))
        assert sk.PySelectionKit_AlphaMat_Uninitialize(obj) == 0
        assert refs(src) == 1
        for buf in (src, mask, small, wide_mask, other, short_mask):
            cb.IImageBuffer_Release(buf)
        sk.delete_PySelectionKit(obj)
    """)
    refused = "[Assert] AlphaMat_Initialize: the {} , Error! hr=80070057\nrefused None\n"
    source = refused.format("source must be interleaved BGRA")
    mask = refused.format("mask buffer must be 1 byte a pixel of the source's size")
    assert out.startswith(source + mask + mask + "empty None\nmalformed None\n")


def test_stroke_previews_blend_the_view_picture_over_the_kept_view(fake):
    fake("""
        L, T, VW, VH = 100, 50, 60, 40
        REGION = (L, T, VW, VH, 1.0)
        view = sk.PySelectionKit_AlphaMat_Initialize(obj, src, [], 1.0, REGION, False, None)
        kept = pixels(view)
        cb.IImageBuffer_Release(view)

        # Without a view picture there is nothing to blend.
        assert sk.PySelectionKit_AlphaMat_StartStroke(obj, 120, 70, 5) is None
        # Kinds outside 0 to 3 never reach the engine.
        take_log()
        assert sk.PySelectionKit_AlphaMat_StartStroke(obj, 120, 70, 5, 4) is None
        assert sk.PySelectionKit_AlphaMat_StartStroke(obj, 120, 70, 5, -1) is None
        assert take_log() == []

        PIC = bytes((7, 8, 9, 10)) * (VW * VH)
        pic = make(VW, VH, 4, PIC)
        assert sk.PySelectionKit_AlphaMat_SetForeBufferROI(obj, pic) == 0
        assert refs(pic) == 2
        assert sk.PySelectionKit_AlphaMat_SetForeBufferROI(obj, None) == -0x7FFFBFFD

        def expected(dabs, base):
            out = bytearray(base)
            for y in range(VH):
                for x in range(VW):
                    if any((x - (cx - L)) ** 2 + (y - (cy - T)) ** 2 <= r * r for cx, cy, r in dabs):
                        out[(y * VW + x) * 4:(y * VW + x) * 4 + 4] = bytes((7, 8, 9, 127))
            return bytes(out)

        preview = sk.PySelectionKit_AlphaMat_StartStroke(obj, 120, 70, 5, 2)
        assert geometry(preview) == (VW, VH, 4)
        assert pixels(preview) == expected([(120, 70, 5)], kept)
        cb.IImageBuffer_Release(preview)
        assert take_log() == ["StartStroke 2", "UpdateStroke 120 70 5", "StrokeMask 400 300 100 50 60 40 60"]
        preview = sk.PySelectionKit_AlphaMat_UpdateStroke(obj, 130, 72, 5)
        assert pixels(preview) == expected([(120, 70, 5), (130, 72, 5)], kept)  # the stroke so far
        cb.IImageBuffer_Release(preview)

        # The quick view has the new matte; a preview after it still blends
        # over the kept view.
        quick = sk.PySelectionKit_AlphaMat_EndStroke(obj, 1.0, REGION)
        assert pixels(quick)[(20 * VW + 20) * 4 + 3] == 255
        cb.IImageBuffer_Release(quick)
        assert sk.PySelectionKit_AlphaMat_UpdateStroke(obj, 120, 70, 5) is None  # no stroke started
        preview = sk.PySelectionKit_AlphaMat_StartStroke(obj, 150, 80, 3, 3)
        assert pixels(preview) == expected([(150, 80, 3)], kept)
        cb.IImageBuffer_Release(preview)
        quick = sk.PySelectionKit_AlphaMat_EndStroke(obj, 1.0, REGION)
        assert quick is not None
        cb.IImageBuffer_Release(quick)

        # Undo steps back through the strokes; the preview is the kept view's still.
        take_log()
        quick = sk.PySelectionKit_AlphaMat_Undo(obj, 1.0, REGION, 2)
        assert take_log()[0] == "Undo 2"
        assert pixels(quick) == kept
        cb.IImageBuffer_Release(quick)
        assert sk.PySelectionKit_AlphaMat_Redo(obj, 1.0, REGION, 3) is None  # only two to redo
        quick = sk.PySelectionKit_AlphaMat_Redo(obj, 1.0, REGION, 1)
        assert pixels(quick)[(20 * VW + 20) * 4 + 3] == 255
        cb.IImageBuffer_Release(quick)
        preview = sk.PySelectionKit_AlphaMat_StartStroke(obj, 101, 51, 1, 0)
        assert pixels(preview) == expected([(101, 51, 1)], kept)
        cb.IImageBuffer_Release(preview)

        # A view picture of another size than the view region is not read.
        small = make(VW - 1, VH, 4)
        assert sk.PySelectionKit_AlphaMat_SetForeBufferROI(obj, small) == 0
        assert refs(pic) == 1
        assert sk.PySelectionKit_AlphaMat_UpdateStroke(obj, 120, 70, 5) is None
        assert sk.PySelectionKit_AlphaMat_Uninitialize(obj) == 0
        assert refs(small) == 1
        for buf in (src, pic, small):
            cb.IImageBuffer_Release(buf)
        sk.delete_PySelectionKit(obj)
    """)


def test_fore_buffer_crops_stay_inside_the_source(fake):
    fake("""
        view = sk.PySelectionKit_AlphaMat_Initialize(obj, src, [], 1.0, (0, 0, 8, 8, 1.0), False, None)
        cb.IImageBuffer_Release(view)
        cases = [
            ((100, 0, 500, 10), (0, 0, 400, 10)),
            ((300, 0, 200, 10), (200, 0, 200, 10)),
            ((-20, 0, 50, 10), (0, 0, 50, 10)),
            ((0, -5, 10, 400), (0, 0, 10, 300)),
            ((5, 295, 10, 20), (5, 280, 10, 20)),
            ((7, 9, 3, 2), (7, 9, 3, 2)),
        ]
        for region, (left, top, w, h) in cases:
            out = sk.PySelectionKit_AlphaMat_GetForeBufferROI(obj, region + (1.0,))
            assert geometry(out) == (w, h, 4), region
            assert pixels(out) == crop(SRC, W, 4, left, top, w, h), region
            cb.IImageBuffer_Release(out)
        for region in ((0, 0, 0, 10), (0, 0, 10, -1)):
            assert sk.PySelectionKit_AlphaMat_GetForeBufferROI(obj, region + (1.0,)) is None, region
        assert sk.PySelectionKit_AlphaMat_Uninitialize(obj) == 0
        assert sk.PySelectionKit_AlphaMat_GetForeBufferROI(obj, (0, 0, 4, 4, 1.0)) is None  # no source
        cb.IImageBuffer_Release(src)
        sk.delete_PySelectionKit(obj)
    """)


def test_confirm_hands_out_the_matte_or_the_cut_out_once(fake):
    out = fake("""
        BLOCK = mask_with([(50, 40, 10, 6)])
        mask = make(W, H, 1, BLOCK)
        view = sk.PySelectionKit_AlphaMat_Initialize(obj, src, [], 1.0, (0, 0, 20, 20, 1.0), False, mask)
        cb.IImageBuffer_Release(view)
        take_log()
        assert sk.PySelectionKit_AlphaMat_Confirm(obj) == 0
        assert take_log() == ["Run 1 0 0 400 300", "ViewImage 0 0 400 300 1600", "Matte 0 0 400 300 400"]
        whole = sk.PySelectionKit_AlphaMat_GetConfirmedResult(obj, False)
        assert geometry(whole) == (W, H, 4)
        assert pixels(whole) == view_of(BLOCK, 0, 0, W, H)
        assert sk.PySelectionKit_AlphaMat_GetConfirmedMask(obj) is None  # handed out already

        # A second confirmation gives the first pair back (the sanitizer run
        # sees a leak otherwise); the cut-out is the block's pixels.
        assert sk.PySelectionKit_AlphaMat_Confirm(obj) == 0
        assert sk.PySelectionKit_AlphaMat_Confirm(obj) == 0
        cut = sk.PySelectionKit_AlphaMat_GetConfirmedResult(obj)
        assert geometry(cut) == (10, 6, 4)
        assert pixels(cut) == view_of(BLOCK, 50, 40, 10, 6)
        assert sk.PySelectionKit_AlphaMat_Confirm(obj) == 0
        matte = sk.PySelectionKit_AlphaMat_GetConfirmedMask(obj)
        assert (geometry(matte), pixels(matte)) == ((W, H, 1), BLOCK)
        assert sk.PySelectionKit_AlphaMat_GetConfirmedResult(obj, False) is None
        for buf in (whole, cut, matte, mask):
            cb.IImageBuffer_Release(buf)

        # Nothing opaque: no cut-out, and the matte is still there to take.
        view = sk.PySelectionKit_AlphaMat_Initialize(obj, src, [], 1.0, (0, 0, 20, 20, 1.0), False, None)
        cb.IImageBuffer_Release(view)
        assert sk.PySelectionKit_AlphaMat_Confirm(obj) == 0
        print("cut", sk.PySelectionKit_AlphaMat_GetConfirmedResult(obj, True))
        matte = sk.PySelectionKit_AlphaMat_GetConfirmedMask(obj)
        assert (geometry(matte), pixels(matte)) == ((W, H, 1), bytes(W * H))
        cb.IImageBuffer_Release(matte)
        assert sk.PySelectionKit_AlphaMat_Uninitialize(obj) == 0
        assert refs(src) == 1
        print("nothing", sk.PySelectionKit_AlphaMat_Confirm(obj))  # no source
        cb.IImageBuffer_Release(src)
        sk.delete_PySelectionKit(obj)
    """)
    assert out.startswith("[Assert] m_SelectionTool.SelectionGetMaskROI(dstForeImage, rectROI) , Error! hr=80000008\n"
                          "cut None\nnothing 0\n")


def test_quick_views_leave_the_kept_view_and_scale(fake):
    fake("""
        REGION = (0, 0, 40, 30, 1.0)
        view = sk.PySelectionKit_AlphaMat_Initialize(obj, src, [], 1.0, REGION, False, None)
        cb.IImageBuffer_Release(view)
        pic = make(40, 30, 4, bytes((1, 2, 3, 4)) * 1200)
        sk.PySelectionKit_AlphaMat_SetForeBufferROI(obj, pic)
        before = sk.PySelectionKit_AlphaMat_StartStroke(obj, 10, 10, 2, 0)
        take_log()

        quick = sk.PySelectionKit_AlphaMat_UpdateFastBG(obj, 0.5, (4, 6, 20, 15, 0.5))
        assert take_log() == ["Run 0.5 4 6 20 15", "ViewImage 4 6 20 15 80", "Matte 4 6 20 15 20"]
        half = b"".join(SRC[((12 + 2 * y) * W + 8 + 2 * x) * 4:((12 + 2 * y) * W + 8 + 2 * x) * 4 + 3] + b"\\0"
                       for y in range(15) for x in range(20))
        assert pixels(quick) == half
        cb.IImageBuffer_Release(quick)

        # The stroke still sees the kept view at the kept scale.
        after = sk.PySelectionKit_AlphaMat_UpdateStroke(obj, 10, 10, 2)
        assert take_log() == ["UpdateStroke 10 10 2", "StrokeMask 400 300 0 0 40 30 40"]
        assert pixels(after) == pixels(before)
        view = sk.PySelectionKit_AlphaMat_UpdateViewROIImages(obj, 1.0)
        assert take_log()[0] == "Run 1 0 0 40 30"
        for buf in (before, after, view):
            cb.IImageBuffer_Release(buf)

        # A new region and scale kept: later strokes are drawn for that view.
        view = sk.PySelectionKit_AlphaMat_Commit(obj, 0.5, (10, 10, 40, 30, 0.5))
        assert take_log()[0] == "Run 0.5 10 10 40 30"
        cb.IImageBuffer_Release(view)
        cb.IImageBuffer_Release(sk.PySelectionKit_AlphaMat_EndStroke(obj, 0.5, (10, 10, 20, 30, 0.5)))
        take_log()
        preview = sk.PySelectionKit_AlphaMat_StartStroke(obj, 40, 40, 2, 1)
        assert take_log()[-1] == "StrokeMask 200 150 10 10 40 30 40"
        cb.IImageBuffer_Release(preview)
        assert sk.PySelectionKit_AlphaMat_Uninitialize(obj) == 0
        for buf in (src, pic):
            cb.IImageBuffer_Release(buf)
        sk.delete_PySelectionKit(obj)
    """)


def test_without_an_engine_object_every_call_answers_none(fake):
    out = fake("""
        print("view", sk.PySelectionKit_AlphaMat_UpdateViewROIImages(obj, 1.0))
        print("stroke", sk.PySelectionKit_AlphaMat_StartStroke(obj, 1, 1, 1))
        print("undo", sk.PySelectionKit_AlphaMat_Undo(obj, 1.0, (0, 0, 4, 4, 1.0), 1))
        print("uninit", sk.PySelectionKit_AlphaMat_Uninitialize(obj))
        cb.IImageBuffer_Release(src)
        sk.delete_PySelectionKit(obj)
    """)
    missing = "[Assert]FUNCTION : file:  , Null Pointer : m_pAlphaMatting\n"
    failed = "[Assert] m_AlphaMatting.Uninitialize(&m_KeltoLoader) , Error! hr=80004003\n"
    # The view region is empty until one is given: no engine call at all.
    assert out.startswith("view None\n" + missing + "stroke None\n" + missing + "undo None\n"
                          + missing + failed + "uninit 0\n")


def test_built_engine_mattes_a_portrait_with_both_strokes(tree, app_dir):
    if not os.path.exists(os.path.join(app_dir, "Kernel", "ImageRetouch", "Kelto.so")):
        pytest.skip("the selection engine is not staged")
    tree()(PRELUDE + textwrap.dedent(f"""
        # A head and shoulders on a textured background; the current
        # selection is the head, rough at its edge.
        PW, PH = 96, 128
        def head(x, y):
            return ((x - 48) / 22) ** 2 + ((y - 45) / 28) ** 2 <= 1
        def body(x, y):
            return y > 80 and abs(x - 48) < 10 + (y - 80)
        photo = bytearray()
        for y in range(PH):
            for x in range(PW):
                c = (150, 180, 230) if head(x, y) else (60, 60, 200) if body(x, y) else (90 + (7 * x + 3 * y) % 11, 70, 40)
                photo += bytes(c) + b"\\xff"
        portrait = make(PW, PH, 4, photo)
        selection = make(PW, PH, 1, bytes(255 if head(x, y) else 0 for y in range(PH) for x in range(PW)))
        # Foreground down the body, background across the head.
        STROKES = ((2, [(48, 100), (48, 112)]), (3, [(48, 40), (60, 40)]))
        RADIUS = 6
{MATTE}        fore = [alpha[y * PW + x] for y in range(104, 108) for x in range(46, 51)]  # inside the feathered edge
        back = [alpha[y * PW + x] for y in range(37, 44) for x in range(48, 57)]
        assert set(fore) == {{255}} and set(back) == {{0}}, (fore, back)
        assert alpha[60 * PW + 48] == 255 and alpha[5 * PW + 5] == 0  # the rest of head and background
        assert sk.PySelectionKit_AlphaMat_Uninitialize(obj) == 0
        for buf in (view, picture, portrait, selection, matte, src):
            cb.IImageBuffer_Release(buf)
        sk.delete_PySelectionKit(obj)
    """))


def test_built_engine_mattes_a_portrait_photo_with_both_strokes(tree, app_dir, tmp_path):
    """scikit-image's astronaut at 128 x 128 (the test data the build
    unpacks): the selection a rough ellipse round the head, one foreground
    stroke down the face and one background stroke across the grey wall
    beside it; the confirmed matte is 255 and 0 inside them."""
    if not os.path.exists(os.path.join(app_dir, "Kernel", "ImageRetouch", "Kelto.so")):
        pytest.skip("the selection engine is not staged")
    photo = os.path.join(os.environ["VX_BINARY_DIR"], "test-data", "skimage", "usr", "lib", "python3",
                         "dist-packages", "skimage", "data", "astronaut.png")
    if not os.path.exists(photo):
        pytest.skip("no astronaut portrait in the test data")
    # Decoded and scaled by the imaging library in an interpreter of its
    # own, outside the leak checker: what the library keeps until exit is
    # not this module's.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONMALLOC")}
    raw = tmp_path / "portrait.bgra"
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(f"""
        from PIL import Image
        rgb = Image.open({photo!r}).convert("RGB").resize((128, 128)).tobytes()
        bgra = b"".join(bytes((rgb[i + 2], rgb[i + 1], rgb[i], 255)) for i in range(0, len(rgb), 3))
        open({str(raw)!r}, "wb").write(bgra)
    """)], env=env, capture_output=True, text=True, timeout=120)
    if "No module named 'PIL'" in done.stderr:
        pytest.skip("no imaging library")
    assert done.returncode == 0, done.stderr
    tree()(PRELUDE + textwrap.dedent(f"""
        PW, PH = 128, 128
        photo = open({str(raw)!r}, "rb").read()
        portrait = make(PW, PH, 4, photo)
        head = lambda x, y: ((x - 57) / 17) ** 2 + ((y - 28) / 21) ** 2 <= 1
        selection = make(PW, PH, 1, bytes(255 if head(x, y) else 0 for y in range(PH) for x in range(PW)))
        STROKES = ((2, [(56, 26), (56, 38)]), (3, [(80, 20), (90, 20)]))
        RADIUS = 4
{MATTE}        fore = [alpha[y * PW + x] for y in range(28, 37) for x in range(55, 58)]  # inside the feathered edge
        back = [alpha[y * PW + x] for y in range(19, 22) for x in range(82, 89)]
        assert set(fore) == {{255}} and set(back) == {{0}}, (fore, back)
        assert sk.PySelectionKit_AlphaMat_Uninitialize(obj) == 0
        for buf in (view, picture, portrait, selection, matte, src):
            cb.IImageBuffer_Release(buf)
        sk.delete_PySelectionKit(obj)
    """))
