"""The descriptor cells over a 16 x 16 patch, one line a cell:
k, second begin, second end, first begin, first end, then the weights of
the box, first index outer, printed with 9 significant digits."""


def cell_range(i):
    return max(0, 4 * i - 2), min(16, 4 * i + 6)


def main():
    for k in range(16):
        p, q = k // 4, k % 4
        fb, fe = cell_range(p)
        sb, se = cell_range(q)
        weights = []
        for a in range(fb, fe):
            for b in range(sb, se):
                w = (1 - abs(4 * p + 1.5 - a) / 4) * (1 - abs(4 * q + 1.5 - b) / 4)
                weights.append("%.9g" % w)
        print(k, sb, se, fb, fe, " ".join(weights))


if __name__ == "__main__":
    main()
