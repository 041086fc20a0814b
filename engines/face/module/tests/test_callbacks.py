"""The engine's callbacks on its own threads (the stand-in calls them from
threads it starts), the pixel copy into the engine's buffer with its turns,
and the photo sizes."""

import pytest

# An agent bound to the stand-in, its exports typed, and shared buffers made
# through the codec module (one buffer type for all modules).
SETUP = """
import threading
from ctypes import POINTER, c_char_p, c_int, c_ubyte, c_uint32, c_void_p
import PyCodecBridge  # the buffer class
import _PyCodecBridge as cb
lib = fake()
lib.FakeSelvan_Progress.argtypes = [c_char_p, c_int, c_int, c_int, POINTER(c_int), POINTER(c_int), c_int, c_int, c_int,
                                    c_void_p, c_int, c_int, c_int, c_void_p]
lib.FakeSelvan_RequestSize.argtypes = [c_char_p, POINTER(c_uint32)]
lib.FakeSelvan_RequestImage.argtypes = [c_char_p, c_void_p, c_uint32, c_uint32, c_uint32]
lib.FakeSelvan_RequestImageTwice.argtypes = [c_char_p, c_void_p, c_void_p, c_uint32, c_uint32, c_uint32]
lib.FakeSelvan_GetFaceInfos.argtypes = [c_char_p, c_void_p, c_int]
a = po.new_OrlinAgent()
assert po.OrlinAgent_Init(a, "/tmp/db") == 1

def image(w, h, bpp, data):
    buf = cb.new_CQELImageBuffer()
    assert cb.CQELImageBuffer_Allocate(buf, w, h, bpp)
    ctypes.memmove(int(cb.CQELImageBuffer_GetData(buf)), bytes(data), w * h * bpp)
    return buf

def request(path, w, h, stride):
    out = (c_ubyte * (stride * h))(*([0xEE] * (stride * h)))
    result = lib.FakeSelvan_RequestImage(path.encode(), out, w, h, stride)
    return result, list(out)
"""

# A 4 x 2 source of distinct bytes: byte k of pixel (row i, column j).
SRC_W, SRC_H = 4, 2


def src_byte(i, j, k, bpp=4):
    return (i * SRC_W + j) * bpp + k


def expected(orientation, width, height, stride):
    """The engine buffer after the copy, by the orientation table."""
    out = [0xEE] * (stride * height)
    for i in range(SRC_H):
        for j in range(SRC_W):
            if orientation in (3, 4):
                at = (SRC_H - 1 - i) * stride + 3 * (SRC_W - 1 - j)
            elif orientation in (5, 6):
                at = j * stride + 3 * (SRC_H - 1 - i)
            elif orientation in (7, 8):
                at = (SRC_W - 1 - j) * stride + 3 * i
            else:
                at = i * stride + 3 * j
            for k in range(3):
                out[at + k] = src_byte(i, j, k)
    return out


def test_notifications(tree):
    out, _ = tree(extra_modules=("_PyCodecBridge.so", "PyCodecBridge.py"))(SETUP, """
        seen = []
        po.OrlinAgent_SetCompleteCallback(a, lambda kind, state: seen.append((kind, state)))
        for command in (0x8072, 0x8073, 0x8074, 0x8075, 0x8076, 0x8077, 0x9999):
            lib.FakeSelvan_Notify(command, 0)
            print(seen.pop() if seen else None)
        lib.FakeSelvan_Notify(0x8072, 1)  # a null context
        print(seen)
        po.delete_OrlinAgent(a)
    """)
    assert out.splitlines() == ["('Analyze', 'Finish')", "('Analyze', 'Abort')", "None",
                                "('Analyze', 'Memory Allocates Fail')", "('Analyze', 'Database Error')",
                                "('FindMore', 'Finish')", "None", "[]"]


def test_progress_packs(tree):
    out, _ = tree(extra_modules=("_PyCodecBridge.so", "PyCodecBridge.py"))(SETUP, """
        seen = []
        po.OrlinAgent_SetProgressCallback(a, lambda *pack: seen.append(pack))
        ids = (c_int * 2)(4, 9)
        rects = (c_int * 8)(1, 2, 3, 4, 5, 6, 7, 8)
        src = bytes(range(24))
        tn = bytes(range(100, 108))
        lib.FakeSelvan_Progress(b"/p/a.jpg", 7, 6, 2, ids, rects, 4, 2, 12, src, 2, 1, 8, tn)
        print(seen == [("/p/a.jpg", (2, 1, 8, tn), (6, 4, 2, 12, src), [(4, (1, 2, 3, 4)), (9, (5, 6, 7, 8))], 7)])
        lib.FakeSelvan_Progress(b"/p/b.jpg", 8, 1, 0, None, None, 4, 2, 12, src, 2, 1, 8, tn)
        print(seen[-1][0], seen[-1][3])
        # A pack without a thumbnail, or without a source image, reaches nobody.
        lib.FakeSelvan_Progress(b"/p/c.jpg", 9, 1, 0, None, None, 4, 2, 12, src, 0, 0, 0, None)
        lib.FakeSelvan_Progress(b"/p/d.jpg", 9, 1, 0, None, None, 0, 0, 0, None, 2, 1, 8, tn)
        print(len(seen))
        po.delete_OrlinAgent(a)
    """)
    assert out.splitlines() == ["True", "/p/b.jpg []", "2"]


def test_size_requests(tree):
    out, _ = tree(extra_modules=("_PyCodecBridge.so", "PyCodecBridge.py"))(SETUP, """
        size = (c_uint32 * 2)(7, 7)
        print(lib.FakeSelvan_RequestSize(b"/p/a.jpg", size), list(size))  # no callable set
        paths = []
        for answer in ((640, 480), None, (1, 2, 3), ("a", 2), [3, 4]):
            po.OrlinAgent_SetGetImgSizeCallback(a, lambda path, answer=answer: paths.append(path) or answer)
            size = (c_uint32 * 2)(7, 7)
            print(lib.FakeSelvan_RequestSize(b"/p/\\xff.jpg", size), list(size))
        print(set(paths))
        po.delete_OrlinAgent(a)
    """)
    assert out.splitlines() == ["0 [7, 7]", "1 [640, 480]", "0 [7, 7]", "0 [7, 7]", "0 [7, 7]", "0 [7, 7]",
                                "{'/p/\\udcff.jpg'}"]


@pytest.mark.parametrize("orientation, width, height, stride", [
    (1, 4, 2, 12), (3, 4, 2, 12),
    # A quarter turn fills 4 rows of 2 pixels: the request has the turned size.
    (6, 2, 4, 8), (8, 2, 4, 8),
])
def test_pixels_turned_into_engine_buffer(tree, orientation, width, height, stride):
    out, _ = tree(extra_modules=("_PyCodecBridge.so", "PyCodecBridge.py"))(SETUP, f"""
        buf = image(4, 2, 4, range(32))
        answers = []
        def give(path, w, h, stride):
            answers.append(po.OrlinAgent_FillSelvanBuffer(a, buf, 4, 2, stride, {orientation}, path))
            return True
        po.OrlinAgent_SetGetImgBufCallback(a, give)
        result, pixels = request("/p/a.jpg", {width}, {height}, {stride})
        print(result, answers)
        print(pixels)
        po.delete_OrlinAgent(a)
    """)
    status, pixels = out.splitlines()
    assert status == "1 [1]"
    assert eval(pixels) == expected(orientation, width, height, stride)


def test_pixel_copy_refusals(tree):
    out, err = tree(extra_modules=("_PyCodecBridge.so", "PyCodecBridge.py"))(SETUP, """
        four = image(4, 2, 4, range(32))
        wide = image(4, 2, 8, range(64))
        three = image(4, 2, 3, range(24))
        five = image(5, 2, 4, range(40))
        def run(fill, answer=True):
            answers = []
            def give(path, w, h, stride):
                answers.extend(fill(path, stride))
                return answer
            po.OrlinAgent_SetGetImgBufCallback(a, give)
            result, pixels = request("/p/a.jpg", 4, 2, 12)
            print(result, answers, pixels == [0xEE] * 24, pixels[:3])
        F = lambda buf, w, h, stride, path: po.OrlinAgent_FillSelvanBuffer(a, buf, w, h, stride, 1, path)
        run(lambda p, s: [F(wide, 4, 2, s, p)])                     # 16-bit channels: high bytes
        run(lambda p, s: [F(four, 4, 2, s, p)], answer=1)           # copied, yet not True
        run(lambda p, s: [F(four, 4, 2, s, p), F(four, 4, 2, s, p)])  # one copy a request
        run(lambda p, s: [F(four, 5, 2, s, p)])                     # not the buffer's width
        run(lambda p, s: [F(five, 5, 2, s, p)])                     # not the request's width
        run(lambda p, s: [F(four, 4, 2, 16, p)])                    # not the request's stride
        run(lambda p, s: [F(three, 4, 2, s, p)])                    # 3-byte pixels
        run(lambda p, s: [F(four, 4, 2, s, "/p/other.jpg"), F(None, 4, 2, s, p), F(four, 4, 2, s, None)])
        run(lambda p, s: [])                                        # the callable leaves it
        print(F(four, 4, 2, 12, "/p/a.jpg"))                        # nothing waits any more
        po.delete_OrlinAgent(a)
    """)
    assert out.splitlines() == [
        "1 [1] False [1, 3, 5]",
        "0 [1] False [0, 1, 2]",
        "1 [1, 0] False [0, 1, 2]",
        # The callable's True is the request's answer; the buffer is untouched.
        "1 [0] True [238, 238, 238]",
        "1 [0] True [238, 238, 238]",
        "1 [0] True [238, 238, 238]",
        "1 [0] True [238, 238, 238]",
        "1 [0, 0, 0] True [238, 238, 238]",
        "1 [] True [238, 238, 238]",
        "0",
    ]
    assert "[FillSelvanBuffer][Failed!] width(4) or height(2) inconsistent, should be (5 and 2)." in err
    assert "[FillSelvanBuffer][Failed!] Can not find" in err


def test_two_engine_threads_request_one_path(tree):
    out, _ = tree(extra_modules=("_PyCodecBridge.so", "PyCodecBridge.py"))(SETUP, """
        colours = {}
        both = threading.Barrier(2)
        def give(path, w, h, stride):
            both.wait()  # both requests wait at once
            colour = colours.setdefault(threading.get_ident(), 0x40 * (len(colours) + 1))
            buf = image(4, 2, 4, [colour] * 32)
            return po.OrlinAgent_FillSelvanBuffer(a, buf, 4, 2, stride, 1, path) == 1
        po.OrlinAgent_SetGetImgBufCallback(a, give)
        first = (c_ubyte * 24)()
        second = (c_ubyte * 24)()
        print(lib.FakeSelvan_RequestImageTwice(b"/p/a.jpg", first, second, 4, 2, 12))
        # The pixel bytes of each engine buffer (stride 12 has no padding here).
        print(sorted(set(first)), sorted(set(second)))
        po.delete_OrlinAgent(a)
    """)
    result, colours = out.splitlines()
    assert result == "3"  # both requests answered
    assert colours in ("[64] [128]", "[128] [64]")


def test_face_infos(tree):
    out, _ = tree(extra_modules=("_PyCodecBridge.so", "PyCodecBridge.py"))(SETUP, """
        answers = [(False, 1), (True, []), (True, [("Ann", (1, 2, 3, 4), 1)]),
                   (True, [("Ann", (1, 2, 3, 4), 1), ("Bo", (1, 2, 3), 2)]), (True, [("Ann", (1, 2, "3", 4), 1)]),
                   (True, [(b"Ann", (1, 2, 3, 4), 1)]), (True, ["Ann"]), (True, "Ann"), None, "x"]
        for answer in answers:
            po.OrlinAgent_SetGetFaceInfoCallback(a, lambda path, answer=answer: answer)
            text = ctypes.create_string_buffer(256)
            lib.FakeSelvan_GetFaceInfos(b"/p/a.jpg", text, 256)
            print(text.value.decode().strip().replace("\\n", "; "))
        po.delete_OrlinAgent(a)
    """)
    assert out.splitlines() == ["0 0", "1 0", "1 1 arrays; Ann|1,2,3,4|1|3"] + ["0 0"] * 7


def test_photo_sizes(tree):
    out, err = tree(extra_modules=("_PyCodecBridge.so", "PyCodecBridge.py"))(SETUP, """
        before = len(calls())
        print(po.OrlinAgent_SetPhotoSize(a, None, 1, 1), po.OrlinAgent_GetPhotoSize(a, None), len(calls()) == before)
        print(po.OrlinAgent_SetPhotoSize(a, "/p/\u00e9.jpg", 640, 480), po.OrlinAgent_GetPhotoSize(a, "/p/\u00e9.jpg"))
        print(po.OrlinAgent_SetPhotoSize(a, "/p/b.jpg", -1, 5), po.OrlinAgent_GetPhotoSize(a, "/p/b.jpg"))
        print(calls()[-1])
        po.delete_OrlinAgent(a)
        b = po.new_OrlinAgent()
        print(po.OrlinAgent_SetPhotoSize(b, "/p/a.jpg", 1, 1), po.OrlinAgent_GetPhotoSize(b, "/p/a.jpg"))
        po.delete_OrlinAgent(b)
    """)
    assert out.splitlines() == ["0 (0, 0) True", "1 (640, 480)", "0 (0, 0)", "GetPhotoSize /p/b.jpg", "0 (0, 0)"]
    assert "[SetImageSize] FilePath(/p/\u00e9.jpg), Width(640), Height(480)" in err
    assert "[SetImageSize] Fail to SetPhotoSize!!" in err
    assert "[GetPhotoSize] Fail to GetPhotoSize (/p/b.jpg)" in err
