"""A day's use in one process: each module's main job, and the making and
deleting of its objects, done round after round, with what the process
holds sampled between rounds. After a warm-up the rounds run in a few
windows; a check fails where the heap in use (mallinfo2) or the
interpreter's blocks (sys.getallocatedblocks) grow by more than its bound
per round in every window (the least growth of the windows is taken, so a
window that a late start-up or another thread's allocation spoils does not
fail it), or where open descriptors, threads or mappings grow in every
window.

    soak.py GROUP [--report]

GROUP is a module of the call tables of tests/boundary/test_call_boundary.py
(its objects made, its table's calls made on them, the objects deleted),
or one of the named jobs in JOBS (device import, thumbnail records, a face
agent's analysis, the edit toolkit's panorama and face-swap runs, the main
jobs of the retouch, codec and catalogue modules from a new thread each
time). --report prints each check's figures
however it ends. A check's bound is the figure a module's own retention
would pass by a wide margin, well under what a leak of one record or one
object a round shows."""

import ctypes
import gc
import struct
import os
import sys
import tempfile
import textwrap
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "boundary"))
sys.path.insert(0, os.path.join(os.environ["VX_APP_DIR"], "Modules"))
sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])

REPORT = "--report" in sys.argv


class Mallinfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


_libc = ctypes.CDLL(None)
_libc.mallinfo2.restype = Mallinfo2


def heap():
    """Bytes of the heap in use: allocated chunks of every arena and the
    blocks mapped on their own."""
    info = _libc.mallinfo2()
    return info.uordblks + info.hblkhd


def count(folder):
    return len(os.listdir(folder))


# The heaps of the allocator's arenas: 64 MB each, at an address that is a
# multiple of 64 MB, mapped as one anonymous range or as the part in use
# and the part reserved behind it. A thread that finds every arena busy
# makes a new one (up to eight a core), more often the busier the machine:
# bounded, and counted in the heap figure where it holds anything.
ARENA_HEAP = 64 << 20


def mappings():
    """The process's mappings, the allocator's arena heaps left out."""
    ranges = []
    with open("/proc/self/maps") as f:
        for line in f:
            fields = line.split()
            start, end = (int(x, 16) for x in fields[0].split("-"))
            ranges.append((start, end, len(fields) < 6 and fields[4] == "0"))
    counted, i = 0, 0
    while i < len(ranges):
        start, end, anonymous = ranges[i]
        if anonymous and start % ARENA_HEAP == 0:
            if end - start == ARENA_HEAP:
                i += 1
                continue
            if i + 1 < len(ranges) and ranges[i + 1][2] and ranges[i + 1][0] == end and \
                    ranges[i + 1][1] - start == ARENA_HEAP:
                i += 2
                continue
        counted += 1
        i += 1
    return counted


def sample():
    gc.collect()
    return {"heap": heap(), "blocks": sys.getallocatedblocks(), "fds": count("/proc/self/fd"),
            "threads": count("/proc/self/task"), "maps": mappings()}


failures = []


def check(name, job, rounds, heap_bound, blocks_bound=2.0, windows=3, warmup=None, unit="round"):
    """Runs `job` `warmup` times, then `windows` windows of `rounds` calls,
    and fails where a figure grows in every window by more than its bound:
    the heap by `heap_bound` bytes a call, the interpreter's blocks by
    `blocks_bound` a call, descriptors, threads and mappings at all."""
    for _ in range(rounds if warmup is None else warmup):
        job()
    growth = {}
    for _ in range(windows):
        before = sample()
        for _ in range(rounds):
            job()
        after = sample()
        for key in before:
            growth.setdefault(key, []).append(after[key] - before[key])
    least = {key: min(values) for key, values in growth.items()}
    per = {key: least[key] / rounds for key in ("heap", "blocks")}
    wrong = []
    if per["heap"] > heap_bound:
        wrong.append(f"the heap grows {per['heap']:.0f} bytes a {unit} (bound {heap_bound})")
    if per["blocks"] > blocks_bound:
        wrong.append(f"the interpreter's blocks grow {per['blocks']:.3f} a {unit} (bound {blocks_bound})")
    for key in ("fds", "threads", "maps"):
        if least[key] > 0:
            wrong.append(f"{key} climb by {least[key]} or more in each window of {rounds} {unit}s")
    if REPORT:
        print(f"{name}: heap {per['heap']:.0f} B/{unit}, blocks {per['blocks']:.4f}/{unit}, "
              f"growth per window {growth}", flush=True)
    for problem in wrong:
        failures.append(f"{name}: {problem}")


def kept(name, seconds, heap_bound, windows=2):
    """The process left alone for `windows` windows of `seconds`: the heap
    must not grow by more than `heap_bound` bytes in each of them, nor
    descriptors, threads or mappings."""
    check(name, lambda: time.sleep(seconds / 10), 10, heap_bound / 10, blocks_bound=1.0, windows=windows,
          warmup=2, unit=f"{seconds / 10:g} s")


# --- The call tables: each module's objects made, used and deleted -------

def table_job(table):
    """One round over a table: a fresh object, each of its calls on a fresh
    buffer, the buffers given back and the object deleted."""
    space = {"__name__": "__soak__"}
    exec(f"import os, sys, threading, time\nimport {table.module} as m\n" + textwrap.dedent(table.setup), space)
    m, make, image, release = space["m"], space["make"], space["image"], space["release"]
    delete = getattr(m, f"delete_{table.cls}")

    def job():
        obj = make()
        for text in table.calls.values():
            b = image()
            try:
                dispose(space, eval(text, space, {"obj": obj, "b": b}))
            except Exception:  # a call's refusal is an answer too
                pass
            release(b)  # the script's own (a call that gives one back had a second)
        if table.end:
            getattr(m, f"{table.cls}_{table.end}")(obj)
        delete(obj)
        kept = space.get("kept", [])
        while kept:
            release(kept.pop())
    return job


def dispose(space, answer):
    """Gives back the buffers a call answered with (the script's reference
    to each), as the boundary tests' children do."""
    if isinstance(answer, (tuple, list)):
        for one in answer:
            dispose(space, one)
        return
    if isinstance(answer, dict):
        for one in answer.values():
            dispose(space, one)
        return
    if answer is None or isinstance(answer, (bool, int, float, str, bytes)):
        return
    u = space["u"]
    try:
        u.IImageBuffer_GetWidth(answer)
    except Exception:
        return
    u.IImageBuffer_Release(answer)


def run_tables(module):
    import test_call_boundary as calls
    tables = [table for table in calls.TABLES if table.module == module]
    if not tables:
        raise SystemExit(f"no table for {module}")
    for index, table in enumerate(tables):
        check(f"{module} table {index}", table_job(table), rounds=12, heap_bound=4096)


# --- Named jobs ------------------------------------------------------------

def ingest():
    """The device-import bridge over the staged plug-in: made and deleted;
    kept after Uninitialize; its listing job."""
    import _PyIngestBridge as ib
    folder = tempfile.mkdtemp()
    for name in ("a.jpg", "b.png"):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"x" * 64)

    def made_and_deleted():
        ib.delete_PyIngestBridge(ib.new_PyIngestBridge())
    check("ingest bridge made and deleted", made_and_deleted, rounds=8, heap_bound=20 * 1024, blocks_bound=2)

    bridge = ib.new_PyIngestBridge()
    check("ingest listing", lambda: ib.PyIngestBridge_GetFileList(bridge, "", "", folder), rounds=40,
          heap_bound=1024)
    ib.PyIngestBridge_Uninitialize(bridge)
    # Alone after Uninitialize: under 1 MB in 20 s.
    kept("ingest bridge kept after Uninitialize", seconds=3, heap_bound=3 * 1024 * 1024 // 20)
    ib.delete_PyIngestBridge(bridge)


def thumbnails():
    """The catalogue's thumbnail record read back: its buffer member read
    over and over, the record manager freed."""
    import PyCodecBridge  # noqa: F401  (the buffer class)
    import _PyCodecBridge as cb
    import _PyCatalogStore as cs
    import _PyQelBufferUtility as u
    maker = u.new_PyQelBufferUtility()
    picture = u.PyQelBufferUtility_GetEmptyBuffer(maker, 32, 24, 3)
    bridge = cb.new_PyCodecBridge()
    jpeg = cb.PyCodecBridge_EncodeToBuffer(bridge, picture, 1, {"Quality": 90})
    u.IImageBuffer_Release(picture)
    store = cs.new_PyCatalogStore(4)
    assert cs.PyCatalogStore_CreateDB(store, tempfile.mkdtemp() + "/Thumbs.db", 1) == 1
    assert cs.PyCatalogStore_UpdateThumbnail(store, 7, "c", 32, 24, "q", jpeg) == 1
    mgr = cs.PyCatalogStore_GetThumbnail(store, [7])
    info = cs.PyThumbnailInfoMgr_GetThumbnailInfo(mgr, 7)

    def read():
        for _ in range(1000):
            cs.PyThumbnailInfo_pIEncodeBuffer_get(info)
    # 50,000 reads: under 0.01 interpreter blocks a read.
    check("thumbnail buffer member read", read, rounds=17, heap_bound=100 * 1000, blocks_bound=0.01 * 1000,
          unit="1000 reads")
    cs.PyCatalogStore_FreePyThumbnailInfoMgr(store, mgr)

    def round_trip():
        assert cs.PyCatalogStore_UpdateThumbnail(store, 8, "c", 32, 24, "q", jpeg) == 1
        got = cs.PyCatalogStore_GetThumbnail(store, [8])
        cs.PyThumbnailInfo_pIEncodeBuffer_get(cs.PyThumbnailInfoMgr_GetThumbnailInfo(got, 8))
        cs.PyCatalogStore_FreePyThumbnailInfoMgr(store, got)
    check("thumbnail stored and read back", round_trip, rounds=30, heap_bound=1024)

    # A fresh record's buffer read each time, its manager freed some reads
    # later, as a front end's thumbnail strip does. The boundary kept an
    # entry and the object it answered for each address a record's buffer
    # was ever read at, after the manager was freed: slow growth (the
    # addresses recur), so the objects answered are counted too, which
    # only the script may hold once their manager is freed.
    strip, kept, turn = [], [0], [0]

    def fresh_record_read():
        for _ in range(100):
            got = cs.PyCatalogStore_GetThumbnail(store, [8])
            strip.append((got, cs.PyThumbnailInfo_pIEncodeBuffer_get(cs.PyThumbnailInfoMgr_GetThumbnailInfo(got, 8))))
            turn[0] += 1
            if len(strip) > 24:
                freed, answered = strip.pop(turn[0] * 7 % 23)
                cs.PyCatalogStore_FreePyThumbnailInfoMgr(store, freed)
                # The pointer object (a proxy's `this`): its holder and the
                # call's argument.
                if sys.getrefcount(getattr(answered, "this", answered)) > 2:
                    kept[0] += 1
    # 24,000 reads: under 0.01 interpreter blocks and 10 bytes a read (the
    # strip's managers, freed out of turn, move the heap by some 30 KB a
    # window either way).
    check("fresh thumbnail record read", fresh_record_read, rounds=40, heap_bound=10 * 100,
          blocks_bound=0.01 * 100, unit="100 reads")
    if kept[0]:
        failures.append(f"fresh thumbnail record read: {kept[0]} buffers read were still held by the boundary "
                        "after their manager was freed")
    while strip:
        cs.PyCatalogStore_FreePyThumbnailInfoMgr(store, strip.pop()[0])
    cs.PyCatalogStore_Destroy(store)
    cs.delete_PyCatalogStore(store)
    cb.IEncodeBuffer_Release(jpeg)
    cb.delete_PyCodecBridge(bridge)


PORTRAIT = os.path.join(os.environ.get("VX_BINARY_DIR", ""), "test-data", "skimage", "usr", "lib", "python3",
                        "dist-packages", "skimage", "data", "astronaut.png")

# The portrait's BGRA pixels, decoded by the codec module in a child: this
# process loads no other user of the metadata library than the face engine.
DECODE = """
import ctypes, struct, sys
sys.path.insert(0, sys.argv[1])
import PyCodecBridge
import _PyCodecBridge as cb
with open(sys.argv[2], "rb") as f:
    width, height = struct.unpack(">II", f.read(24)[16:24])
bridge = cb.new_PyCodecBridge()
info = cb.PyCodecBridge_Decode(bridge, sys.argv[2], {"format": 5, "width": width, "height": height, "bpp": 4})
buf = cb.DecodeInfo_pImageBuffer_get(info)
with open(sys.argv[3], "wb") as f:
    f.write(struct.pack("<II", width, height))
    f.write(ctypes.string_at(int(cb.CQELImageBuffer_GetData(buf)), width * height * 4))
"""


def face():
    """A face agent's analysis of three portraits, a fresh agent and
    database each round, both access modes to the photos' own tags, with no
    other user of the metadata library loaded."""
    import shutil
    import subprocess
    import _PyOrlin as po
    import _PyQelBufferUtility as u
    if not os.path.exists(PORTRAIT):
        print("soak: no portrait in the test data; the face job is left out")
        return
    photos = tempfile.mkdtemp()
    raw = os.path.join(photos, "portrait.bgra")
    subprocess.run([sys.executable, "-c", DECODE, os.path.join(os.environ["VX_APP_DIR"], "Modules"), PORTRAIT, raw],
                   check=True)
    with open(raw, "rb") as f:
        width, height = struct.unpack("<II", f.read(8))
        data = f.read()
    maker = u.new_PyQelBufferUtility()
    pixels = u.PyQelBufferUtility_GetEmptyBuffer(maker, width, height, 4)
    ctypes.memmove(int(u.CQELImageBuffer_GetData(pixels)), data, len(data))
    paths = []
    for name in ("a.png", "b.png", "c.png"):
        paths.append(os.path.join(photos, name))
        shutil.copy(PORTRAIT, paths[-1])
    modes = [(1, 1), (0, 0)]
    turn = [0]

    def analyse():
        agent = po.new_OrlinAgent()
        assert po.OrlinAgent_Init(agent, tempfile.mkdtemp()) == 1
        ended = threading.Event()
        po.OrlinAgent_SetCompleteCallback(agent, lambda *args: ended.set())
        po.OrlinAgent_SetEmbedDataAccessMode(agent, *modes[turn[0] % 2])
        turn[0] += 1
        po.OrlinAgent_SetGetImgSizeCallback(agent, lambda path: (width, height))
        po.OrlinAgent_SetGetImgBufCallback(
            agent, lambda path, w, h, stride: po.OrlinAgent_FillSelvanBuffer(agent, pixels, width, height, stride, 1,
                                                                              path) == 1)
        for path in paths:
            po.OrlinAgent_AddToAnalyze(agent, path, "2D")
        assert po.OrlinAgent_StartAnalyze(agent)
        assert ended.wait(120), "no end of the run"
        while po.OrlinAgent_IsRunning(agent):
            time.sleep(0.005)
        po.delete_OrlinAgent(agent)
    # An analysis keeps 4-7 KB here (the call boundary's record of each new
    # agent's address, OpenCV's per-thread records of the threads the
    # module and engine still make for each agent); one that set the XMP
    # toolkit up for each load of the engine kept 27 KB.
    check("face agent analysis", analyse, rounds=4, heap_bound=12 * 1024, warmup=2)
    u.IImageBuffer_Release(pixels)
    u.delete_PyQelBufferUtility(maker)


def edittool():
    """The edit toolkit's engine runs: a panorama of three photo views
    stitched, rendered and handed out, and a face-swap analysis, a fresh
    toolkit object each round."""
    sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "modules", "edittool", "tests"))
    from engine_hosts import FrameServer, Notes, take_pixels
    import _PyEditToolkit as et
    views = FrameServer("views", tempfile.mkdtemp())

    def panorama():
        views.asked.clear()
        notes = Notes()
        kit = et.new_PyEditToolkit()
        assert et.PanoramaWrapper_InitializePanorama(kit, views.size, views.buffer, notes) == 0
        assert et.PanoramaWrapper_StartProdoctionStitch(kit, views.names) == 0
        assert notes.wait(1) == "PA_END_STITCH"
        assert et.PanoramaWrapper_RenderPanoramaImage(kit) == 0
        assert notes.wait(2) == "PA_END_RENDER"
        take_pixels(et.PanoramaWrapper_GetRenderedBuffer(kit))
        take_pixels(et.PanoramaWrapper_GetPanoramaImageMask(kit))
        assert et.PanoramaWrapper_EndProductionStitch(kit) == 0
        assert et.PanoramaWrapper_ReleasePanorama(kit) == 0
        et.delete_PyEditToolkit(kit)
    # A toolkit object made and deleted keeps about 0.5 KB (the call
    # boundary's record of its address).
    check("panorama run", panorama, rounds=4, heap_bound=2048, warmup=2)

    def face_swap():
        kit = et.new_PyEditToolkit()
        done = threading.Event()
        assert et.FaceSwapWrapper_InitialFaceSwap(kit, lambda path: None, lambda path, stride: False,
                                                  lambda code: done.set()) == 0
        assert et.FaceSwapWrapper_AddFaceSwapImage(kit, ["a.jpg", "b.jpg"], 2, 512) == {"a.jpg": 0, "b.jpg": 1}
        assert et.FaceSwapWrapper_StartFaceSwapAnalyze(kit) == 0
        assert done.wait(60)
        assert et.FaceSwapWrapper_ReleaseFaceSwap(kit) == 0
        et.delete_PyEditToolkit(kit)
    check("face-swap analysis", face_swap, rounds=10, heap_bound=2048)


def on_new_thread(work):
    """Runs `work` on a thread started for it, and waits for its end."""
    failed = []

    def run():
        try:
            work()
        except BaseException as e:  # noqa: B902 (the soak's own failure, reported on its thread)
            failed.append(e)
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    # join returns as the thread's script part ends; what the thread's end
    # gives back is given back as the thread itself ends, a moment later.
    task = f"/proc/self/task/{thread.native_id}"
    while os.path.exists(task):
        time.sleep(0.0001)
    if failed:
        raise failed[0]


def threads():
    """Each module's main job on long-lived objects from a new thread each
    time, as a front end's pool of short-lived workers calls them: what a
    call keeps for its thread must go with the thread."""
    import PyCodecBridge  # noqa: F401  (the buffer class)
    import PyRetouchBridge  # noqa: F401
    import _PyCatalogStore as cs
    import _PyCodecBridge as cb
    import _PyQelBufferUtility as u
    import _PyRetouchBridge as rb
    maker = u.new_PyQelBufferUtility()
    picture = u.PyQelBufferUtility_GetEmptyBuffer(maker, 64, 48, 4)
    u.PyQelBufferUtility_SetBufferColor(maker, picture, 255, 10, 20, 30)

    # A render of a 64 x 48 picture (12 KB) and its output fetched and let
    # go: the object kept each thread's last output.
    bridge = rb.new_PyRetouchBridge()
    registered = u.PyQelBufferUtility_GetEmptyBuffer(maker, 64, 48, 4)
    assert rb.PyRetouchBridge_SetImage(bridge, 1, picture) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {"ImageScale": 1.0}, registered) == 0

    def render():
        result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, picture, 2, registered, None, 1, 64, 48, 4)
        assert result["EditHResult"] == 0 and result["Output"] == 1, result
        u.IImageBuffer_Release(rb.PyRetouchBridge_GetOutputBuffer(bridge))
    check("retouch render from new threads", lambda: on_new_thread(render), rounds=60, heap_bound=4096,
          unit="thread")
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    rb.delete_PyRetouchBridge(bridge)
    u.IImageBuffer_Release(registered)

    # A thumbnail's stretch and its JPEG: a stretch left each thread's
    # record of OpenCV's (845 B).
    codec = cb.new_PyCodecBridge()

    def stretch():
        small = cb.PyCodecBridge_Stretch(codec, picture, 32, 24)
        assert small is not None
        encoded = cb.PyCodecBridge_EncodeToBuffer(codec, small, 1, {"Quality": 90})
        u.IImageBuffer_Release(small)
        cb.IEncodeBuffer_Release(encoded)
    check("codec stretch and encode from new threads", lambda: on_new_thread(stretch), rounds=150,
          heap_bound=100, unit="thread")
    # A photo's preview, shared over OpenCV's pool.
    photo = u.PyQelBufferUtility_GetEmptyBuffer(maker, 800, 600, 4)

    def large_stretch():
        u.IImageBuffer_Release(cb.PyCodecBridge_Stretch(codec, photo, 400, 300))
    # OpenCV's pool starts its workers as regions ask for them, and keeps a
    # record for each as it first joins one (on a busy machine some join
    # late): warmed on this thread with regions long enough to start them
    # all, so that the windows see only what each new thread leaves.
    big = u.PyQelBufferUtility_GetEmptyBuffer(maker, 4000, 3000, 4)
    for _ in range(8):
        u.IImageBuffer_Release(cb.PyCodecBridge_Stretch(codec, big, 1000, 750))
    u.IImageBuffer_Release(big)
    for _ in range(50):
        large_stretch()
    check("codec stretch of a photo from new threads", lambda: on_new_thread(large_stretch), rounds=40,
          heap_bound=100, unit="thread", warmup=20)
    u.IImageBuffer_Release(photo)

    # A thumbnail stored and a fresh record's buffer read back.
    small = cb.PyCodecBridge_Stretch(codec, picture, 32, 24)
    jpeg = cb.PyCodecBridge_EncodeToBuffer(codec, small, 1, {"Quality": 90})
    u.IImageBuffer_Release(small)
    store = cs.new_PyCatalogStore(2)
    assert cs.PyCatalogStore_CreateDB(store, tempfile.mkdtemp() + "/Thumbs.db", 1) == 1

    def thumbnail():
        assert cs.PyCatalogStore_UpdateThumbnail(store, 8, "c", 32, 24, "q", jpeg) == 1
        got = cs.PyCatalogStore_GetThumbnail(store, [8])
        cs.PyThumbnailInfo_pIEncodeBuffer_get(cs.PyThumbnailInfoMgr_GetThumbnailInfo(got, 8))
        cs.PyCatalogStore_FreePyThumbnailInfoMgr(store, got)
    check("thumbnail stored and read back from new threads", lambda: on_new_thread(thumbnail), rounds=40,
          heap_bound=1024, unit="thread")
    cs.PyCatalogStore_Destroy(store)
    cs.delete_PyCatalogStore(store)
    cb.IEncodeBuffer_Release(jpeg)
    cb.delete_PyCodecBridge(codec)
    u.IImageBuffer_Release(picture)
    u.delete_PyQelBufferUtility(maker)


JOBS = {"ingest": ingest, "thumbnails": thumbnails, "face": face, "edittool": edittool, "threads": threads}


def main():
    group = sys.argv[1]
    os.environ.setdefault("HOME", tempfile.mkdtemp())
    started = time.monotonic()
    (JOBS[group] if group in JOBS else lambda: run_tables(group))()
    print(f"soak {group}: {time.monotonic() - started:.1f} s")
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
