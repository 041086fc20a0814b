"""The skin tool's anti-shine on a portrait: the face found, its landmarks
taken, and the shine toned down inside the face, at two strengths.

    skin.py [OUTPUT_FOLDER]

The skin tool works on 8-byte B, G, R, A buffers, 16 bits a channel, in
linear wide-gamut (ProPhoto) light: the photo's sRGB is turned into that
form first and back for the PNG. AntiShine(destination, source, strength)
reads the source and writes only the pixels of the area it changes, which
it answers as (left, top, right, bottom): the destination starts as a copy
of the source, so that the rest of it is the photo.
"""

import array
import ctypes
import os
import time

import where
import PyCodecBridge
import PyEditToolkit
import PyQelBufferUtility

PORTRAIT = os.path.join(where.SKIMAGE, "astronaut.png")      # 512 x 512, one face
STRENGTHS = (35, 90)          # 35 is the call's own when none is given
WAIT_SECONDS = 300

# Linear sRGB to linear ProPhoto (rows: R, G, B of ProPhoto).
TO_WIDE = ((0.5293, 0.3300, 0.1407), (0.0984, 0.8734, 0.0282), (0.0169, 0.1177, 0.8654))
TO_SRGB = ((2.0343, -0.7272, -0.3070), (-0.2289, 1.2318, -0.0029), (-0.0086, -0.1533, 1.1619))


def srgb_to_linear(v):
    v /= 255.0
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def wide_from_bgra(bgra):
    """8-bit sRGB B, G, R, A to 16-bit linear ProPhoto B, G, R, A."""
    linear = [srgb_to_linear(v) for v in range(256)]
    out = array.array("H", bytes(len(bgra) * 2))
    for i in range(0, len(bgra), 4):
        rgb = linear[bgra[i + 2]], linear[bgra[i + 1]], linear[bgra[i]]
        for k, row in enumerate(TO_WIDE):
            out[i + 2 - k] = min(65535, int(sum(a * b for a, b in zip(row, rgb)) * 65535 + 0.5))
        out[i + 3] = 65535
    return out


def bgra_from_wide(wide):
    """The way back, for the PNG."""
    out = bytearray(len(wide))
    for i in range(0, len(wide), 4):
        rgb = wide[i + 2] / 65535.0, wide[i + 1] / 65535.0, wide[i] / 65535.0
        for k, row in enumerate(TO_SRGB):
            v = max(0.0, min(1.0, sum(a * b for a, b in zip(row, rgb))))
            out[i + 2 - k] = int(255 * (v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055) + 0.5)
        out[i + 3] = 255
    return bytes(out)


def mean_change(before, after, width, height, inside):
    """Mean change of a channel (16-bit units) over the pixels for which
    inside(x, y) holds."""
    total = count = 0
    for y in range(height):
        for x in range(width):
            if inside(x, y):
                i = 4 * (y * width + x)
                total += sum(abs(after[i + k] - before[i + k]) for k in range(3))
                count += 3
    return total / max(1, count)


def main():
    folder = where.output_folder()
    codec = PyCodecBridge.PyCodecBridge()
    tools = PyQelBufferUtility.PyQelBufferUtility()
    photo = where.load(codec, PORTRAIT)
    w, h = photo.GetWidth(), photo.GetHeight()
    wide = wide_from_bgra(ctypes.string_at(int(photo.GetData()), w * h * 4))
    photo.Release()
    source = tools.CreateBufferFromRawData(wide.tobytes(), w, h, 8)

    kit = PyEditToolkit.PyEditToolkit()
    try:
        hr = kit.InitialSkinBeautify()          # the models start loading on the engine's thread
        if hr != 0:
            raise SystemExit("skin tool start failed: 0x%08X" % (hr & 0xFFFFFFFF))
        # None until the models are in: ask again. Then [(face, landmarks)],
        # the face (left, top, right, bottom), 43 (x, y) landmarks.
        end = time.monotonic() + WAIT_SECONDS
        found = kit.GetFaceData(source, None, True)
        while found is None and time.monotonic() < end:
            time.sleep(0.05)
            found = kit.GetFaceData(source, None, True)
        if not found:
            raise SystemExit("no face found (%r)" % (found,))
        face, points = found[0]
        print("face: %s (left, top, right, bottom), %d landmarks" % (tuple(face), len(points)))
        hr = kit.InitBeautify(source, face, points)
        if hr != 0:
            raise SystemExit("the face's set-up failed: 0x%08X" % (hr & 0xFFFFFFFF))
        left, top, right, bottom = face
        for strength in STRENGTHS:
            result = tools.CreateBufferFromRawData(wide.tobytes(), w, h, 8)     # a copy of the source
            area = kit.AntiShine(result, source, strength)
            if area is None:
                raise SystemExit("anti-shine refused")
            after = array.array("H", ctypes.string_at(int(result.GetData()), w * h * 8))
            al, at, ar, ab = area
            in_face = mean_change(wide, after, w, h, lambda x, y: left <= x < right and top <= y < bottom)
            background = mean_change(wide, after, w, h,
                                     lambda x, y: not (left <= x < right and top <= y < bottom))
            outside = sum(1 for i in range(0, len(wide), 4) if wide[i:i + 3] != after[i:i + 3]
                          and not (al <= (i // 4) % w < ar and at <= (i // 4) // w < ab))
            print("strength %d: changed area %s, mean change %.1f in the face, %.1f in the background, "
                  "%d pixels changed outside the area" % (strength, tuple(area), in_face, background, outside))
            if strength == STRENGTHS[-1]:
                saved = tools.CreateBufferFromRawData(bgra_from_wide(after), w, h, 4)
                where.save_png(codec, saved, os.path.join(folder, "skin.png"))
                saved.Release()
            result.Release()
        kit.UnInitBeautify()
        kit.ReleaseSkinBeautify()
    finally:
        del kit
        source.Release()
    print("saved: %s %dx%d" % (os.path.join(folder, "skin.png"), w, h))
    codec.Uninitialize()


if __name__ == "__main__":
    main()
