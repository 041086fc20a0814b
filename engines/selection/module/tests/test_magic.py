"""The magic selection and magic wand through the module, against the
selection engine stand-in (whose call log shows what the module handed it)
and against the staged engine."""

import os
import subprocess
import sys
import textwrap

import pytest

# What every script below starts with: an object, image buffers filled
# through the codec module's buffer functions, the stand-in's call log.
PRELUDE = """
import ctypes, os
import _PyCodecBridge as cb
KELTO = os.path.join(sys.path[0], "..", "Kernel", "ImageRetouch", "Kelto.so")
obj = sk.new_PySelectionKit()

def make(w, h, bpp, data):
    buf = sk.PySelectionKit_DeCompressMask(obj, b"", w, h, bpp, 1)
    ctypes.memmove(int(cb.CQELImageBuffer_GetData(buf)), bytes(data), w * h * bpp)
    return buf

def take(buf):
    # The bytes of a returned mask, which the script then gives back.
    w, h, b = cb.IImageBuffer_GetWidth(buf), cb.IImageBuffer_GetHeight(buf), cb.IImageBuffer_GetBytesPerPixel(buf)
    data = ctypes.string_at(int(cb.CQELImageBuffer_GetData(buf)), w * h * b)
    cb.IImageBuffer_Release(buf)
    return (w, h, b), data

def address(buf):
    return "0x%x" % int(cb.CQELImageBuffer_GetData(buf))

def calls():
    fake = ctypes.CDLL(KELTO)
    fake.FakeKelto_Calls.restype = ctypes.c_char_p
    entries = fake.FakeKelto_Calls().decode().split()
    fake.FakeKelto_ClearCalls()
    return entries

def pixels(data, w):
    return {(i % w, i // w) for i, v in enumerate(data) if v}
"""

W, H = 64, 48
SKY, GRASS = (230, 180, 90), (40, 140, 60)  # BGR

# A two-colour picture: sky above a slanted horizon, grass below.
TWO_COLOURS = f"""
W, H = {W}, {H}
def sky(x, y):
    return y < 16 + x // 4
picture = bytearray()  # BGRA: the engine's wand takes 4-byte pixels only
for y in range(H):
    for x in range(W):
        picture += bytes({SKY} if sky(x, y) else {GRASS}) + b"\\xff"
SKY_AREA = {{(x, y) for y in range(H) for x in range(W) if sky(x, y)}}
HALF = {{(x, y) for y in range(H) for x in range(W // 2)}}
HALF_RUNS = [(0, y, W // 2) for y in range(H)]
"""


def script(*parts):
    return "".join(textwrap.dedent(part) for part in (PRELUDE,) + parts)


@pytest.mark.parametrize("engine", ["fake_kelto.so", "Kelto.so"])
def test_wand_merges_the_clicked_area_into_the_latest_selection(tree, engine):
    out = tree(kelto=engine)(script(TWO_COLOURS, """
        image = make(W, H, 4, picture)
        # (x, tolerance, merge mode, clear flag) -> the mask the call
        # answers, each from the left half selected; None for a click the
        # engine refuses.
        cases = [
            (40, 0.2, 0, False, SKY_AREA),
            (40, 0.2, 1, False, HALF | SKY_AREA),
            (40, 0.2, 2, False, HALF - SKY_AREA),
            (40, 0.2, 3, False, HALF & SKY_AREA),
            (40, 0.2, 4, False, None),
            (40, 1.5, 0, False, None),
            (-5, 0.2, 0, False, None),
            (W, 0.2, 0, False, None),
            (40, 0.2, 2, True, set()),
        ]
        for x, tolerance, mode, clear, expected in cases:
            assert sk.PySelectionKit_MagicWand_Initialize(obj, image, HALF_RUNS) == 0
            print("case", x, tolerance, mode, clear, flush=True)
            mask = sk.PySelectionKit_MagicWand_Apply(obj, x, 2, tolerance, True, False, mode, clear)
            if expected is None:
                assert mask is None, (x, tolerance, mode)
                continue
            geometry, data = take(mask)
            assert geometry == (W, H, 1)
            assert set(data) <= {0, 255}
            assert pixels(data, W) == expected, (tolerance, mode, clear)
        assert sk.PySelectionKit_MagicWand_Uninitialize(obj) == 0
        assert sk.PySelectionKit_MagicWand_Apply(obj, 40, 2, 0.2, True, False, 0, False) is None
        cb.IImageBuffer_Release(image)
        sk.delete_PySelectionKit(obj)
    """))
    lines = out.split("case ")[1:]
    assert len(lines) == 9, out
    refused = {"40 0.2 4 False", "40 1.5 0 False", "-5 0.2 0 False", "64 0.2 0 False"}
    for line in lines:
        case, printed = line.split("\n", 1)
        failed = ("[Assert] m_MagicWand.Apply(m_LatestSelectionResult, x, y, fTolerance, bContinuous, "
                  "bAntiAliasing, nMergeMode) , Error! hr=80000008\n")
        assert (failed in printed) == (case in refused), case


def test_wand_refuses_a_latest_selection_another_tool_remade(tree):
    # The polygon lasso remakes the shared mask at 32 x 16: the wand's
    # engine, given 64 x 48, must not be handed it, nor the magic selection's.
    out = tree(kelto="fake_kelto.so")(script(TWO_COLOURS, """
        image = make(W, H, 4, picture)
        assert sk.PySelectionKit_MagicWand_Initialize(obj, image, []) == 0
        assert sk.PySelectionKit_Selection_Initialize(obj, image, [], True) == 0
        assert sk.PySelectionKit_BasicLasso_Initialize(obj, [(0, 0, 8)], 32, 16) == 0
        calls()
        print("wand", sk.PySelectionKit_MagicWand_Apply(obj, 1, 1, 0.2, True, False, 0, True))
        print("magic", sk.PySelectionKit_Selection_MagicSelect(obj, [(1, 1)], 3, True, False, False, True))
        print("engine calls", [c for c in calls() if c.startswith(("Wand.Apply", "Magic.MagicSelect"))])
        # Initialised again, the tools work over the image's size.
        assert sk.PySelectionKit_MagicWand_Initialize(obj, image, []) == 0
        geometry, data = take(sk.PySelectionKit_MagicWand_Apply(obj, 40, 2, 0.2, True, False, 0, False))
        print("again", geometry, pixels(data, W) == SKY_AREA)
        cb.IImageBuffer_Release(image)
        sk.delete_PySelectionKit(obj)
    """))
    assert "wand None\nmagic None\nengine calls []\nagain (64, 48, 1) True\n" in out


def test_tools_never_initialised_answer_a_copy_of_the_latest_selection(tree):
    # The lasso makes a 32 x 16 latest mask; the wand and the magic
    # selection hold no engine object: their calls are refused, printed,
    # and the script gets the mask as it is (zeroed by the clear flag).
    out = tree(kelto="fake_kelto.so")(script("""
        RUNS = [(0, 0, 8), (4, 3, 2)]
        assert sk.PySelectionKit_BasicLasso_Initialize(obj, RUNS, 32, 16) == 0
        calls()
        for clear in (False, True):
            geometry, data = take(sk.PySelectionKit_MagicWand_Apply(obj, 1, 1, 0.2, True, False, 1, clear))
            print("wand", clear, geometry, sorted(pixels(data, 32)), flush=True)
        assert sk.PySelectionKit_BasicLasso_Initialize(obj, RUNS, 32, 16) == 0
        geometry, data = take(sk.PySelectionKit_Selection_MagicSelect(obj, [(1, 1)], 3, True, False, False, False))
        print("magic", geometry, sorted(pixels(data, 32)), flush=True)
        print("engine calls", calls())
        sk.delete_PySelectionKit(obj)
    """))
    selected = sorted([(x, 0) for x in range(8)] + [(4, 3), (5, 3)])
    no_wand = ("[Assert]FUNCTION : file:  , Null Pointer : m_pMagicWand\n"
               "[Assert] m_MagicWand.Apply(m_LatestSelectionResult, x, y, fTolerance, bContinuous, "
               "bAntiAliasing, nMergeMode) , Error! hr=80004003\n")
    no_magic = "[Assert]FUNCTION : file:  , Null Pointer : m_pMagicSelection\n"
    assert out.startswith(
        no_wand + f"wand False (32, 16, 1) {selected}\n" +
        no_wand + "wand True (32, 16, 1) []\n" +
        no_magic + "[Assert] m_MagicSelection.GetCurrentTimeStamp(nTimeStamp) , Error! hr=80004003\n" +
        no_magic + "[Assert] m_MagicSelection.MagicSelect(msStroke, m_LatestSelectionResult) , Error! hr=80004003\n"
        f"magic (32, 16, 1) {selected}\nengine calls []\n"), out


def test_stroke_batches_draw_into_the_latest_selection(tree):
    out = tree(kelto="fake_kelto.so")(script("""
        W, H = 40, 30
        image = make(W, H, 4, bytes(W * H * 4))
        print("before", sk.PySelectionKit_Selection_MagicSelect(obj, [(1, 1)], 2, True, False, False, False))
        assert sk.PySelectionKit_Selection_Initialize(obj, image, [(0, 29, 40)], True) == 0
        calls()

        def disc(cx, cy, r):
            return {(x, y) for y in range(H) for x in range(W) if (x - cx) ** 2 + (y - cy) ** 2 <= r * r}

        # Three points: a time stamp and a stroke each, in order, the flags
        # passed as they came; one mask of the working size after the last.
        geometry, data = take(sk.PySelectionKit_Selection_MagicSelect(
            obj, [(10, 10), (20, 12), (30, 14)], 3, True, False, True, False))
        assert geometry == (W, H, 1)
        base = {(x, 29) for x in range(W)}
        assert pixels(data, W) == base | disc(10, 10, 3) | disc(20, 12, 3) | disc(30, 14, 3)
        entries = calls()
        mask = entries[1].split(";")[1]
        assert entries == [
            "Magic.GetCurrentTimeStamp=100", "Magic.MagicSelect(10,10,3,1,0,1,100;" + mask,
            "Magic.GetCurrentTimeStamp=200", "Magic.MagicSelect(20,12,3,1,0,1,200;" + mask,
            "Magic.GetCurrentTimeStamp=300", "Magic.MagicSelect(30,14,3,1,0,1,300;" + mask,
        ], entries
        assert mask.startswith("40,30,40,")

        # The clear flag: history cleared first, the mask holds only the new stroke.
        geometry, data = take(sk.PySelectionKit_Selection_MagicSelect(obj, [(5, 5)], 2, False, True, False, True))
        assert pixels(data, W) == set()  # an erasing stroke over a cleared mask
        entries = calls()
        assert [e.split("(")[0].split("=")[0] for e in entries] == [
            "Magic.ClearStrokeHistory", "Magic.GetCurrentTimeStamp", "Magic.MagicSelect"], entries
        assert entries[2].startswith("Magic.MagicSelect(5,5,2,0,1,0,"), entries
        geometry, data = take(sk.PySelectionKit_Selection_MagicSelect(obj, [(5, 5)], 2, True, False, False, True))
        assert pixels(data, W) == disc(5, 5, 2)
        calls()

        # An item that is not two ints repeats the point before it.
        geometry, data = take(sk.PySelectionKit_Selection_MagicSelect(
            obj, [(3, 3), "x", (7, 8, 9), (9, 9)], 1, True, False, False, True))
        points = [e[len("Magic.MagicSelect("):].split(",")[:2] for e in calls() if e.startswith("Magic.MagicSelect")]
        assert points == [["3", "3"], ["3", "3"], ["3", "3"], ["9", "9"]], points
        assert pixels(data, W) == disc(3, 3, 1) | disc(9, 9, 1)

        # Nothing to draw: None, the engine not called.
        print("empty", sk.PySelectionKit_Selection_MagicSelect(obj, [], 2, True, False, False, False),
              sk.PySelectionKit_Selection_MagicSelect(obj, 7, 2, True, False, False, False), calls())
        # A stroke the engine refuses is printed; the next one still runs.
        geometry, data = take(sk.PySelectionKit_Selection_MagicSelect(
            obj, [(99, 99), (20, 20)], 1, True, False, False, True))
        assert pixels(data, W) == disc(20, 20, 1)
        assert sk.PySelectionKit_Selection_Uninitialize(obj) == 0
        print("after", sk.PySelectionKit_Selection_MagicSelect(obj, [(1, 1)], 2, True, False, False, False))
        cb.IImageBuffer_Release(image)
        sk.delete_PySelectionKit(obj)
    """))
    assert out.startswith("before None\n"), out
    assert "empty None None []\n" in out
    assert ("[Assert] m_MagicSelection.MagicSelect(msStroke, m_LatestSelectionResult) , Error! hr=80000008\n"
            "after None\n") in out


PHOTO = "/usr/share/backgrounds/mate/nature/Dune.jpg"


def test_staged_engine_selects_the_sky_of_a_photo(tree, tmp_path):
    """One wand click and one magic-selection stroke in the sky of a
    photo (blue sky over the sea and grass) through the staged engine."""
    if not os.path.exists(PHOTO):
        pytest.skip("no mate-backgrounds photo")
    w, h = 168, 105
    # Decoded and scaled by the imaging library in an interpreter of its
    # own, outside the leak checker: what the library keeps until exit is
    # not this module's.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONMALLOC")}
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(f"""
        from PIL import Image
        rgb = Image.open({PHOTO!r}).convert("RGB").resize(({w}, {h})).tobytes()
        bgra = b"".join(bytes((rgb[i + 2], rgb[i + 1], rgb[i], 255)) for i in range(0, len(rgb), 3))
        open({str(tmp_path / "photo.bgra")!r}, "wb").write(bgra)
    """)], env=env, capture_output=True, text=True, timeout=120)
    if "No module named 'PIL'" in done.stderr:
        pytest.skip("no imaging library")
    assert done.returncode == 0, done.stderr
    out = tree()(script(f"""
        W, H = {w}, {h}
        photo = make(W, H, 4, open({str(tmp_path / "photo.bgra")!r}, "rb").read())

        def share(data, rows):
            return sum(1 for y in rows for x in range(W) if data[y * W + x] > 127) / (len(rows) * W)

        assert sk.PySelectionKit_MagicWand_Initialize(obj, photo, []) == 0
        geometry, wand = take(sk.PySelectionKit_MagicWand_Apply(obj, W // 2, 4, 0.1, True, True, 0, False))
        assert sk.PySelectionKit_Selection_Initialize(obj, photo, []) == 0
        geometry, magic = take(sk.PySelectionKit_Selection_MagicSelect(
            obj, [(W // 2, 6)], 6, True, False, False, False))
        top, bottom = range(0, H // 8), range(H // 2, H)
        print("wand", share(wand, top) > 0.9, share(wand, bottom) < 0.05)
        print("magic", share(magic, top) > 0.5, share(magic, bottom) < 0.05)
        cb.IImageBuffer_Release(photo)
        sk.delete_PySelectionKit(obj)
    """))
    assert "wand True True\nmagic True True\n" in out, out


def test_tools_keep_the_picture_their_engine_reads(tree):
    """The wand's and the magic selection's engine objects read the image
    buffer's pixels from Initialize on: the module holds a reference to it
    until the engine lets go (Uninitialize, a new Initialize, deletion), so
    the script's release cannot free the pixels under the engine."""
    out = tree()(script(TWO_COLOURS, """
        def refs(buf):
            count = cb.IImageBuffer_AddRef(buf)
            cb.IImageBuffer_Release(buf)
            return count - 1
        image = make(W, H, 4, picture)
        print("alone", refs(image))
        assert sk.PySelectionKit_MagicWand_Initialize(obj, image, []) == 0
        assert sk.PySelectionKit_Selection_Initialize(obj, image, [], False) == 0
        print("held", refs(image))
        cb.IImageBuffer_Release(image)  # the script's reference: the tools' stay
        geometry, data = take(sk.PySelectionKit_MagicWand_Apply(obj, 40, 2, 0.2, True, False, 0, True))
        print("wand", pixels(data, W) == SKY_AREA)
        mask = sk.PySelectionKit_Selection_MagicSelect(obj, [(40, 2)], 4, True, False, False, True)
        print("magic", mask is not None)
        cb.IImageBuffer_Release(mask)
        other = make(W, H, 4, picture)
        for init in (lambda: sk.PySelectionKit_MagicWand_Initialize(obj, other, []),
                     lambda: sk.PySelectionKit_Selection_Initialize(obj, other, [], False)):
            assert init() == 0  # the first image given back by both tools
        print("rebound", refs(other))
        assert sk.PySelectionKit_MagicWand_Uninitialize(obj) == 0
        print("wand released", refs(other))
        sk.delete_PySelectionKit(obj)
        print("deleted", refs(other))
        cb.IImageBuffer_Release(other)
    """))
    assert "alone 1\nheld 3\nwand True\nmagic True\nrebound 3\nwand released 2\n" in out, out
    assert "deleted 1\n" in out, out


def test_two_threads_on_one_object(tree):
    """Two script threads on one object while the engine runs with the
    interpreter lock given up: a tool call that overlaps another is refused
    (E_FAIL or None) and every other one works; nothing is read after it is
    freed, and no thread waits for ever."""
    out = tree()(script(TWO_COLOURS, """
        import threading
        image = make(W, H, 4, picture)
        assert sk.PySelectionKit_MagicWand_Initialize(obj, image, []) == 0
        answers = set()
        def clicks():
            for _ in range(60):
                mask = sk.PySelectionKit_MagicWand_Apply(obj, 40, 2, 0.2, True, True, 0, True)
                if mask is not None:
                    cb.IImageBuffer_Release(mask)
                answers.add("mask" if mask is not None else "none")
        def rebinds():
            for _ in range(60):
                answers.add(sk.PySelectionKit_MagicWand_Uninitialize(obj))
                answers.add(sk.PySelectionKit_MagicWand_Initialize(obj, image, []))
        threads = [threading.Thread(target=clicks), threading.Thread(target=rebinds)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        print("alive", [t.is_alive() for t in threads])
        print("answers", answers <= {"mask", "none", 0, E_FAIL, E_POINTER})
        # Alone again, the object works.
        assert sk.PySelectionKit_MagicWand_Initialize(obj, image, []) == 0
        geometry, data = take(sk.PySelectionKit_MagicWand_Apply(obj, 40, 2, 0.2, True, False, 0, True))
        print("after", pixels(data, W) == SKY_AREA)
        cb.IImageBuffer_Release(image)
        sk.delete_PySelectionKit(obj)
    """.replace("E_FAIL", str(-0x7FFFFFF8)).replace("E_POINTER", str(-0x7FFFBFFD))))
    assert "alive [False, False]\nanswers True\nafter True\n" in out, out
