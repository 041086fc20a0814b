#!/usr/bin/env python3
"""Writes a kernel source as the layer reads it: every byte XOR the one-byte key."""
import sys

KEY = 0x5A  # the reader's kKernelFileKey


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: scramble_kernel.py SOURCE.cl OUTPUT.ecl", file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    with open(sys.argv[2], "wb") as f:
        f.write(bytes(b ^ KEY for b in data))
    return 0


if __name__ == "__main__":
    sys.exit(main())
