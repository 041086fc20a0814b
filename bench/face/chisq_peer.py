"""Dense chi-square of LBP histograms, the peer of distance_bench.

Reads COUNT histograms of 36864 bytes each from PATH, converts them to
float32 and computes sum((a - b)^2 / (a + b)) over the bins (0 where both
are 0) for every pair i < j, one thread. Prints the time per pair in ns and
the distances of the pairs (0, 1) ... (0, 4)."""
import os
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    h = np.fromfile(path, dtype=np.uint8).reshape(count, 36864).astype(np.float32)
    first = None
    start = time.perf_counter()
    for i in range(count - 1):
        a, b = h[i], h[i + 1:]
        s = a + b
        d = a - b
        terms = np.divide(d * d, s, out=np.zeros_like(s), where=s > 0)
        row = terms.sum(axis=1, dtype=np.float32)
        if i == 0:
            first = row[:4].copy()
    elapsed = time.perf_counter() - start
    pairs = count * (count - 1) / 2
    print("%.3f %s" % (elapsed * 1e9 / pairs, " ".join("%.3f" % v for v in first)))


if __name__ == "__main__":
    main()
