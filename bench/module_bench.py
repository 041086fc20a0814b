#!/usr/bin/python3
"""The script modules as scripts call them, against Pillow, OpenCV's Python
calls and NumPy doing the same work in the same run.

Every operation of ours is a module call that returns a new buffer (released
inside the timed span), or works in place where the peer does too; each peer
makes its own new array the same way. The run is made twice, once on one core
(`taskset -c`, the first core it may use) and once on every core, and prints
the median time of each side and their ratio (ours / peer; at or below 1 means as fast or faster).
Each round runs our call and the peer's one after the other.

    /usr/bin/python3 bench/module_bench.py [--app-dir build/app/Contents] [--size WxH]
                                  [--repeat N] [--quick]

`--quick` works on a small picture, as CTest runs it, unless BENCH_FULL is
set to anything but "" or "0": then CTest's run is at the full size too.
"""

import argparse
import ctypes
import importlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FORMAT_JPEG, FORMAT_TIFF = 1, 2


def bench_parser(doc, size, size_note, repeat):
    """The options every module benchmark takes: where the staged modules
    are, the picture size, the repeats and the quick form CTest runs."""
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=doc.splitlines()[0])
    p.add_argument("--app-dir", default=os.environ.get(
        "VX_APP_DIR", os.path.join(here, "..", "build", "app", "Contents")))
    p.add_argument("--size", default=size, help="picture size, %s by default" % size_note)
    p.add_argument("--repeat", type=int, default=max(repeat, 5))
    p.add_argument("--quick", action="store_true")
    p.add_argument("--workdir", help=argparse.SUPPRESS)
    return p


def parsed(p, argv):
    args = p.parse_args(argv)
    if args.quick and os.environ.get("BENCH_FULL", "") in ("", "0"):
        args.size, args.repeat = "640x480", 1
    args.width, args.height = (int(v) for v in args.size.lower().split("x"))
    return args


def one_core():
    """The core the one-core pass runs on: the first this process may use,
    so that a run kept to some cores stays on them."""
    return min(os.sched_getaffinity(0))


def parse_args(argv):
    p = bench_parser(__doc__, "5184x3456", "18 megapixels", 7)
    p.add_argument("--child", choices=["one", "all"], help=argparse.SUPPRESS)
    return parsed(p, argv)


def ready(app_dir, name, what, packages):
    """True when the peers' Python packages import and the modules are
    staged; else says what is missing."""
    try:
        for package in packages:
            importlib.import_module(package)
    except ImportError as e:
        print("%s needs %s for Python: %s" % (name, what, e))
        return False
    if not os.path.isdir(os.path.join(app_dir, "Modules")):
        print("no staged application at %s (build first, or pass --app-dir)" % app_dir)
        return False
    return True


def make_photo(np, w, h):
    """A picture with smooth gradients, edges and a little noise, so that it
    compresses as a photo does (noise alone would not)."""
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    r = 128 + 100 * np.sin(x / 97.0) * np.cos(y / 131.0)
    g = 128 + 90 * np.sin((x + y) / 211.0)
    b = 96 + 0.3 * ((x * 7 + y * 3) % 256)
    rng = np.random.default_rng(7)
    noise = rng.normal(0, 6, (h, w, 1)).astype(np.float32)
    bgr = np.clip(np.stack([b, g, r], axis=2) + noise, 0, 255).astype(np.uint8)
    return bgr


def rotating_rounds(sides, repeat):
    """Seconds of each (name, call) side over `repeat` rounds after one
    warm-up round; each round runs every side, the one going first taking
    turns."""
    times = {name: [] for name, _ in sides}
    for _, call in sides:
        call()
    for r in range(repeat):
        for name, call in sides[r % len(sides):] + sides[:r % len(sides)]:
            t0 = time.perf_counter()
            call()
            times[name].append(time.perf_counter() - t0)
    return times


def pinned_passes(base, counts):
    """Runs the command `base` + ["--child", label] once per count of cores,
    pinned to the first cores this process may use; the ored exit codes."""
    cores = sorted(os.sched_getaffinity(0))
    taskset = shutil.which("taskset")
    if not taskset:
        print("taskset not found: all cores only")
        return subprocess.call(base + ["--child", "all cores (%d)" % len(cores)])
    status = 0
    for n in counts:
        pinned = ",".join(str(c) for c in cores[:n])
        label = "%d core%s (taskset -c %s)" % (min(n, len(cores)), "" if n == 1 else "s", pinned)
        status |= subprocess.call([taskset, "-c", pinned] + base + ["--child", label])
    return status


def timed_pair(ours, peer, repeat):
    """Median seconds of each side over `repeat` rounds after one warm-up
    round; each round runs both, so that a change in the machine's load
    falls on both sides alike."""
    ours()
    peer()
    t_ours, t_peer = [], []
    for _ in range(repeat):
        t0 = time.perf_counter()
        ours()
        t1 = time.perf_counter()
        peer()
        t2 = time.perf_counter()
        t_ours.append(t1 - t0)
        t_peer.append(t2 - t1)
    return statistics.median(t_ours), statistics.median(t_peer)


class Modules:
    """The staged modules and the buffers made through them."""

    def __init__(self, app_dir):
        sys.path.insert(0, os.path.join(app_dir, "Modules"))
        import _PyCodecBridge
        import _PyQelBufferUtility
        self.codec = _PyCodecBridge
        self.util = _PyQelBufferUtility
        self.bridge = self.codec.new_PyCodecBridge()
        self.tools = self.util.new_PyQelBufferUtility()

    def close(self):
        self.util.delete_PyQelBufferUtility(self.tools)
        self.codec.delete_PyCodecBridge(self.bridge)

    def release(self, buf):
        if buf is None:
            raise RuntimeError("a module call returned no buffer")
        self.codec.IImageBuffer_Release(buf)

    def size(self, buf):
        c = self.codec
        return (c.IImageBuffer_GetWidth(buf), c.IImageBuffer_GetHeight(buf),
                c.IImageBuffer_GetBytesPerPixel(buf))

    def array(self, np, buf):
        """A NumPy view of a buffer's pixels (valid while the buffer lives)."""
        w, h, bpp = self.size(buf)
        address = int(self.codec.CQELImageBuffer_GetData(buf))
        raw = (ctypes.c_uint8 * (w * h * bpp)).from_address(address)
        return np.ctypeslib.as_array(raw).reshape(h, w, bpp)

    def decode(self, path, fmt, w, h, bpp):
        info = self.codec.PyCodecBridge_Decode(self.bridge, path, {
            "format": fmt, "width": w, "height": h, "bpp": bpp})
        if info is None:
            raise RuntimeError("decode failed: %d" % self.codec.PyCodecBridge_GetLastErrorHr(
                self.bridge))
        buf = self.codec.DecodeInfo_pImageBuffer_get(info)
        self.codec.DecodeInfo_Release(info)
        return buf


def run_pass(args, label):
    import cv2
    import numpy as np
    from PIL import Image

    w, h, work = args.width, args.height, args.workdir
    jpeg, tiff = os.path.join(work, "photo.jpg"), os.path.join(work, "photo.tif")
    m = Modules(args.app_dir)
    rows = []
    keep = []

    def row(name, ours, peer_name, peer):
        t_ours, t_peer = timed_pair(ours, peer, args.repeat)
        rows.append((name, t_ours, peer_name, t_peer))

    def fresh(call):
        """A module call that returns a new buffer, released in the span."""
        return lambda: m.release(call())

    try:
        pic = m.decode(jpeg, FORMAT_JPEG, w, h, 4)
        keep.append(pic)
        bgra = m.array(np, pic).copy()
        bgr = np.ascontiguousarray(bgra[:, :, :3])
        rgb = np.ascontiguousarray(bgr[:, :, ::-1])
        U, T = m.util, m.tools

        # The demo: decode, a quarter turn, the middle two thirds, JPEG to a file.
        row("decode JPEG (4 B/px)", fresh(lambda: m.decode(jpeg, FORMAT_JPEG, w, h, 4)),
            "Pillow open+load", lambda: Image.open(jpeg).load())
        row("decode JPEG (4 B/px)", fresh(lambda: m.decode(jpeg, FORMAT_JPEG, w, h, 4)),
            "cv2.imread", lambda: cv2.imread(jpeg, cv2.IMREAD_COLOR))
        row("quarter turn", fresh(lambda: U.PyQelBufferUtility_Rotate(T, pic, h, w, 90.0)),
            "cv2.rotate", lambda: cv2.rotate(bgra, cv2.ROTATE_90_COUNTERCLOCKWISE))
        cw, ch = h * 2 // 3, w * 2 // 3
        cx, cy = (h - cw) // 2, (w - ch) // 2
        turned = U.PyQelBufferUtility_Rotate(T, pic, h, w, 90.0)
        keep.append(turned)
        turned_np = m.array(np, turned)
        row("crop (new buffer)",
            fresh(lambda: U.PyQelBufferUtility_GetROI(T, turned, cx, cy, cw, ch)),
            "ndarray slice copy", lambda: turned_np[cy:cy + ch, cx:cx + cw].copy())
        cropped = U.PyQelBufferUtility_GetROI(T, turned, cx, cy, cw, ch)
        keep.append(cropped)
        crop_rgb = np.ascontiguousarray(m.array(np, cropped)[:, :, 2::-1])
        crop_bgr = np.ascontiguousarray(m.array(np, cropped)[:, :, :3])
        out_ours, out_pil, out_cv = (os.path.join(work, n) for n in ("ours.jpg", "pil.jpg",
                                                                      "cv.jpg"))

        def encode_ours():
            m.codec.PyCodecBridge_EncodeToFile(m.bridge, cropped, out_ours)
            if m.codec.PyCodecBridge_GetLastErrorHr(m.bridge) != 0:
                raise RuntimeError("encode failed")

        row("JPEG to file (q100)", encode_ours, "Pillow save q100",
            lambda: Image.fromarray(crop_rgb).save(out_pil, quality=100))
        row("JPEG to file (q100)", encode_ours, "cv2.imwrite q100",
            lambda: cv2.imwrite(out_cv, crop_bgr, [cv2.IMWRITE_JPEG_QUALITY, 100]))
        row("decode TIFF (3 B/px)", fresh(lambda: m.decode(tiff, FORMAT_TIFF, w, h, 3)),
            "cv2.imread (libtiff)", lambda: cv2.imread(tiff, cv2.IMREAD_COLOR))
        row("decode TIFF (4 B/px)", fresh(lambda: m.decode(tiff, FORMAT_TIFF, w, h, 4)),
            "cv2.imread (libtiff)", lambda: cv2.imread(tiff, cv2.IMREAD_COLOR))
        row("decode TIFF (3 B/px)", fresh(lambda: m.decode(tiff, FORMAT_TIFF, w, h, 3)),
            "Pillow open+load", lambda: Image.open(tiff).load())

        # Buffer operations, each making a new buffer as the module's calls do.
        row("mirror left-right", fresh(lambda: U.PyQelBufferUtility_Mirror(T, pic, 1)),
            "cv2.flip 1", lambda: cv2.flip(bgra, 1))
        row("mirror top-bottom", fresh(lambda: U.PyQelBufferUtility_Mirror(T, pic, 2)),
            "cv2.flip 0", lambda: cv2.flip(bgra, 0))
        row("half turn", fresh(lambda: U.PyQelBufferUtility_Rotate(T, pic, w, h, 180.0)),
            "cv2.rotate 180", lambda: cv2.rotate(bgra, cv2.ROTATE_180))
        row("depth 4 to 8 B/px",
            fresh(lambda: U.PyQelBufferUtility_ConvertImageBufferColorDepth(T, pic, w, h, 4, 8)),
            "np.left_shift u16", lambda: np.left_shift(bgra, 8, dtype=np.uint16))
        row("alpha dropped 4 to 3 B/px", fresh(lambda: U.PyQelBufferUtility_ReduceAlphaChannel(
            T, pic)), "cv2.cvtColor BGRA2BGR", lambda: cv2.cvtColor(bgra, cv2.COLOR_BGRA2BGR))
        bgr_bytes = bgr.tobytes()
        row("BGR bytes to BGRA", fresh(lambda: U.PyQelBufferUtility_ConvertBufferFromBGRtoBGRA_FromPyObject(
            T, bgr_bytes, w, h, w * 3)), "cv2.cvtColor BGR2BGRA",
            lambda: cv2.cvtColor(bgr, cv2.COLOR_BGR2BGRA))
        row("crop of the full picture",
            fresh(lambda: U.PyQelBufferUtility_GetROI(T, pic, 16, 16, w - 32, h - 32)),
            "ndarray slice copy", lambda: bgra[16:h - 16, 16:w - 16].copy())

        # In place on both sides.
        work_buf = U.PyQelBufferUtility_GetEmptyBuffer(T, w, h, 4, True)
        keep.append(work_buf)
        work_np = np.zeros_like(bgra)
        work_np.fill(1)
        m.array(np, work_buf).fill(1)
        row("clear in place", lambda: U.PyQelBufferUtility_ClearBuffer(T, work_buf, 0, 0, w, h, 0),
            "ndarray.fill", lambda: work_np.fill(0))
        row("whole copy in place", lambda: U.PyQelBufferUtility_CopyImageBuffer(T, work_buf, pic,
                                                                             True),
            "np.copyto", lambda: np.copyto(work_np, bgra))
        del bgr, rgb, turned_np, crop_rgb, crop_bgr, work_np
    finally:
        for buf in keep:
            m.release(buf)
        m.close()

    print("\n%s (%d x %d, median of %d)" % (label, w, h, args.repeat))
    print("%-28s %10s   %-24s %10s %7s" % ("operation", "ours ms", "peer", "peer ms", "ratio"))
    for name, t_ours, peer_name, t_peer in rows:
        print("%-28s %10.2f   %-24s %10.2f %7.2f" % (name, t_ours * 1e3, peer_name, t_peer * 1e3,
                                                    t_ours / t_peer if t_peer else 0.0))
    print("(mirrors and the half turn are OpenCV's flip underneath: the module hands packed"
          " rows to cv::flip in row bands)")
    sys.stdout.flush()


def main(argv):
    args = parse_args(argv)
    if args.child:
        run_pass(args, "one core (taskset -c %d)" % one_core() if args.child == "one" else
                 "all cores (%d)" % len(os.sched_getaffinity(0)))
        return 0
    if not ready(args.app_dir, "module_bench", "NumPy, OpenCV and Pillow", ("numpy", "cv2", "PIL.Image")):
        return 1
    import numpy as np
    from PIL import Image
    work = tempfile.mkdtemp(prefix="vx-module-bench-")
    try:
        bgr = make_photo(np, args.width, args.height)
        Image.fromarray(bgr[:, :, ::-1]).save(os.path.join(work, "photo.jpg"), quality=92)
        Image.fromarray(bgr[:, :, ::-1]).save(os.path.join(work, "photo.tif"))
        del bgr
        base = [sys.executable, os.path.abspath(__file__), "--app-dir", args.app_dir,
                "--size", args.size, "--repeat", str(args.repeat), "--workdir", work]
        status = 0
        taskset = shutil.which("taskset")
        if taskset:
            status |= subprocess.call([taskset, "-c", str(one_core())] + base + ["--child", "one"])
        else:
            print("taskset not found: the one-core pass is left out")
        status |= subprocess.call(base + ["--child", "all"])
        return status
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
