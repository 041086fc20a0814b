#!/usr/bin/python3
"""The drawing module's LoadImageFromFile of a JPEG fitted into a box,
against Pillow's draft decode and resize and OpenCV's reduced decode and
resize, in the same run, on one core and on five.

Each round runs our call and the peers' one after the other, the side going
first taking turns; the figures are medians. Our answer keeps the source's
row length (the first width x 4 bytes of each row are the picture, B G R A
premultiplied, here opaque), so only those bytes are compared with Pillow's
picture: the two resample differently, so the mean absolute difference in
8-bit levels must stay below MEAN_TOLERANCE.

    /usr/bin/python3 bench/fit_bench.py [--app-dir build/app/Contents] [--size WxH]
                                        [--box N] [--repeat N] [--quick]

`--quick` works on a small picture, as CTest runs it, unless BENCH_FULL is
set to anything but "" or "0": then CTest's run is at the full size too.
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from module_bench import bench_parser, make_photo, parsed, pinned_passes, ready  # noqa: E402

MEAN_TOLERANCE = 3.0
FIVE = 5


def parse_args(argv):
    p = bench_parser(__doc__, "6000x4000", "24 megapixels", 7)
    p.add_argument("--box", type=int, default=1000, help="the box the picture is fitted into, square")
    p.add_argument("--child", help=argparse.SUPPRESS)
    args = parsed(p, argv)
    if args.quick and os.environ.get("BENCH_FULL", "") in ("", "0"):
        args.box = 200  # the small picture still scaled, by a quarter decode
    return args


def fitted(w, h, box):
    """The module's fit, width first, in single precision as the Part has it."""
    import numpy as np
    f = np.float32
    if w > box:
        h, w = max(1, int(f(box) * f(h) / f(w))), box
    if h > box:
        w, h = max(1, int(f(box) * f(w) / f(h))), box
    return w, h


def reduced_flag(cv2, w, h, box_w, box_h):
    """OpenCV's largest reduced decode that still covers the fitted size."""
    for factor, flag in ((8, cv2.IMREAD_REDUCED_COLOR_8), (4, cv2.IMREAD_REDUCED_COLOR_4),
                         (2, cv2.IMREAD_REDUCED_COLOR_2)):
        if w // factor >= box_w and h // factor >= box_h:
            return flag
    return cv2.IMREAD_COLOR


def run_pass(args, label):
    import cv2
    import numpy as np
    from PIL import Image
    sys.path.insert(0, os.path.join(args.app_dir, "Modules"))
    import _PyDrawBridge as db

    path = os.path.join(args.workdir, "photo.jpg")
    W, H = fitted(args.width, args.height, args.box)
    flag = reduced_flag(cv2, args.width, args.height, W, H)

    def ours():
        data, w, h, kind = db.LoadImageFromFile(path, args.box, args.box, False)
        if (w, h) != (W, H):
            raise RuntimeError("LoadImageFromFile gave %s x %s, not %d x %d" % (w, h, W, H))
        return data

    def pillow():
        with Image.open(path) as im:
            im.draft("RGB", (W, H))
            return im.resize((W, H))

    def opencv():
        return cv2.resize(cv2.imread(path, flag), (W, H), interpolation=cv2.INTER_AREA)

    sides = [("ours", ours), ("Pillow draft + resize", pillow), ("cv2 reduced imread + resize", opencv)]
    times = {name: [] for name, _ in sides}
    for name, fn in sides:
        fn()  # warm
    for r in range(args.repeat):
        order = sides if r % 2 == 0 else sides[::-1]
        for name, fn in order:
            t0 = time.perf_counter()
            fn()
            times[name].append(time.perf_counter() - t0)

    data = ours()
    row = len(data) // H
    picture = np.frombuffer(data, np.uint8).reshape(H, row)[:, :W * 4].reshape(H, W, 4)
    rgb = np.asarray(pillow().convert("RGB"), dtype=np.int16)
    diff = np.abs(picture[:, :, 2::-1].astype(np.int16) - rgb)
    median = {name: sorted(v)[len(v) // 2] for name, v in times.items()}
    print("\n%s, %d x %d fitted into %d x %d: %d x %d, our rows %d bytes (median of %d)"
          % (label, args.width, args.height, args.box, args.box, W, H, row, args.repeat))
    for name, _ in sides:
        print("  %-30s %9.1f ms   ours / it %5.2f" % (name, median[name] * 1e3,
                                                      median["ours"] / median[name]))
    print("  against Pillow: mean difference %.2f, largest %d (8-bit levels); alpha %s"
          % (diff.mean(), diff.max(), "255" if (picture[:, :, 3] == 255).all() else "not all 255"))
    sys.stdout.flush()
    if diff.mean() > MEAN_TOLERANCE or not (picture[:, :, 3] == 255).all():
        print("our picture is unlike Pillow's (mean difference past %.1f)" % MEAN_TOLERANCE)
        return 1
    return 0


def main(argv):
    args = parse_args(argv)
    if args.child:
        return run_pass(args, args.child)
    if not ready(args.app_dir, "fit_bench", "NumPy, OpenCV and Pillow", ("numpy", "cv2", "PIL.Image")):
        return 1
    import numpy as np
    from PIL import Image
    args.workdir = tempfile.mkdtemp(prefix="vx-fit-bench-")
    try:
        bgr = make_photo(np, args.width, args.height)
        Image.fromarray(bgr[:, :, ::-1]).save(os.path.join(args.workdir, "photo.jpg"), quality=92)
        del bgr
        base = [sys.executable, os.path.abspath(__file__), "--app-dir", args.app_dir,
                "--size", "%dx%d" % (args.width, args.height), "--box", str(args.box),
                "--repeat", str(args.repeat), "--workdir", args.workdir]
        return pinned_passes(base, (1, FIVE))
    finally:
        shutil.rmtree(args.workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
