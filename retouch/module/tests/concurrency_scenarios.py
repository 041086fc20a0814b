"""Script threads at once on the retouch module, one scenario per process:
python3 concurrency_scenarios.py <Modules folder> <scenario>. Every output a
thread fetches must equal the one the same render gives on one thread; the
script prints "ok" when all did. test_concurrency.py runs it with a time
limit, so that a hang fails there instead of blocking."""

import ctypes
import sys
import threading

sys.path.insert(0, sys.argv[1])
import PyRetouchBridge  # noqa: E402,F401  (registers the proxy classes)
import _PyRetouchBridge as rb  # noqa: E402

from conftest import INFO_HISTOGRAM, INFO_OUTPUT_BUFFER, PY_SET_TONE, Buffers  # noqa: E402

W, H, BPP = 64, 48, 4
ROUNDS = 20
TONE = {"Xpo": 0.5}
buffers = Buffers(rb)


def source(seed):
    return bytes((i * seed + 7 * seed) & 255 for i in range(W * H * BPP))


class View:
    """One image and one registered buffer of an object, with a tone task."""

    def __init__(self, bridge, image_id, buffer_id, src, reg):
        self.bridge, self.image_id, self.buffer_id, self.src, self.reg = bridge, image_id, buffer_id, src, reg
        assert rb.PyRetouchBridge_SetImage(bridge, image_id, src) == 0
        assert rb.PyRetouchBridge_RegisterImageRatio(bridge, image_id, buffer_id, {"ImageScale": 1.0}, reg) == 0
        assert rb.PyRetouchBridge_Image_ClearTask(bridge, image_id, buffer_id) == 0
        self.push()

    def push(self):
        assert rb.PyRetouchBridge_Image_PushTask(self.bridge, self.image_id, self.buffer_id, PY_SET_TONE, TONE) == 0

    def render(self):
        """The pixels of this thread's render, or the failure as text."""
        result = rb.PyRetouchBridge_Image_RunAllTask(self.bridge, self.image_id, self.src, self.buffer_id, self.reg,
                                                     None, INFO_OUTPUT_BUFFER, W, H, BPP)
        if result["EditHResult"] != 0 or result["Output"] != 1:
            return repr(result)
        out = rb.PyRetouchBridge_GetOutputBuffer(self.bridge)
        if out is None:
            return "no output"
        try:
            return buffers.pixels(out)
        finally:
            buffers.release(out)


def run_threads(threads):
    """Starts every thread, then waits for all of them."""
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def run_together(views, extra=()):
    """Renders every view ROUNDS times on a thread of its own while the
    `extra` callables run on theirs until the renders end; returns the
    mismatches against one single-threaded render per view."""
    reference = [view.render() for view in views]
    for view, ref in zip(views, reference):
        assert isinstance(ref, bytes), ref
        assert ref != buffers.pixels(view.reg), "the tone task changed nothing"
    failures = []
    done = threading.Event()

    def renders(i):
        for n in range(ROUNDS):
            got = views[i].render()
            if got != reference[i]:
                failures.append((i, n, got if isinstance(got, str) else "other pixels"))

    def repeat(work):
        while not done.is_set():
            work()

    workers = [threading.Thread(target=repeat, args=(w,)) for w in extra]
    renderers = [threading.Thread(target=renders, args=(i,)) for i in range(len(views))]
    for t in workers + renderers:
        t.start()
    for t in renderers:
        t.join()
    done.set()
    for t in workers:
        t.join()
    return failures


def one_object():
    """Eight threads render eight images through one object."""
    bridge = rb.new_PyRetouchBridge()
    made = [(buffers.make(W, H, BPP, source(s)), buffers.make(W, H, BPP, source(s))) for s in range(1, 9)]
    views = [View(bridge, i + 1, 100 + i, src, reg) for i, (src, reg) in enumerate(made)]
    failures = run_together(views)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    rb.delete_PyRetouchBridge(bridge)
    buffers.release(*[b for pair in made for b in pair])
    return failures


def shared_source():
    """Two objects render one source and one registered buffer at once,
    while a third thread keeps the interpreter busy."""
    src, reg = buffers.make(W, H, BPP, source(3)), buffers.make(W, H, BPP, source(3))
    bridges = [rb.new_PyRetouchBridge() for _ in range(2)]
    views = [View(b, 1, 2, src, reg) for b in bridges]
    failures = run_together(views, extra=[lambda: sum(range(1000))])
    for b in bridges:
        rb.PyRetouchBridge_ReleaseAllImage(b)
        rb.delete_PyRetouchBridge(b)
    buffers.release(src, reg)
    return failures


def push_during_render():
    """Renders of one buffer while two threads push to its task list the
    same task again and again (each push replaces the one before)."""
    bridge = rb.new_PyRetouchBridge()
    src, reg = buffers.make(W, H, BPP, source(5)), buffers.make(W, H, BPP, source(5))
    view = View(bridge, 1, 2, src, reg)
    failures = run_together([view], extra=[view.push, view.push])
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    rb.delete_PyRetouchBridge(bridge)
    buffers.release(src, reg)
    return failures


def one_view_four_threads():
    """Threads render the same image into the same registered buffer through
    one object, each naming buffers of its own with the same pixels (so no
    buffer lock keeps them apart): each gets its own output, whole."""
    bridge = rb.new_PyRetouchBridge()
    src, reg = buffers.make(W, H, BPP, source(6)), buffers.make(W, H, BPP, source(6))
    view = View(bridge, 1, 2, src, reg)
    copies = [(buffers.make(W, H, BPP, source(6)), buffers.make(W, H, BPP, source(6))) for _ in range(3)]
    aliases = [view]
    for csrc, creg in copies:
        alias = object.__new__(View)
        alias.bridge, alias.image_id, alias.buffer_id, alias.src, alias.reg = bridge, 1, 2, csrc, creg
        aliases.append(alias)
    failures = run_together(aliases)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    rb.delete_PyRetouchBridge(bridge)
    buffers.release(src, reg, *[b for pair in copies for b in pair])
    return failures


def list_reordered_during_render():
    """Renders while another thread pushes tasks that sort in front of the
    render's getters (each push reorders the list): the getters' removal
    takes the getters and only them, so the tone task stays, and no getter
    is left to write into an output after its render."""
    bridge = rb.new_PyRetouchBridge()
    src, reg = buffers.make(W, H, BPP, source(7)), buffers.make(W, H, BPP, source(7))
    view = View(bridge, 1, 2, src, reg)
    no_effect = [(15, {"VgnAmt": 0}), (16, {"VgnAmt": 0}), (2, {})]
    step = [0]

    def reorder():
        kind, record = no_effect[step[0] % len(no_effect)]
        step[0] += 1
        rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, kind, record)

    failures = run_together([view], extra=[reorder])
    # A render without an output must not write into the last one.
    rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER, W, H, BPP)
    last = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    buffers.fill(last, 0)
    rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, 2, W, H, BPP)
    if buffers.pixels(last) != bytes(W * H * BPP):
        failures.append(("a getter outlived its render",))
    buffers.release(last)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    rb.delete_PyRetouchBridge(bridge)
    buffers.release(src, reg)
    return failures


def histograms_during_render():
    """Histogram copies taken while renders refill the records: every copy
    is one whole render's counts (the red bins add up to the pixels)."""
    bridge = rb.new_PyRetouchBridge()
    src, reg = buffers.make(W, H, BPP, source(8)), buffers.make(W, H, BPP, source(8))
    View(bridge, 1, 2, src, reg)
    flags = INFO_OUTPUT_BUFFER | INFO_HISTOGRAM
    assert rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, flags, W, H, BPP)["Histogram"] == 1
    failures = []
    done = threading.Event()

    def renders():
        for n in range(ROUNDS * 3):
            result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, flags, W, H, BPP)
            if result["EditHResult"] != 0:
                failures.append((n, repr(result)))
            out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
            if out is not None:
                buffers.release(out)
        done.set()

    def reads():
        while not done.is_set():
            hist = rb.PyRetouchBridge_GetOutputHistogram(bridge)
            record = int(rb.CHistogramDist_m_pHisdist_get(hist))
            red = sum((ctypes.c_int * 256).from_address(record))
            total = ctypes.c_int.from_address(record + 4 * 256 * 4).value
            rb.CHistogramDist_Release(hist)
            if red != W * H or total != W * H:
                failures.append(("torn copy", red, total))

    run_threads([threading.Thread(target=renders), threading.Thread(target=reads)])
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    rb.delete_PyRetouchBridge(bridge)
    buffers.release(src, reg)
    return failures


def clone_heal_from_threads():
    """Threads ask one image for clone-heal sources at once, each for spots
    of its own: every answer is the one its spot gets alone."""
    bridge = rb.new_PyRetouchBridge()
    data = bytes(v for i in range(W * H) for v in ((i * 37) % 251, (i * 53) % 241, (i * 11) % 239, 255))
    src, reg = buffers.make(W, H, BPP, data), buffers.make(W, H, BPP, data)
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {"ImageScale": 1.0}, reg) == 0
    spots = [(16, 12), (44, 30), (20, 36), (52, 10)]
    reference = [rb.PyRetouchBridge_Detect_CloneHeal(bridge, 1, 2, x, y, 2) for x, y in spots]
    for (x, y), answer in zip(spots, reference):
        assert isinstance(answer, dict) and answer["DstXY"] == (x, y), answer
    failures = []

    def searches(i):
        x, y = spots[i]
        for n in range(ROUNDS * 3):
            got = rb.PyRetouchBridge_Detect_CloneHeal(bridge, 1, 2, x, y, 2)
            if got != reference[i]:
                failures.append((i, n, got))

    run_threads([threading.Thread(target=searches, args=(i,)) for i in range(len(spots))])
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    rb.delete_PyRetouchBridge(bridge)
    buffers.release(src, reg)
    return failures


if __name__ == "__main__":
    failures = {"one_object": one_object, "shared_source": shared_source,
                "push_during_render": push_during_render, "one_view_four_threads": one_view_four_threads,
                "list_reordered_during_render": list_reordered_during_render,
                "histograms_during_render": histograms_during_render,
                "clone_heal_from_threads": clone_heal_from_threads}[sys.argv[2]]()
    assert not failures, failures[:5]
    print("ok")
