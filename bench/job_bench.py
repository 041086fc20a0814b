#!/usr/bin/python3
"""The whole job a script runs, ours against Pillow with NumPy, Pillow alone
and libvips: decode a JPEG, render exposure, contrast, levels and a tone
curve, encode a JPEG to a file.

Ours decodes through the codec module (4 bytes a pixel), registers the
decoded buffer itself with the retouch module, renders the four adjustments
in one call and saves the output through the codec module. The peer opens
the file with Pillow, maps the decoded array through one table of the four
steps with NumPy and saves it with Pillow. Pillow alone maps the four steps
as one `Image.point` table, its fastest form. The peers' table is ours: the
core renders the four steps on a ramp of every 8-bit grey level first, so
each peer maps exactly our curves. libvips reads, maps and writes the picture in its own streaming
way (see Vips). All save at quality 100 with 4:2:0 chroma subsampling, as ours
does (libvips would keep full chroma from quality 90 up, Pillow picks its
own): the run checks each output's sampling, and compares each output with
ours (mean absolute difference of the decoded samples, which must stay
within MEAN_TOLERANCE: the curves are the same, but ours works in 16 bits
and keeps the hue of each pixel's middle channel, which a table cannot).

Each side runs in a child process of its own, so that the memory one holds
is not counted on the other: the child times its jobs and reads the
process's peak resident size (VmHWM, reset before each job through
/proc/self/clear_refs) above what it held once set up, before its first job;
the largest over the jobs after that first one, which warms the pools up.
Ours keeps one retouch object for all its jobs, as a script does. The run is
made once on one core (`taskset -c`, the first core it may use) and once on
every core; each side prints
the threads it used (the retouch core and the row bands use every core the
process may run on; Pillow's decode and encode and NumPy's element-wise
arithmetic run on the calling thread; libvips is set to every core the
process may run on and says how many it took). Ratios are ours / each side: at or
below 1 means as fast or as small.

Where ours spends a 24-megapixel job (perf, one core, shares of a job of
690-790 ms at load 17-40): decoding and encoding a third (libjpeg-turbo,
the same library as the peers'; on 15 threads the decode runs in up to 16
strips whose places one pass over the Huffman codes finds while they
decode - that pass, about 40 ms, sets its pace -, and the encode runs in
bands joined at restart markers); the four
tone passes (exposure and contrast keeping each pixel's hue, the fixed
table, the levels' three tables) about 37 %; the conversions into the
wide-gamut working space at registration and back to 8-bit sRGB for the
output about 10 %; page faults most of the rest (on 15 threads about a
tenth of the samples: the decoded picture, a new block for every job; the
output buffer is the retouch module's kept one). The four steps are
pointwise, so the registered picture gets no whole working-space copy: the
render reads the decoded 8-bit rows in 1 MB batches, converts each batch
into the working space, runs the steps on it and writes the output from
it. libvips maps 8-bit samples through one
table of 256 entries, where ours renders in 16 bits in the working space:
that, not the codec, is the gap on one core. 34-56 ms of ours a job is
the file's replacement (fsync 21-30 ms, rename over the old file 13-26 ms;
12-20 % of a job on all cores): ours syncs the new file and renames it
over the old one, where libvips writes into the file in place.

    /usr/bin/python3 bench/job_bench.py [--app-dir build/app/Contents] [--size WxH]
                               [--repeat N] [--quick]

`--quick` works on a small picture, as CTest runs it, unless BENCH_FULL is
set to anything but "" or "0": then CTest's run is at the full size too.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from module_bench import FORMAT_JPEG, Modules, bench_parser, make_photo, one_core, parsed, ready  # noqa: E402

IMAGE_ID, BUFFER_ID = 1, 2
EXPOSURE_EV, CONTRAST = 0.5, 25
# Levels: count, then (output, input) pairs on 0..255: middle grey to 150.
LEVEL = (3, 0, 0, 150, 128, 255, 255, 0, 0, 0, 0)
CURVE_POINTS = [(0.0, 0.0), (0.25, 0.2), (0.75, 0.8), (1.0, 1.0)]
MB = 1 << 20
# The largest mean absolute difference, in 8-bit levels, of a peer's output
# from ours: the peers map our own curves, but ours keeps the hue of each
# pixel's middle channel through exposure and contrast, which moves that
# channel about 11 levels on average on this picture (peers with their own
# models of the steps were 25 off).
MEAN_TOLERANCE = 14.0


def load_table(args):
    """The table of the four steps ours rendered (see Ours.table)."""
    with open(os.path.join(args.workdir, "table.json")) as f:
        return json.load(f)


def parse_args(argv):
    p = bench_parser(__doc__, "6000x4000", "24 megapixels", 5)
    p.add_argument("--side", choices=["ours", "peer", "point", "vips", "table"], help=argparse.SUPPRESS)
    return parsed(p, argv)


def memory_kb(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def reset_peak():
    """Sets VmHWM to the current resident size; False where the kernel does
    not allow it."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


class Ours:
    """Decode, render and save through the modules."""

    threads_note = "retouch core and row bands on every core of the process"

    def __init__(self, args):
        self.m = Modules(args.app_dir)
        import PyRetouchBridge  # noqa: F401  (registers the proxy classes)
        import PySharedTypes as types
        import _PyRetouchBridge
        self.rb = _PyRetouchBridge
        c = types.cvar
        curve = {types.STR_TONE_CURVE_PIVOTS: CURVE_POINTS}
        levels = {types.STR_LEVEL_R: LEVEL, types.STR_LEVEL_G: LEVEL, types.STR_LEVEL_B: LEVEL}
        self.tasks = [(c.PY_SET_TONE, {types.STR_TONE_EXPOSURE: EXPOSURE_EV, types.STR_TONE_CONTRAST: CONTRAST}),
                      (c.PY_SET_LEVEL, levels), (c.PY_SET_TONE_CURVE, curve)]
        self.info_output = c.INFO_OUTPUT_BUFFER
        # One object for every job, as a script keeps it.
        self.bridge = self.rb.new_PyRetouchBridge()

    def threads(self):
        return len(os.sched_getaffinity(0))

    def close(self):
        self.rb.PyRetouchBridge_Close(self.bridge)
        self.rb.delete_PyRetouchBridge(self.bridge)
        self.m.close()

    def table(self):
        """The four steps on every 8-bit grey level, rendered by the core on
        a 256 x 8 ramp: the table the peers map with."""
        import numpy as np
        m, rb, w, h = self.m, self.rb, 256, 8
        ramp = np.repeat(np.repeat(np.arange(256, dtype=np.uint8)[None, :, None], h, axis=0), 3, axis=2)
        pic = m.util.PyQelBufferUtility_ConvertBufferFromBGRtoBGRA_FromPyObject(m.tools, ramp.tobytes(), w, h,
                                                                                w * 3)
        try:
            out = self.render(pic, w, h)
            try:
                return [int(v) for v in m.array(np, out)[h // 2, :, 0]]
            finally:
                m.release(out)
        finally:
            rb.PyRetouchBridge_ReleaseAllImage(self.bridge)
            m.release(pic)

    def render(self, pic, w, h):
        """The four steps on a buffer; the output buffer, for the caller to
        release."""
        rb, bridge = self.rb, self.bridge
        if rb.PyRetouchBridge_SetImage(bridge, IMAGE_ID, pic) != 0 or \
                rb.PyRetouchBridge_RegisterImageRatio(bridge, IMAGE_ID, BUFFER_ID, {}, pic) != 0:
            raise RuntimeError("the core refused the picture")
        for kind, record in self.tasks:
            if rb.PyRetouchBridge_Image_PushTask(bridge, IMAGE_ID, BUFFER_ID, kind, record) != 0:
                raise RuntimeError("task %d refused" % kind)
        result = rb.PyRetouchBridge_Image_RunAllTask(bridge, IMAGE_ID, pic, BUFFER_ID, pic,
                                                     (0, 0, w, h, 0.0), self.info_output, w, h, 4)
        if result["EditHResult"] != 0 or not result["Output"]:
            raise RuntimeError("render failed: %r" % result)
        return rb.PyRetouchBridge_GetOutputBuffer(bridge)

    def job(self, src, dst, w, h):
        m, rb = self.m, self.rb
        pic = m.decode(src, FORMAT_JPEG, w, h, 4)
        bridge = self.bridge
        try:
            out = self.render(pic, w, h)
            try:
                m.codec.PyCodecBridge_EncodeToFile(m.bridge, out, dst)
                if m.codec.PyCodecBridge_GetLastErrorHr(m.bridge) != 0:
                    raise RuntimeError("encode failed")
            finally:
                m.release(out)
        finally:
            rb.PyRetouchBridge_ReleaseAllImage(bridge)
            m.release(pic)


class CallingThreadPeer:
    """A peer that runs on the calling thread and holds nothing to close."""

    def threads(self):
        return 1

    def close(self):
        pass


class Peer(CallingThreadPeer):
    """Pillow to decode and encode, NumPy to map: the four steps as one
    lookup of the decoded array in the table of 256 levels."""

    threads_note = "Pillow and NumPy on the calling thread"

    def __init__(self, args):
        import numpy as np
        from PIL import Image
        self.np, self.Image = np, Image
        self.table = np.array(load_table(args), dtype=np.uint8)

    def job(self, src, dst, w, h):
        with self.Image.open(src) as img:
            a = self.np.asarray(img)
        out = self.table[a]
        del a
        self.Image.fromarray(out).save(dst, quality=100, subsampling=2)


class Point(CallingThreadPeer):
    """Pillow alone: the four steps as one `Image.point` table (256 entries
    a channel, the same for each), on the calling thread."""

    threads_note = "Pillow on the calling thread"

    def __init__(self, args):
        from PIL import Image
        self.Image = Image
        self.table = load_table(args) * 3

    def job(self, src, dst, w, h):
        with self.Image.open(src) as img:
            img.point(self.table).save(dst, quality=100, subsampling=2)


class Vips:
    """The same job with libvips through its C interface (ctypes: Debian 12
    packages no pyvips): the file read sequentially, the four steps as one
    vips_maplut of the table of 256 levels, the JPEG written at quality 100
    with 4:2:0 chroma; the operation cache off, so that no job reuses
    another's."""

    def __init__(self, args):
        import ctypes
        import ctypes.util
        self.c = ctypes
        lib = ctypes.CDLL(ctypes.util.find_library("vips") or "libvips.so.42")
        self.lib = lib
        lib.vips_init.argtypes = [ctypes.c_char_p]
        if lib.vips_init(b"job_bench") != 0:
            raise RuntimeError("vips_init failed")
        lib.vips_cache_set_max(0)
        lib.vips_concurrency_set(len(os.sched_getaffinity(0)))
        lib.vips_image_new_from_file.restype = ctypes.c_void_p
        lib.vips_image_new_from_memory_copy.restype = ctypes.c_void_p
        lib.vips_image_new_from_memory_copy.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int,
                                                        ctypes.c_int, ctypes.c_int, ctypes.c_int]
        lib.g_object_unref.argtypes = [ctypes.c_void_p]
        table = bytearray(load_table(args))
        self.lut = lib.vips_image_new_from_memory_copy(bytes(table), 256, 256, 1, 1, 0)  # uchar
        self.threads_note = "vips_concurrency_get() workers"

    def threads(self):
        return self.lib.vips_concurrency_get()

    def close(self):
        self.lib.g_object_unref(self.lut)

    def job(self, src, dst, w, h):
        c, lib = self.c, self.lib
        made = []
        try:
            image = lib.vips_image_new_from_file(src.encode(), b"access", c.c_int(1), None)  # sequential
            if not image:
                raise RuntimeError("libvips could not open %s" % src)
            made.append(image)
            mapped = c.c_void_p()
            if lib.vips_maplut(c.c_void_p(image), c.byref(mapped), c.c_void_p(self.lut), None) != 0:
                raise RuntimeError("vips_maplut failed")
            made.append(mapped.value)
            if lib.vips_image_write_to_file(mapped, (dst + "[Q=100,subsample-mode=on]").encode(), None) != 0:
                raise RuntimeError("libvips could not write %s" % dst)
        finally:
            for image in reversed(made):
                lib.g_object_unref(image)


def run_side(args):
    """One side's jobs in this process; prints one line of JSON."""
    if args.side == "table":
        ours = Ours(args)
        with open(os.path.join(args.workdir, "table.json"), "w") as f:
            json.dump(ours.table(), f)
        ours.close()
        return 0
    side = {"ours": Ours, "peer": Peer, "point": Point, "vips": Vips}[args.side](args)
    src = os.path.join(args.workdir, "photo.jpg")
    # The last job's output stays for the comparison with ours.
    dst = os.path.join(args.workdir, "out-%s.jpg" % args.side)
    times, peaks, measured = [], [], True
    # What the process holds because of the jobs, what one keeps for the
    # next (the retouch module its last output) included.
    base = memory_kb("VmRSS")
    for i in range(args.repeat + 1):
        measured = reset_peak() and measured
        t0 = time.perf_counter()
        side.job(src, dst, args.width, args.height)
        elapsed = time.perf_counter() - t0
        if i:  # the first job loads the libraries and warms the pools up
            times.append(elapsed)
            peaks.append(memory_kb("VmHWM") - base)
    side.close()
    median = statistics.median(times)
    print(json.dumps({"median": median, "spread": (max(times) - min(times)) / median * 100 if median else 0.0,
                      "peak_kb": max(peaks) if measured else -1,
                      "threads": side.threads(), "note": side.threads_note}))
    return 0


def child(args, side, pin):
    cmd = [sys.executable, os.path.abspath(__file__), "--app-dir", args.app_dir, "--size", args.size,
           "--repeat", str(args.repeat), "--workdir", args.workdir, "--side", side]
    if pin:
        cmd = [pin, "-c", str(one_core())] + cmd
    r = subprocess.run(cmd, stdout=subprocess.PIPE, text=True)
    if r.returncode != 0:
        raise RuntimeError("%s side failed (%d)" % (side, r.returncode))
    return json.loads([line for line in r.stdout.splitlines() if line.startswith("{")][-1])


SIDES = (("ours", "ours"), ("peer", "Pillow+NumPy"), ("point", "Pillow point"), ("vips", "libvips"))


def compare_outputs(workdir, results):
    """Each peer's last output against ours: its chroma sampling (2 is
    4:2:0) and the mean and largest absolute difference of the decoded
    samples. Returns the names of the peers past MEAN_TOLERANCE or with
    another sampling or size."""
    import numpy as np
    from PIL import Image, JpegImagePlugin

    def load(key):
        with Image.open(os.path.join(workdir, "out-%s.jpg" % key)) as img:
            return JpegImagePlugin.get_sampling(img), np.asarray(img.convert("RGB"), dtype=np.int16)

    ours_sampling, ours = load("ours")
    results["ours"]["sampling"] = ours_sampling
    bad = []
    for key, name in SIDES[1:]:
        if key not in results:
            continue
        sampling, theirs = load(key)
        r = results[key]
        r["sampling"] = sampling
        if theirs.shape != ours.shape:
            r["mean_diff"] = r["max_diff"] = float("nan")
            bad.append(name)
            continue
        d = np.abs(theirs - ours)
        r["mean_diff"], r["max_diff"] = float(d.mean()), float(d.max())
        if sampling != ours_sampling or r["mean_diff"] > MEAN_TOLERANCE:
            bad.append(name)
    return bad


def report(label, args, results):
    w, h = args.width, args.height
    decoded, wide = w * h * 4, w * h * 8
    print("\n%s (%d x %d, median of %d)" % (label, w, h, args.repeat))
    print("%-13s %8s %10s %8s %10s %8s %8s %9s %8s   %s" % (
        "side", "threads", "ms", "spread%", "peak MiB", "ours/it", "peak/it", "sampling", "diff", "threads used"))
    ours = results["ours"]
    for key, name in SIDES:
        r = results.get(key)
        if r is None:
            continue
        peak = "%.1f" % (r["peak_kb"] / 1024.0) if r["peak_kb"] >= 0 else "n/a"
        times = ours["median"] / r["median"] if r["median"] else 0.0
        peaks = ours["peak_kb"] / r["peak_kb"] if r["peak_kb"] > 0 and ours["peak_kb"] >= 0 else 0.0
        diff = "%.2f" % r["mean_diff"] if "mean_diff" in r else "-"
        sampling = {2: "4:2:0", 1: "4:2:2", 0: "4:4:4"}.get(r.get("sampling"), "?")
        print("%-13s %8d %10.1f %8.1f %10s %8.2f %8.2f %9s %8s   %s" % (
            name, r["threads"], r["median"] * 1e3, r["spread"], peak, times, peaks, sampling, diff, r["note"]))
    if ours["peak_kb"] >= 0:
        above = ours["peak_kb"] * 1024.0 - decoded
        print("ours above the decoded picture (%.1f MiB): %.2f x its 16-bit size (%.1f MiB)"
              % (decoded / MB, above / wide, wide / MB))
    sys.stdout.flush()


def run_sides(args, pin):
    results = {}
    for key, name in SIDES:
        try:
            results[key] = child(args, key, pin)
        except RuntimeError as e:
            if key != "vips":
                raise
            print("libvips left out: %s" % e)
    bad = compare_outputs(args.workdir, results)
    for key, name in SIDES:
        r = results.get(key, {})
        if "mean_diff" in r:
            print("%s against ours: sampling %s, mean difference %.2f, largest %.0f (8-bit levels)"
                  % (name, r.get("sampling"), r["mean_diff"], r["max_diff"]))
    if bad:
        raise RuntimeError("outputs unlike ours (sampling, size or a mean difference past %.1f): %s"
                           % (MEAN_TOLERANCE, ", ".join(bad)))
    return results


def main(argv):
    args = parse_args(argv)
    if args.side:
        return run_side(args)
    if not ready(args.app_dir, "job_bench", "NumPy and Pillow", ("numpy", "PIL.Image")):
        return 1
    import numpy as np
    from PIL import Image
    args.workdir = tempfile.mkdtemp(prefix="vx-job-bench-")
    try:
        bgr = make_photo(np, args.width, args.height)
        Image.fromarray(bgr[:, :, ::-1]).save(os.path.join(args.workdir, "photo.jpg"), quality=92)
        del bgr
        r = subprocess.run([sys.executable, os.path.abspath(__file__), "--app-dir", args.app_dir,
                            "--workdir", args.workdir, "--side", "table"], stdout=subprocess.PIPE, text=True)
        if r.returncode != 0:
            raise RuntimeError("the table of the steps could not be rendered")
        taskset = shutil.which("taskset")
        if taskset:
            report("one core (taskset -c %d)" % one_core(), args, run_sides(args, taskset))
        else:
            print("taskset not found: the one-core pass is left out")
        report("all cores (%d)" % len(os.sched_getaffinity(0)), args, run_sides(args, None))
        return 0
    finally:
        shutil.rmtree(args.workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
