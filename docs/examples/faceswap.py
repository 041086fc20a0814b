"""A face swap: the face of one portrait put into another, first on the
working copy the tool analysed, then at full size by the production.

    faceswap.py [OUTPUT_FOLDER]

The two portraits are scikit-image's astronaut: the base stretched to
512 x 600, the donor at 512 x 512 with its blue and red exchanged, so
that the face taken from it shows in the result. Prints what changed: the
head round the face, nothing else.

The tool asks for the pictures by the names given to AddFaceSwapImage, on
its own thread: the size callable with a name answers (width, height) at
full size; the buffer callable with the name and the engine's stride hands
the pixels over with SetFaceSwapImageBuffer(buf, name, stride), buf a
3-byte B, G, R buffer of that full size (the script's to release), and
answers True. The state callable is called with the engine's state: 0 the
analysis ended, 5 the production ended (6 it failed, 7 cancelled).
"""

import ctypes
import os

import where
import PyCodecBridge
import PyEditToolkit
import PyQelBufferUtility

PORTRAIT = os.path.join(where.SKIMAGE, "astronaut.png")      # 512 x 512
BASE, DONOR = "base.png", "donor.png"
BASE_SIZE = (512, 600)
WORKING_SIZE = 512            # the working copies fit a square of this side
WAIT_SECONDS = 120


def working_size(width, height, side=WORKING_SIZE):
    """The size of the tool's working copy of a width x height picture: its
    longer side brought to `side`, the other in proportion and rounded; a
    picture within the square keeps its size."""
    if width <= side and height <= side:
        return width, height
    if width > height:
        return side, max(1, int(height * side / width + 0.5))
    return max(1, int(width * side / height + 0.5)), side


def bgr_of(buf):
    """A 4-byte B, G, R, A buffer's pixels as packed B, G, R bytes."""
    w, h = buf.GetWidth(), buf.GetHeight()
    data = ctypes.string_at(int(buf.GetData()), w * h * 4)
    return bytes(b for i, b in enumerate(data) if i % 4 != 3)


def changed_near(before, after, width, box):
    """(pixels that differ, how many of them lie within the face's box (x,
    y, width, height) grown by its own size on every side: the head)."""
    x, y, w, h = box
    changed = [i // 3 for i in range(0, len(before), 3) if before[i:i + 3] != after[i:i + 3]]
    near = sum(1 for p in changed if x - w <= p % width < x + 2 * w and y - h <= p // width < y + 2 * h)
    return len(changed), near


def red_over_blue(bgr, width, box):
    """Mean red less mean blue in the face's box: the base's face is warm,
    the donor's, its blue and red exchanged, cold."""
    x, y, w, h = (int(v) for v in box)
    rows = [bgr[3 * (row * width + x):3 * (row * width + x + w)] for row in range(y, y + h)]
    return sum(sum(r[2::3]) - sum(r[0::3]) for r in rows) / (w * h)


def main():
    folder = where.output_folder()
    codec = PyCodecBridge.PyCodecBridge()
    tools = PyQelBufferUtility.PyQelBufferUtility()
    photo = where.load(codec, PORTRAIT)
    stretched = codec.Stretch(photo, *BASE_SIZE)
    base_bgr = bgr_of(stretched)
    donor_bgr = bytearray(bgr_of(photo))
    donor_bgr[0::3], donor_bgr[2::3] = donor_bgr[2::3], donor_bgr[0::3]   # blue and red exchanged
    pictures = {BASE: (base_bgr,) + BASE_SIZE, DONOR: (bytes(donor_bgr), photo.GetWidth(), photo.GetHeight())}
    photo.Release()

    kit = PyEditToolkit.PyEditToolkit()
    states = where.Stages(WAIT_SECONDS)          # the state callable: keeps each state

    def size(name):
        return pictures[name][1:]

    def buffer(name, stride):
        data, w, h = pictures[name]
        buf = tools.CreateBufferFromRawData(data, w, h, 3)
        hr = kit.SetFaceSwapImageBuffer(buf, name, stride)
        buf.Release()
        return hr == 0

    try:
        hr = kit.InitialFaceSwap(size, buffer, states)
        if hr != 0:
            raise SystemExit("face swap start failed: 0x%08X" % (hr & 0xFFFFFFFF))
        ids = kit.AddFaceSwapImage([BASE, DONOR], 2, WORKING_SIZE)      # {name: image id}
        print("images: %s" % sorted(ids.items()))
        hr = kit.StartFaceSwapAnalyze()
        if hr != 0 or states.wait(1) != 0:
            raise SystemExit("analysis failed: 0x%08X, states %r" % (hr & 0xFFFFFFFF, states.names))
        base, donor = ids[BASE], ids[DONOR]
        faces = kit.GetBaseFaceInfo(base)           # [(face id, group id, (x, y, width, height))]
        if not faces:
            raise SystemExit("no face in the base portrait")
        face, _, box = faces[0]
        print("base faces: %d, the first %d at %s (x, y, width, height)" % (len(faces), face, box))

        # The swap works on the working copy: the base at the size the tool
        # analysed it, 3 bytes a pixel; the engine composes into it.
        ww, wh = working_size(*BASE_SIZE)
        small = codec.Stretch(stretched, ww, wh)
        working = bgr_of(small)
        small.Release()
        wrong = tools.CreateBufferFromRawData(working[:3 * (ww - 1) * wh], ww - 1, wh, 3)
        print("swap at %dx%d: %s" % (ww - 1, wh, kit.SwapFace(wrong, base, face, donor, faces)))
        wrong.Release()
        image = tools.CreateBufferFromRawData(working, ww, wh, 3)
        swapped = kit.SwapFace(image, base, face, donor, faces)    # a 4-byte copy of the composite
        if swapped is None:
            raise SystemExit("the swap gave no picture")
        composed = bgr_of(swapped)
        where.save_png(codec, swapped, os.path.join(folder, "faceswap-working.png"))
        swapped.Release()
        image.Release()
        count, near = changed_near(working, composed, ww, box)
        print("swap at %dx%d: %d pixels changed, %d of them round the face; red less blue in the face %.1f -> %.1f"
              % (ww, wh, count, near, red_over_blue(working, ww, box), red_over_blue(composed, ww, box)))

        # The production: the same swap at the base's full size.
        hr = kit.StartFaceSwapProduction(base)
        state = states.wait(2) if hr == 0 else None
        result = kit.GetFaceSwapProductionResult() if state == 5 else None
        if result is None:
            raise SystemExit("production failed: 0x%08X, state %r" % (hr & 0xFFFFFFFF, state))
        pw, ph = result.GetWidth(), result.GetHeight()
        produced = bgr_of(result)
        where.save_png(codec, result, os.path.join(folder, "faceswap.png"))
        result.Release()
        scale = pw / ww
        full_box = tuple(v * scale for v in box)
        count, near = changed_near(base_bgr, produced, pw, full_box)
        print("production: %dx%d, %d pixels changed, %d of them round the face; red less blue in the face "
              "%.1f -> %.1f" % (pw, ph, count, near, red_over_blue(base_bgr, pw, full_box),
                                red_over_blue(produced, pw, full_box)))
    finally:
        kit.ReleaseFaceSwap()
        del kit
        stretched.Release()
    print("saved: %s" % os.path.join(folder, "faceswap.png"))
    codec.Uninitialize()


if __name__ == "__main__":
    main()
