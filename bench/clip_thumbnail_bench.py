#!/usr/bin/python3
"""A clip thumbnail (one frame of a 1080p H.264 video written as PNG) through
the clip maker module, against the ffmpeg command and OpenCV's seek, read and
write doing the same in the same run.

Ours is `PyClipMaker_GetThumbnail` at 2.5 s; ffmpeg runs `ffmpeg -ss 2.5 -i
CLIP -frames:v 1 OUT.png` (its start-up included, as a user would run it);
OpenCV sets the position to 2,500 ms, reads a frame and writes it with
`cv2.imwrite`. The clip is made first by the ffmpeg command (libx264, 30
frames a second, a key frame every 2 s, a real photo panned where Debian's
mate-backgrounds is installed, else a test pattern, with a little noise), so
the frame at 2.5 s is 15 frames after a key frame and starts at 2.5 s exactly.
Each pass runs in a child process pinned to its count of cores (`taskset -c`,
the first cores this process may use; 1 and 5 by default), and prints each
side's median over the rounds, its spread and the ratios ours / peer; each
round runs the three, the one that goes first taking turns. The three PNG
files must hold the same frame: the same size, and within a few levels of
ffmpeg's on average (the YUV to RGB conversions differ a little).

    /usr/bin/python3 bench/clip_thumbnail_bench.py [--app-dir build/app/Contents]
                     [--cores 1,5] [--repeat N] [--quick]

`--quick` works on a small clip, as CTest runs it, unless BENCH_FULL is set to
anything but "" or "0".
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from module_bench import rotating_rounds  # noqa: E402

PHOTO = "/usr/share/backgrounds/mate/nature/Garden.jpg"
POSITION = 2.5  # seconds


def parse_args(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--app-dir", default=os.environ.get(
        "VX_APP_DIR", os.path.join(here, "..", "build", "app", "Contents")))
    p.add_argument("--cores", default="1,5", help="core counts of the passes, 1,5 by default")
    p.add_argument("--repeat", type=int, default=7)
    p.add_argument("--quick", action="store_true")
    p.add_argument("--size", default="1920x1080")
    p.add_argument("--clip", help=argparse.SUPPRESS)
    p.add_argument("--child", type=int, help=argparse.SUPPRESS)
    args = p.parse_args(argv)
    if args.quick and os.environ.get("BENCH_FULL", "") in ("", "0"):
        args.size, args.repeat = "320x180", 1
    args.width, args.height = (int(v) for v in args.size.lower().split("x"))
    return args


def make_clip(ffmpeg, path, w, h):
    """Four seconds of 30 frames a second, a key frame every 60 frames."""
    if os.path.exists(PHOTO):
        source = ["-loop", "1", "-i", PHOTO]
        pan = "scale=%d:-2,crop=%d:%d:x=t*%d:y=0," % (w * 5 // 4, w, h, max(1, w // 32))
    else:
        source = ["-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=30" % (w, h)]
        pan = ""
    subprocess.check_call([ffmpeg, "-v", "error", "-y"] + source + [
        "-vf", pan + "noise=alls=4:allf=t,format=yuv420p", "-t", "4", "-r", "30",
        "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-g", "60", path])


def run_pass(args):
    import cv2
    import numpy as np
    sys.path.insert(0, os.path.join(args.app_dir, "Modules"))
    import PyClipMaker  # noqa: F401  (registers the proxy class)
    import _PyClipMaker as cm

    cores = sorted(os.sched_getaffinity(0))
    work = os.path.dirname(args.clip)
    out = {k: os.path.join(work, "%s-%d.png" % (k, args.child)) for k in ("ours", "ffmpeg", "opencv")}
    ffmpeg = shutil.which("ffmpeg")
    maker = cm.new_PyClipMaker()

    def ours():
        if not cm.PyClipMaker_GetThumbnail(maker, args.clip, POSITION * 1e7, out["ours"]):
            raise RuntimeError("GetThumbnail failed")

    def peer_ffmpeg():
        subprocess.check_call([ffmpeg, "-v", "error", "-y", "-ss", str(POSITION), "-i", args.clip,
                               "-frames:v", "1", out["ffmpeg"]])

    def peer_opencv():
        cap = cv2.VideoCapture(args.clip)
        cap.set(cv2.CAP_PROP_POS_MSEC, POSITION * 1000)
        ok, frame = cap.read()
        cap.release()
        if not ok or not cv2.imwrite(out["opencv"], frame):
            raise RuntimeError("OpenCV's read or write failed")

    sides = [("ours", ours), ("ffmpeg", peer_ffmpeg), ("opencv", peer_opencv)]
    try:
        # The warm-up round puts the clip in the page cache.
        times = rotating_rounds(sides, args.repeat)
    finally:
        cm.delete_PyClipMaker(maker)

    images = {k: cv2.imread(p, cv2.IMREAD_COLOR) for k, p in out.items()}
    status = 0
    print("\n%d core%s (taskset -c %s), %d x %d clip, frame at %.1f s, medians of %d; load %.1f"
          % (len(cores), "" if len(cores) == 1 else "s", ",".join(map(str, cores)), args.width,
             args.height, POSITION, args.repeat, os.getloadavg()[0]))
    print("%-8s %9s %8s %11s %10s" % ("side", "median ms", "spread", "PNG bytes", "mean diff"))
    med = {k: statistics.median(v) for k, v in times.items()}
    for name, _ in sides:
        img = images[name]
        if img is None or img.shape != images["ffmpeg"].shape:
            print("%s: no image of the peer's size" % name)
            status = 1
            continue
        diff = float(np.mean(np.abs(img.astype(np.int16) - images["ffmpeg"].astype(np.int16))))
        if diff > 3:
            print("%s: a frame other than ffmpeg's (mean difference %.2f)" % (name, diff))
            status = 1
        spread = (max(times[name]) - min(times[name])) / med[name] * 100
        print("%-8s %9.1f %7.0f%% %11d %10.2f" % (name, med[name] * 1e3, spread,
                                                 os.path.getsize(out[name]), diff))
    print("ours / ffmpeg %.2f, ours / OpenCV %.2f" % (med["ours"] / med["ffmpeg"],
                                                       med["ours"] / med["opencv"]))
    sys.stdout.flush()
    return status


def main(argv):
    args = parse_args(argv)
    if args.child:
        return run_pass(args)
    try:
        import cv2  # noqa: F401
        import numpy  # noqa: F401
    except ImportError as e:
        print("clip_thumbnail_bench needs NumPy and OpenCV for Python: %s" % e)
        return 1
    ffmpeg, taskset = shutil.which("ffmpeg"), shutil.which("taskset")
    if not ffmpeg or not taskset:
        print("clip_thumbnail_bench needs the ffmpeg and taskset commands")
        return 1
    if not os.path.isdir(os.path.join(args.app_dir, "Modules")):
        print("no staged application at %s (build first, or pass --app-dir)" % args.app_dir)
        return 1
    work = tempfile.mkdtemp(prefix="vx-clip-bench-")
    try:
        clip = os.path.join(work, "clip.mp4")
        make_clip(ffmpeg, clip, args.width, args.height)
        allowed = sorted(os.sched_getaffinity(0))
        status = 0
        for n in (int(v) for v in args.cores.split(",")):
            cores = ",".join(str(c) for c in allowed[:n])
            status |= subprocess.call([taskset, "-c", cores, sys.executable, os.path.abspath(__file__),
                                       "--app-dir", args.app_dir, "--size", args.size, "--repeat",
                                       str(args.repeat), "--clip", clip, "--child", str(n)])
        return status
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
