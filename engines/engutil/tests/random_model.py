"""The two multiply-with-carry streams of the random generator, as the
numbers they give: prints the first COUNT values after SEED, one a line."""
import sys

MASK = 0xFFFFFFFF


def values(seed, count):
    z, w = (seed | 1) & MASK, (seed | 2) & MASK
    for _ in range(count):
        z = (18000 * (z & 0xFFFF) + (z >> 16)) & MASK
        w = (30903 * (w & 0xFFFF) + (w >> 16)) & MASK
        yield ((z << 16) + (w & 0xFFFF)) & MASK


if __name__ == "__main__":
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    for value in values(seed, count):
        print(value)
