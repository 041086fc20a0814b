"""Level mapping tables of two frames by histogram matching.

Reads a text file: lo hi count, then count levels of the image and count
levels of the reference for each of three channels (image first). Writes
the reference-to-image tables of the three channels, then the
image-to-reference tables, 257 numbers each, one table a line.
"""
import sys


def histogram(levels, lo, hi):
    counts = [0] * 256
    for level in levels:
        counts[min(max(level, lo), hi)] += 1
    return counts


def cumulative(counts):
    total, out = 0, []
    for n in counts:
        total += n
        out.append(total)
    return out


def match(source, target):
    """Entry 0: lowest occupied target level; entry m + 1: the first target
    level from there whose cumulative count reaches the source's at m."""
    occupied = [k for k in range(256) if target[k] != 0]
    lowest = occupied[0] if occupied else 256
    table = [min(lowest, 255)]
    for m in range(256):
        reaching = [k for k in range(lowest, 256) if target[k] >= source[m]]
        table.append(min(reaching[0], 255) if reaching else 255)
    return table


def main():
    words = open(sys.argv[1]).read().split()
    lo, hi, count = int(words[0]), int(words[1]), int(words[2])
    values = [int(w) for w in words[3:]]
    image, reference = [], []
    for c in range(3):
        base = c * 2 * count
        image.append(cumulative(histogram(values[base:base + count], lo, hi)))
        reference.append(cumulative(histogram(values[base + count:base + 2 * count], lo, hi)))
    with open(sys.argv[2], "w") as out:
        for c in range(3):
            out.write(" ".join(map(str, match(reference[c], image[c]))) + "\n")
        for c in range(3):
            out.write(" ".join(map(str, match(image[c], reference[c]))) + "\n")


main()
