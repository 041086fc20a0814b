#!/usr/bin/python3
"""A PNG with alpha written through the drawing module, against Pillow's
`Image.save` and OpenCV's `imwrite` at the same zlib level, in the same run.

Ours draws a filled tone curve over the whole surface of the drawing module
(`PyDrawBridge_InitBuffer`, `PyDrawBridge_DrawToneCurve` with the band
between the upper and lower curves filled in a translucent colour) and times
`PyDrawBridge_SaveGraphToImage(..., "png")`: the surface's B G R A
premultiplied pixels turned to straight R G B A and written as one file. The
peers write the same straight R G B A pixels (our file's, decoded once
before the timing), Pillow with `compress_level=1` and OpenCV with
`IMWRITE_PNG_COMPRESSION` 1 (zlib's level 1, as ours). Each round runs the
three, the side going first taking turns; the figures are medians. The
check: the three files decode to the same pixels, and ours multiplied back
by its alpha is the surface within one level. The decoded pixels' SHA-256 is
printed so that two builds can be told to write the same pixels.

    /usr/bin/python3 bench/png_alpha_bench.py [--app-dir build/app/Contents] [--size WxH]
                                              [--cores 1,5] [--repeat N] [--quick]

Each pass runs in a child process pinned to its count of cores (the first
cores this process may use). `--quick` works on a small surface, as CTest
runs it, unless BENCH_FULL is set to anything but "" or "0".
"""

import argparse
import hashlib
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from module_bench import bench_parser, parsed, pinned_passes, ready, rotating_rounds  # noqa: E402

FILL = (128, 64, 160, 255)  # the band's colour: alpha, red, green, blue


def parse_args(argv):
    p = bench_parser(__doc__, "6000x4000", "24 megapixels", 5)
    p.add_argument("--cores", default="1,5", help="core counts of the passes, 1,5 by default")
    p.add_argument("--child", help=argparse.SUPPRESS)
    return parsed(p, argv)


def curves():
    """A tone curve with a band around it, as the module takes them: 256
    values of 0-255 each."""
    import math
    curve, upper, lower = {}, {}, {}
    for i in range(256):
        v = 127.5 + 110 * math.sin(i / 255 * 2 * math.pi)
        curve[i] = int(v)
        upper[i] = min(255, int(v + 60))
        lower[i] = max(0, int(v - 60))
    return curve, upper, lower


def run_pass(args, label):
    import cv2
    import numpy as np
    from PIL import Image
    sys.path.insert(0, os.path.join(args.app_dir, "Modules"))
    import PyDrawBridge  # noqa: F401  (registers the proxy class)
    import _PyDrawBridge as db

    W, H = args.width, args.height
    out = {k: os.path.join(args.workdir, "%s-%s.png" % (k, os.getpid())) for k in ("ours", "pillow", "opencv")}
    bridge = db.new_PyDrawBridge()
    try:
        if db.PyDrawBridge_InitBuffer(bridge, W, H, False) != 0:
            raise RuntimeError("InitBuffer refused %d x %d" % (W, H))
        db.PyDrawBridge_SetToneCurveColor(bridge, FILL)
        curve, upper, lower = curves()
        db.PyDrawBridge_DrawToneCurve(bridge, curve, upper, lower, True, W - 1, H - 1)
        surface = np.frombuffer(db.PyDrawBridge_GetBuffer(bridge), np.uint8).reshape(H, W, 4)

        def ours():
            if db.PyDrawBridge_SaveGraphToImage(bridge, out["ours"], "png") != 0:
                raise RuntimeError("SaveGraphToImage failed")

        ours()
        with Image.open(out["ours"]) as im:
            if im.mode != "RGBA" or im.size != (W, H):
                raise RuntimeError("our file is %s %s, not RGBA %d x %d" % (im.mode, im.size, W, H))
            rgba = np.asarray(im).copy()
        picture = Image.fromarray(rgba, "RGBA")
        bgra = np.ascontiguousarray(rgba[:, :, [2, 1, 0, 3]])

        def pillow():
            picture.save(out["pillow"], compress_level=1)

        def opencv():
            if not cv2.imwrite(out["opencv"], bgra, [cv2.IMWRITE_PNG_COMPRESSION, 1]):
                raise RuntimeError("imwrite failed")

        sides = [("ours", ours), ("Pillow save", pillow), ("cv2.imwrite", opencv)]
        times = rotating_rounds(sides, args.repeat)
    finally:
        db.delete_PyDrawBridge(bridge)

    status = 0
    for key in ("pillow", "opencv"):
        with Image.open(out[key]) as im:
            if not np.array_equal(np.asarray(im.convert("RGBA")), rgba):
                print("%s's file holds other pixels than ours" % key)
                status = 1
    # Ours multiplied back by alpha against the surface (B G R A premultiplied).
    a = rgba[:, :, 3:4].astype(np.int32)
    back = (rgba[:, :, :3].astype(np.int32) * a + 127) // 255
    diff = np.abs(back - surface[:, :, 2::-1].astype(np.int32)).max()
    if diff > 1 or not np.array_equal(rgba[:, :, 3], surface[:, :, 3]):
        print("our file is not the surface (colour off by %d levels)" % diff)
        status = 1
    share = float(np.mean((rgba[:, :, 3] > 0) & (rgba[:, :, 3] < 255)))
    med = {name: statistics.median(v) for name, v in times.items()}
    print("\n%s, %d x %d, medians of %d; load %.1f; %.0f %% of the pixels translucent"
          % (label, W, H, args.repeat, os.getloadavg()[0], share * 100))
    print("  %-14s %9s %8s %11s" % ("side", "median ms", "spread", "PNG bytes"))
    for (name, _), key in zip(sides, ("ours", "pillow", "opencv")):
        spread = (max(times[name]) - min(times[name])) / med[name] * 100
        print("  %-14s %9.1f %7.0f%% %11d" % (name, med[name] * 1e3, spread, os.path.getsize(out[key])))
    faster = min(med["Pillow save"], med["cv2.imwrite"])
    print("  ours / Pillow %.2f, ours / OpenCV %.2f, ours / the faster %.2f"
          % (med["ours"] / med["Pillow save"], med["ours"] / med["cv2.imwrite"], med["ours"] / faster))
    print("  pixels written: sha256 %s" % hashlib.sha256(rgba.tobytes()).hexdigest())
    sys.stdout.flush()
    return status


def main(argv):
    args = parse_args(argv)
    if args.child:
        return run_pass(args, args.child)
    if not ready(args.app_dir, "png_alpha_bench", "NumPy, OpenCV and Pillow", ("numpy", "cv2", "PIL.Image")):
        return 1
    args.workdir = tempfile.mkdtemp(prefix="vx-png-alpha-bench-")
    try:
        base = [sys.executable, os.path.abspath(__file__), "--app-dir", args.app_dir,
                "--size", "%dx%d" % (args.width, args.height), "--repeat", str(args.repeat),
                "--workdir", args.workdir]
        return pinned_passes(base, [int(v) for v in args.cores.split(",")])
    finally:
        shutil.rmtree(args.workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
