#!/usr/bin/env python3
"""A model of the blob text form, written from its rules:

  the text is one offset byte E, then for each input byte B the value
  X = (B - E) mod 256, written as 0x01 0x01 for X = 0, 0x01 0x02 for X = 1,
  0x01 0x03 for X = 39 and as the byte X otherwise, then a NUL; an empty blob
  is "x". E is the first e of 1..255 (39 skipped) whose count of bytes
  e, e + 1 and e + 39 (mod 256) is strictly below every earlier count (the
  first count is compared with the blob's length), the search ending at a
  count of 0.

  blob_model.py IN OUT
      IN holds the raw bytes; OUT receives the text form, NUL included.
"""
import sys


def encode(data):
    if not data:
        return b"x\0"
    count = [0] * 256
    for b in data:
        count[b] += 1
    best, offset = len(data), 0
    for e in range(1, 256):
        if e == 39:
            continue
        s = count[e] + count[(e + 1) % 256] + count[(e + 39) % 256]
        if s < best:
            best, offset = s, e
            if s == 0:
                break
    out = bytearray([offset])
    for b in data:
        x = (b - offset) % 256
        if x == 0:
            out += b"\x01\x01"
        elif x == 1:
            out += b"\x01\x02"
        elif x == 39:
            out += b"\x01\x03"
        else:
            out.append(x)
    out.append(0)
    return bytes(out)


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    with open(sys.argv[2], "wb") as f:
        f.write(encode(data))


if __name__ == "__main__":
    main()
