#!/usr/bin/python3
"""A benchmark program's runs, one line each: the run's name and label, then
each side's median milliseconds (with its spread) and the ratios, ours over
each peer, read from Google Benchmark's JSON output.

    BENCH_FULL=1 /usr/bin/python3 bench/summary.py build/bench/retouch/retouch_tone_bench [ARGS...]
"""

import json
import os
import subprocess
import sys
import tempfile


def rows(report):
    for run in report.get("benchmarks", []):
        if run.get("error_occurred"):
            yield "%s  ERROR %s" % (run["name"], run.get("error_message", ""))
            continue
        sides = sorted(k[:-3] for k in run if k.endswith("_ms") and not k.endswith("cpu_ms"))
        parts = []
        for side in sides:
            spread = run.get(side + "_spread_%")
            peak = run.get(side + "_peak_MB")
            parts.append("%s %.1f ms%s%s" % (side, run[side + "_ms"],
                                            " ±%.0f%%" % (spread / 2) if spread is not None else "",
                                            " %.0f MB" % peak if peak is not None else ""))
        ratios = ["%s %.2f" % (k, v) for k, v in sorted(run.items())
                  if isinstance(v, float) and (k.startswith("ratio") or "/" in k)]
        threads = "threads %s" % "/".join("%d" % run[k] if k in run else "-"
                                          for k in ("threads_ours", "threads_opencv", "threads_vips"))
        yield "%s [%s] %s | %s | %s" % (run["name"], run.get("label", ""), threads, ", ".join(parts),
                                        ", ".join(ratios))


def main(argv):
    if not argv:
        print(__doc__)
        return 2
    fd, path = tempfile.mkstemp(suffix=".json")
    os.close(fd)
    try:
        r = subprocess.run(argv + ["--benchmark_out=" + path, "--benchmark_out_format=json"],
                           stdout=subprocess.DEVNULL)
        with open(path) as f:
            report = json.load(f)
    except ValueError:
        return r.returncode or 1
    finally:
        os.unlink(path)
    for line in rows(report):
        print(line)
    return r.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
