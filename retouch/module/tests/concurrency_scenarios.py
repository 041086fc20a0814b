"""Script threads at once on the retouch module, one scenario per process:
python3 concurrency_scenarios.py <Modules folder> <scenario>. Every output a
thread fetches must equal the one the same render gives on one thread; the
script prints "ok" when all did. test_concurrency.py runs it with a time
limit, so that a hang fails there instead of blocking."""

import ctypes
import os
import sys
import threading
import time

sys.path.insert(0, sys.argv[1])
import PyRetouchBridge  # noqa: E402,F401  (registers the proxy classes)
import _PyRetouchBridge as rb  # noqa: E402

from conftest import INFO_HISTOGRAM, INFO_OUTPUT_BUFFER, PY_SET_TONE, Buffers  # noqa: E402

W, H, BPP = 64, 48, 4
ROUNDS = 20
TONE = {"Xpo": 0.5}
buffers = Buffers(rb)


def source(seed, w=W, h=H):
    return bytes((i * seed + 7 * seed) & 255 for i in range(w * h * BPP))


def texture(w, h):
    """Pixels a clone-heal search finds a source in."""
    return bytes(v for i in range(w * h) for v in ((i * 37) % 251, (i * 53) % 241, (i * 11) % 239, 255))


class View:
    """One image and one registered buffer of an object, with a tone task."""
    w, h = W, H

    def __init__(self, bridge, image_id, buffer_id, src, reg):
        self.bridge, self.image_id, self.buffer_id, self.src, self.reg = bridge, image_id, buffer_id, src, reg
        self.w, self.h = rb.IImageBuffer_GetWidth(src), rb.IImageBuffer_GetHeight(src)
        assert rb.PyRetouchBridge_SetImage(bridge, image_id, src) == 0
        assert rb.PyRetouchBridge_RegisterImageRatio(bridge, image_id, buffer_id, {"ImageScale": 1.0}, reg) == 0
        assert rb.PyRetouchBridge_Image_ClearTask(bridge, image_id, buffer_id) == 0
        self.push()

    def push(self):
        assert rb.PyRetouchBridge_Image_PushTask(self.bridge, self.image_id, self.buffer_id, PY_SET_TONE, TONE) == 0

    def render(self):
        """The pixels of this thread's render, or the failure as text."""
        result = rb.PyRetouchBridge_Image_RunAllTask(self.bridge, self.image_id, self.src, self.buffer_id, self.reg,
                                                     None, INFO_OUTPUT_BUFFER, self.w, self.h, BPP)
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
    data = texture(W, H)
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


def renders_and_clone_heal_on_one_pool():
    """Three threads on one object, whose renders and clone-heal searches
    share its coworker pool (each thread is bound to the object by its
    render): one renders image 1, one renders image 2 and searches image 1
    in turns, one searches and renders image 1 in turns. Each render gives
    the bytes and each search the answer it gives alone."""
    w, h = 512, 384
    bridge = rb.new_PyRetouchBridge()
    made = [(buffers.make(w, h, BPP, texture(w, h)), buffers.make(w, h, BPP, texture(w, h))),
            (buffers.make(w, h, BPP, source(3, w, h)), buffers.make(w, h, BPP, source(3, w, h)))]
    views = [View(bridge, i + 1, 2, src, reg) for i, (src, reg) in enumerate(made)]
    spot = (250, 190)

    def search():
        return rb.PyRetouchBridge_Detect_CloneHeal(bridge, 1, 2, spot[0], spot[1], 40)

    reference = {"render 1": views[0].render(), "render 2": views[1].render(), "search": search()}
    assert isinstance(reference["render 1"], bytes) and isinstance(reference["render 2"], bytes), reference
    assert isinstance(reference["search"], dict) and reference["search"]["DstXY"] == spot, reference["search"]
    steps = [[("render 1", views[0].render)],
             [("render 2", views[1].render), ("search", search)],
             [("search", search), ("render 1", views[0].render)]]
    failures = []

    def thread(i):
        for n in range(ROUNDS * 2):
            name, call = steps[i][n % len(steps[i])]
            got = call()
            if got != reference[name]:
                failures.append((i, n, name, got if not isinstance(got, bytes) else "other pixels"))

    run_threads([threading.Thread(target=thread, args=(i,)) for i in range(len(steps))])
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    rb.delete_PyRetouchBridge(bridge)
    buffers.release(*[b for pair in made for b in pair])
    return failures


def histogram_sums(hist):
    """A histogram copy's red bins and pixel count, and its release."""
    if hist is None:
        return None
    record = int(rb.CHistogramDist_m_pHisdist_get(hist))
    sums = (sum((ctypes.c_int * 256).from_address(record)), ctypes.c_int.from_address(record + 4 * 256 * 4).value)
    rb.CHistogramDist_Release(hist)
    return sums


# The calls that give the interpreter lock up, each as (name, call on a
# View): what it answers is compared whole.
END_CALLS = [
    ("render", lambda v: v.render()),
    ("clone heal", lambda v: rb.PyRetouchBridge_Detect_CloneHeal(v.bridge, 1, 2, 40, 30, 4)),
    ("auto tone", lambda v: rb.PyRetouchBridge_Detect_AutoTone(v.bridge, 1, 2)),
    ("push", lambda v: rb.PyRetouchBridge_Image_PushTask(v.bridge, 1, 2, PY_SET_TONE, TONE)),
    ("gradient mask", lambda v: rb.PyRetouchBridge_Image_AddEffectInfo(
        v.bridge, 1, 2, 106, [{"GMMskID": 1, "GMCntXY": (20.0, 24.0), "GMDist": 8.0, "GMAgl": 30.0}])),
    ("clear effect info", lambda v: rb.PyRetouchBridge_Image_ClearAllEffectInfo(v.bridge, 1, 2)),
    ("query", lambda v: rb.PyRetouchBridge_Query_TATMapInfo(v.bridge, 1, 2, 5, 5)),
    ("histogram", lambda v: histogram_sums(rb.PyRetouchBridge_GetOutputHistogram(v.bridge))),
    ("white point", lambda v: rb.PyRetouchBridge_GetWhitePointValue(v.bridge, 0.95, 1.0, 1.09)),
    ("auto white balance", lambda v: rb.PyRetouchBridge_Detect_AutoWB(v.bridge, 1, 2)),
    ("clear tasks", lambda v: rb.PyRetouchBridge_Image_ClearTask(v.bridge, 1, 2)),
]


def end_during_each_call():
    """An object's end (Uninitialize, or its deletion) while another thread
    keeps calling it, for each call that gives the interpreter lock up:
    every call answers as it does on one thread, or as on an object whose
    core is gone (after Uninitialize), or, after the deletion, with the
    shared TypeError; nothing reads freed memory and the end waits."""
    w, h = 192, 144
    failures = []

    def view_of(bridge):
        src, reg = buffers.make(w, h, BPP, texture(w, h)), buffers.make(w, h, BPP, texture(w, h))
        view = View(bridge, 1, 2, src, reg)
        rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER | INFO_HISTOGRAM, w, h,
                                            BPP)
        return view

    for name, call in END_CALLS:
        gone = rb.new_PyRetouchBridge()
        gone_view = view_of(gone)
        rb.PyRetouchBridge_Uninitialize(gone)
        absent = call(gone_view)
        for end in ("Uninitialize", "delete"):
            bridge = rb.new_PyRetouchBridge()
            view = view_of(bridge)
            alone = call(view)
            calls = [0]
            ended, stop, first = threading.Event(), threading.Event(), threading.Event()

            def worker():
                while not stop.is_set():
                    try:
                        got = call(view)
                    except TypeError:
                        got = TypeError
                    if got not in (alone, absent) and not (got is TypeError and end == "delete" and ended.is_set()):
                        failures.append((name, end, got if not isinstance(got, bytes) else "other pixels"))
                    calls[0] += 1
                    first.set()

            thread = threading.Thread(target=worker)
            thread.start()
            first.wait(60)
            # The next call is likely under way when the end comes.
            time.sleep(0.001)
            ended.set()  # before the end begins: the worker may run the moment it does
            if end == "Uninitialize":
                rb.PyRetouchBridge_Uninitialize(bridge)
            else:
                rb.delete_PyRetouchBridge(bridge)
            after = calls[0]
            deadline = time.monotonic() + 60
            while calls[0] < after + 2 and thread.is_alive() and time.monotonic() < deadline:
                time.sleep(0.001)
            stop.set()
            thread.join()
            if end == "Uninitialize":
                rb.delete_PyRetouchBridge(bridge)
            buffers.release(view.src, view.reg)
        rb.delete_PyRetouchBridge(gone)
        buffers.release(gone_view.src, gone_view.reg)
    return failures


def each_call_from_two_threads():
    """Two threads on one object make the same call at once, for each call
    that gives the interpreter lock up: each answers as on one thread."""
    w, h = 192, 144
    bridge = rb.new_PyRetouchBridge()
    src, reg = buffers.make(w, h, BPP, texture(w, h)), buffers.make(w, h, BPP, texture(w, h))
    view = View(bridge, 1, 2, src, reg)
    rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER | INFO_HISTOGRAM, w, h, BPP)
    failures = []
    for name, call in END_CALLS:
        alone = call(view)

        def calls():
            for n in range(ROUNDS // 2):
                got = call(view)
                if got != alone:
                    failures.append((name, n, got if not isinstance(got, bytes) else "other pixels"))

        run_threads([threading.Thread(target=calls) for _ in range(2)])
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    rb.delete_PyRetouchBridge(bridge)
    buffers.release(src, reg)
    return failures


def ends_from_three_threads():
    """Three threads end one object with images at once (Uninitialize):
    each answers 0, the core and the sources are let go once, and a call
    afterwards answers as on an object whose core is gone."""
    w, h = 96, 72
    IMAGES = 8
    failures = []
    gone = rb.new_PyRetouchBridge()
    rb.PyRetouchBridge_Uninitialize(gone)
    absent = rb.PyRetouchBridge_Detect_AutoTone(gone, 1, 2)
    rb.delete_PyRetouchBridge(gone)
    pixels = texture(w, h)
    for n in range(ROUNDS):
        bridge = rb.new_PyRetouchBridge()
        # Enough images that letting them go takes a while.
        kept = [buffers.make(w, h, BPP, pixels) for _ in range(2 * IMAGES)]
        for i in range(IMAGES):
            View(bridge, i + 1, 100 + i, kept[2 * i], kept[2 * i + 1]).render()
        ready, go, answers = [0], [False], []

        def end():
            # Every thread is running, waiting for the interpreter lock, when
            # the first end gives it up.
            ready[0] += 1
            while not go[0]:
                pass
            answers.append(rb.PyRetouchBridge_Uninitialize(bridge))

        threads = [threading.Thread(target=end) for _ in range(3)]
        for t in threads:
            t.start()
        while ready[0] < 3:
            time.sleep(0.001)
        go[0] = True
        for t in threads:
            t.join()
        if answers != [0, 0, 0]:
            failures.append((n, answers))
        after = rb.PyRetouchBridge_Detect_AutoTone(bridge, 1, 2)
        if after != absent:
            failures.append((n, "after the end", after))
        rb.delete_PyRetouchBridge(bridge)
        buffers.release(*kept)
    return failures


def settings_during_render():
    """Each engine setting switched on and off by one thread while two others
    render a dehazed picture through the same object: the
    setting takes its turn between renders (a cache a render fills is never
    freed under it), so every render succeeds. The pixels may differ with the
    setting (block sizes, the preview's fast mask), so only the answers are
    compared; once the settings are back, a render gives the first one's."""
    PY_SET_DEHAZE = 32
    bridge = rb.new_PyRetouchBridge()
    made = [(buffers.make(W, H, BPP, source(s)), buffers.make(W, H, BPP, source(s))) for s in (4, 6)]
    views = [View(bridge, i + 1, 10 + i, src, reg) for i, (src, reg) in enumerate(made)]
    for view in views:
        assert rb.PyRetouchBridge_Image_PushTask(bridge, view.image_id, view.buffer_id, PY_SET_DEHAZE,
                                                 {"DhzAmt": 60}) == 0
    reference = [view.render() for view in views]
    assert all(isinstance(ref, bytes) for ref in reference), reference
    # cache image, cache data, preview, OpenCL, memory aware, 360. Under the
    # address sanitizer a thread that asked the OpenCL library for its
    # devices may abort as it ends, inside that library's thread data (not
    # this code's): the OpenCL switch is left out there.
    switches = [(1, lambda on: on), (2, lambda on: on), (3, lambda on: on),
                (4, lambda on: {"OCLEnable": on, "OCLPrefDev": 2}), (5, lambda on: on), (6, lambda on: 0)]
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        switches = [s for s in switches if s[0] != 4]
    failures = []
    done = threading.Event()

    def settings():
        n = 0
        while not done.is_set():
            kind, value = switches[n % len(switches)]
            answer = rb.PyRetouchBridge_ConfigProperty(bridge, kind, value((n // len(switches)) % 2))
            if answer != 0:
                failures.append(("setting", kind, answer))
            n += 1

    def renders(view):
        for n in range(ROUNDS):
            got = view.render()
            if not isinstance(got, bytes):
                failures.append((view.image_id, n, got))

    switcher = threading.Thread(target=settings)
    renderers = [threading.Thread(target=renders, args=(view,)) for view in views]
    switcher.start()
    run_threads(renderers)
    done.set()
    switcher.join()
    for kind, value in switches:
        assert rb.PyRetouchBridge_ConfigProperty(bridge, kind, value(0)) == 0
    again = [view.render() for view in views]
    if again != reference:
        failures.append(("after the settings", [a == r for a, r in zip(again, reference)]))
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    rb.delete_PyRetouchBridge(bridge)
    buffers.release(*[b for pair in made for b in pair])
    return failures


if __name__ == "__main__":
    failures = {"one_object": one_object, "shared_source": shared_source,
                "push_during_render": push_during_render, "one_view_four_threads": one_view_four_threads,
                "list_reordered_during_render": list_reordered_during_render,
                "histograms_during_render": histograms_during_render,
                "clone_heal_from_threads": clone_heal_from_threads,
                "renders_and_clone_heal_on_one_pool": renders_and_clone_heal_on_one_pool,
                "end_during_each_call": end_during_each_call,
                "each_call_from_two_threads": each_call_from_two_threads,
                "ends_from_three_threads": ends_from_three_threads,
                "settings_during_render": settings_during_render}[sys.argv[2]]()
    assert not failures, failures[:5]
    print("ok")
