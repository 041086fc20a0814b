"""Dense chi-square of LBP histograms, the peer of distance_bench.

Reads COUNT histograms of 36864 bytes each from PATH, converts them to
float32 and computes sum((a - b)^2 / (a + b)) over the bins (0 where both
are 0) for every pair i < j, on WORKERS processes (default 1), each one
thread, the rows dealt out in turn so that every process gets a like share
of the pairs. The processes are started before the clock does. Prints the
wall-clock time per pair in ns and the distances of the pairs (0, 1) ...
(0, 4)."""
import multiprocessing
import os
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402

HISTOGRAMS = None


def rows(task):
    first_row, step = task
    h = HISTOGRAMS
    first = None
    for i in range(first_row, len(h) - 1, step):
        a, b = h[i], h[i + 1:]
        s = a + b
        d = a - b
        terms = np.divide(d * d, s, out=np.zeros_like(s), where=s > 0)
        row = terms.sum(axis=1, dtype=np.float32)
        if i == 0:
            first = row[:4].copy()
    return first


def main():
    global HISTOGRAMS
    path, count = sys.argv[1], int(sys.argv[2])
    workers = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    HISTOGRAMS = np.fromfile(path, dtype=np.uint8).reshape(count, 36864).astype(np.float32)
    tasks = [(w, workers) for w in range(workers)]
    if workers == 1:
        start = time.perf_counter()
        results = [rows(tasks[0])]
    else:
        # Forked after the histograms are read, so each process has them.
        with multiprocessing.get_context("fork").Pool(workers) as pool:
            pool.map(abs, range(workers))  # every process up before the clock
            start = time.perf_counter()
            results = pool.map(rows, tasks, chunksize=1)
    elapsed = time.perf_counter() - start
    first = results[0]
    pairs = count * (count - 1) / 2
    print("%.3f %s" % (elapsed * 1e9 / pairs, " ".join("%.3f" % v for v in first)))


if __name__ == "__main__":
    main()
