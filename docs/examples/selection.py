"""Select by colour (the magic wand), paint a selection with the brush,
turn runs into a mask and back, and pack a mask into bytes.

    selection.py [OUTPUT_FOLDER]

Masks are buffers of one byte a pixel (0 or 255) that the script owns
and gives back with Release. A selection crosses as runs
[(x, y, length), ...]: each a row's stretch of selected pixels. The
tools' answers are 0 (S_OK) or a failure code; a tool's mask is None on a
failure (GetLastErrorHr then holds the code).
"""

import ctypes
import os

import where
import PyCodecBridge
import PySelectionKit

WIDTH = 320
REPLACE = 0     # merge modes: 0 replace, 1 add, 2 subtract, 3 intersect


def share(mask):
    w, h = mask.GetWidth(), mask.GetHeight()
    data = ctypes.string_at(int(mask.GetData()), w * h)
    return sum(1 for v in data if v) / (w * h), data


def main():
    where.output_folder()
    codec = PyCodecBridge.PyCodecBridge()
    photo = where.load(codec, os.path.join(where.BACKGROUNDS, "Dune.jpg"), WIDTH)   # BGRA, as the wand needs
    w, h = photo.GetWidth(), photo.GetHeight()
    kit = PySelectionKit.PySelectionKit()
    try:
        # The wand: a click at (x, y), a colour tolerance, contiguous only.
        assert kit.MagicWand_Initialize(photo, []) == 0            # no selection yet
        wand = kit.MagicWand_Apply(10, 5, 0.15, True, False, REPLACE, False)
        part, data = share(wand)
        print("wand at (10, 5): %.3f of the photo, the clicked pixel %s"
              % (part, "selected" if data[5 * w + 10] else "not selected"))
        wand.Release()
        kit.MagicWand_Uninitialize()

        # The brush: strokes of (x, y) points with a radius.
        assert kit.Manual_Initialize([], w, h) == 0
        brushed = kit.Manual_UpdateStroke([(40, h // 2), (120, h // 2)], 10, True, True, False)
        part, data = share(brushed)
        print("brush: %.3f of the photo, the stroke's middle %s"
              % (part, "selected" if data[(h // 2) * w + 80] else "not selected"))
        brushed.Release()
        kit.Manual_Uninitialize()

        # Runs to a mask and back: a 100 x 50 rectangle at (20, 30).
        runs = [(20, y, 100) for y in range(30, 80)]
        mask = kit.Selection_PointToMask(runs, w, h, False)
        back = kit.Selection_MaskToPoint(mask)["lstLine"]   # also "roiSrc", "contour"
        # Packed for storage (kind 0: zlib) with the selected rectangle
        # (x, y, width, height, angle), and unpacked.
        packed = kit.CompressMask(mask, 0)
        block, pw, ph, pbpp, kind = packed["maskData"]
        unpacked = kit.DeCompressMask(block, pw, ph, pbpp, kind)
        same = share(unpacked)[1] == share(mask)[1]
        print("runs: %d rows to a mask of %.3f and back to %d runs (%s); packed in %d bytes, box %s, unpacked %s"
              % (len(runs), share(mask)[0], len(back), "the same" if back == runs else "others", len(block), packed["roiSrc"][:4],
                 "the same" if same else "different"))
        unpacked.Release()
        mask.Release()
    finally:
        photo.Release()
        kit.Uninitialize()
        codec.Uninitialize()


if __name__ == "__main__":
    main()
