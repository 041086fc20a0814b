#!/usr/bin/python3
"""The cost of a cheap script call (a getter) through the script boundary
every module call passes, against the interpreter's own cheapest call of a
native function with one object argument (`len` of a tuple) in the same
run.

Then a delete beside a caller in a loop: one thread mirrors a 1 MP buffer
on a buffer utility object again and again (a call that gives the
interpreter lock up), another deletes the object; on three cores (the
first three this process may use), over `--ends` rounds, the time each
delete took to return, its median and its longest.

The calls: a module object's getter (counted as a call on its object), a
buffer's getter (a counted object: not counted, never held) and a call that
takes a buffer argument (held by the call's own reference). Each is timed
in `--rounds` rounds of `--number` calls on one core (`taskset -c`, the
first core this process may use); the best round of each side is printed,
with the ratio ours / peer and ours less the peer.

    /usr/bin/python3 bench/call_bench.py [--app-dir build/app/Contents]
                                        [--number N] [--rounds N] [--quick]
"""

import argparse
import os
import statistics
import sys
import threading
import time
import timeit


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--app-dir", default=os.environ.get(
        "VX_APP_DIR", os.path.join(here, "..", "build", "app", "Contents")))
    p.add_argument("--number", type=int, default=1000000)
    p.add_argument("--rounds", type=int, default=9)
    p.add_argument("--ends", type=int, default=30)
    p.add_argument("--quick", action="store_true")
    args = p.parse_args(argv)
    if args.quick and os.environ.get("BENCH_FULL", "") in ("", "0"):
        args.number, args.rounds, args.ends = 20000, 2, 3
    cores = sorted(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cores[0]})
    sys.path.insert(0, os.path.join(args.app_dir, "Modules"))
    import _PyCodecBridge as codec
    import _PyQelBufferUtility as utility

    util = utility.new_PyQelBufferUtility()
    bridge = codec.new_PyCodecBridge()
    buffer = utility.PyQelBufferUtility_GetEmptyBuffer(util, 8, 8, 4)
    tup = (1,)
    getter, width, hit = (codec.PyCodecBridge_GetLastErrorHr, utility.IImageBuffer_GetWidth,
                          utility.PyQelBufferUtility_HitTest)

    def best(stmt):
        return min(timeit.repeat(stmt, number=args.number, repeat=args.rounds)) / args.number * 1e9

    peer = best(lambda: len(tup))
    print(f"peer len(tuple): {peer:.1f} ns a call (one core, best of {args.rounds} x {args.number})")
    for name, stmt in [("module object getter (PyCodecBridge_GetLastErrorHr)", lambda: getter(bridge)),
                       ("buffer getter (IImageBuffer_GetWidth)", lambda: width(buffer)),
                       ("call taking a buffer (PyQelBufferUtility_HitTest)", lambda: hit(util, buffer, 1, 1))]:
        ours = best(stmt)
        print(f"{name}: {ours:.1f} ns, ratio {ours / peer:.2f}, {ours - peer:+.1f} ns over the peer")
    utility.IImageBuffer_Release(buffer)
    codec.delete_PyCodecBridge(bridge)

    os.sched_setaffinity(0, set(cores[:3]))
    picture = utility.PyQelBufferUtility_GetEmptyBuffer(util, 1024, 1024, 4)
    took = []
    for _ in range(args.ends):
        target = utility.new_PyQelBufferUtility()
        calls = [0]

        def loop():
            while True:
                try:
                    out = utility.PyQelBufferUtility_Mirror(target, picture, 1)
                except TypeError:
                    return  # deleted
                utility.IImageBuffer_Release(out)
                calls[0] += 1

        caller = threading.Thread(target=loop)
        caller.start()
        while calls[0] < 3:
            time.sleep(0.001)
        started = time.monotonic()
        utility.delete_PyQelBufferUtility(target)
        took.append(time.monotonic() - started)
        caller.join()
    utility.IImageBuffer_Release(picture)
    utility.delete_PyQelBufferUtility(util)
    print(f"delete beside a caller in a loop ({min(3, len(cores))} cores, {args.ends} rounds): "
          f"median {statistics.median(took) * 1e3:.2f} ms, longest {max(took) * 1e3:.2f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
