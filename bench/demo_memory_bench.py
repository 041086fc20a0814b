#!/usr/bin/python3
"""The application's main job (the start script the launcher runs, as
scripts/demo.sh does) and the memory it takes: its peak resident size and
its peak address space, as its last line gives them (VmHWM and VmPeak of
the process), with its wall time; then the same job once more under an
address-space limit (RLIMIT_AS) of LIMIT_MB, which it must finish within.
Nothing here is a pass mark for the figures: they are recorded, one line
each, so that a change that makes the job hold or reserve more shows.

    /usr/bin/python3 bench/demo_memory_bench.py [--app-dir build/app/Contents] [--photo PATH]
                                       [--limit-mb N] [--quick]

`--quick` runs the job once, without the limited run, as CTest runs it, on
a copy of the photo a quarter as wide and high (where Pillow is there to make
it) and with the tool steps' pictures 240 pixels wide (VX_DEMO_TOOL_WIDTH),
unless BENCH_FULL is set to anything but "" or "0".
"""

import argparse
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

LIMIT_MB = 3072
PEAK = re.compile(r"^peak memory: (\d+) MB resident, (\d+) MB of address space$")


def run_job(app_dir, photo, workdir, limit_mb=None, extra_env=None):
    """One run of the job: (status, resident MB, address-space MB, seconds)."""
    def limit():
        if limit_mb:
            resource.setrlimit(resource.RLIMIT_AS, (limit_mb << 20, limit_mb << 20))
    out = os.path.join(workdir, "edited.jpg")
    env = dict(os.environ, PWD=workdir, TMPDIR=workdir, **(extra_env or {}))
    start = time.monotonic()
    r = subprocess.run([os.path.join(app_dir, "MacOS", "launcher"), photo, out], cwd=workdir, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, preexec_fn=limit,
                       stdin=subprocess.DEVNULL)
    seconds = time.monotonic() - start
    lines = r.stdout.splitlines()
    m = PEAK.match(lines[-1]) if lines else None
    if not m:
        sys.stderr.write(r.stdout[-2000:] + r.stderr[-2000:])
        return r.returncode, None, None, seconds
    return r.returncode, int(m.group(1)), int(m.group(2)), seconds


def smoke_photo(photo, workdir):
    """The photo a quarter as wide and high, as a JPEG in workdir; the photo
    itself where Pillow cannot make the copy."""
    try:
        from PIL import Image
    except ImportError:
        return photo
    small = os.path.join(workdir, "smoke-" + os.path.basename(photo))
    with Image.open(photo) as img:
        img.convert("RGB").resize((max(1, img.width // 4), max(1, img.height // 4)), Image.LANCZOS).save(
            small, "JPEG", quality=92)
    return small


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    p.add_argument("--app-dir", default=os.path.join(here, "..", "build", "app", "Contents"))
    p.add_argument("--photo", default="/usr/share/backgrounds/mate/nature/LadyBird.jpg")
    p.add_argument("--limit-mb", type=int, default=LIMIT_MB)
    p.add_argument("--quick", action="store_true")
    args = p.parse_args(argv)
    args.app_dir = os.path.abspath(args.app_dir)
    with tempfile.TemporaryDirectory(prefix="vx-demo-memory-") as workdir:
        photo, extra_env = args.photo, None
        if args.quick and os.environ.get("BENCH_FULL", "") in ("", "0"):
            photo, extra_env = smoke_photo(photo, workdir), {"VX_DEMO_TOOL_WIDTH": "240"}
        status, resident, space, seconds = run_job(args.app_dir, photo, workdir, extra_env=extra_env)
        print("job on %s: status %d, %.1f s, peak %s MB resident, %s MB of address space"
              % (os.path.basename(photo), status, seconds, resident, space))
        if status != 0 or resident is None:
            return 1
        if args.quick:
            return 0
        status, resident, space, seconds = run_job(args.app_dir, args.photo, workdir, args.limit_mb)
        print("job under an address-space limit of %d MB: status %d, %.1f s, peak %s MB resident, %s MB"
              % (args.limit_mb, status, seconds, resident, space))
        return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
