"""Two of the edit tools: a content-aware fill of a masked rectangle and a
clone of a patch onto another place.

    edit_tools.py [OUTPUT_FOLDER]

The PyEditToolkit object carries every tool (fill, clone, HDR, panorama,
burst, cinemagraph, skin, face swap); each answers 0 (S_OK) or a failure
code, and a picture it answers is the script's to Release. Masks are one
byte a pixel, 255 where the tool works.
"""

import ctypes
import os

import where
import PyCodecBridge
import PyEditToolkit
import PyQelBufferUtility

WIDTH = 320


def pixels(buf):
    return ctypes.string_at(int(buf.GetData()), buf.GetWidth() * buf.GetHeight() * buf.GetBytesPerPixel())


def main():
    folder = where.output_folder()
    codec = PyCodecBridge.PyCodecBridge()
    tools = PyQelBufferUtility.PyQelBufferUtility()
    photo = where.load(codec, os.path.join(where.BACKGROUNDS, "GreenMeadow.jpg"), WIDTH)
    w, h = photo.GetWidth(), photo.GetHeight()
    before = pixels(photo)
    kit = PyEditToolkit.PyEditToolkit()
    try:
        # Fill: the rectangle (left, top, right, bottom) masked and filled
        # from around it.
        left, top, right, bottom = w * 2 // 5, h * 2 // 5, w * 2 // 5 + w // 6, h * 2 // 5 + h // 6
        mask_bytes = bytearray(w * h)
        for y in range(top, bottom):
            mask_bytes[y * w + left:y * w + right] = b"\xff" * (right - left)
        mask = tools.CreateBufferFromRawData(bytes(mask_bytes), w, h, 1)
        hr = kit.StartFillProcess(photo, mask, 1)       # 1: the random seed
        filled = kit.GetFillResult()
        mask.Release()
        if hr != 0 or filled is None:
            raise SystemExit("fill failed: 0x%08X, progress %r" % (hr & 0xFFFFFFFF, kit.QueryFillProgress()))
        after = pixels(filled)
        inside = outside = 0
        for i in range(w * h):
            if after[4 * i:4 * i + 3] != before[4 * i:4 * i + 3]:
                inside += mask_bytes[i] != 0
                outside += mask_bytes[i] == 0
        print("fill: %d of %d masked pixels changed, %d outside the mask"
              % (inside, (right - left) * (bottom - top), outside))
        where.save_png(codec, filled, os.path.join(folder, "filled.png"))
        filled.Release()

        # Clone: the patch at the source rectangle pasted at the target one,
        # both (left, top, right, bottom); the source mask says what goes.
        pw, ph = w // 5, h // 5
        source = (w // 10, h // 2, w // 10 + pw, h // 2 + ph)
        target = (w * 6 // 10, h // 5, w * 6 // 10 + pw, h // 5 + ph)
        src_mask = bytearray(w * h)
        for y in range(source[1], source[3]):
            src_mask[y * w + source[0]:y * w + source[2]] = b"\xff" * pw
        src, src_m = tools.CreateBufferFromRawData(before, w, h, 4), tools.CreateBufferFromRawData(bytes(src_mask), w, h, 1)
        dst, dst_m = tools.CreateBufferFromRawData(before, w, h, 4), tools.GetEmptyBuffer(w, h, 1)
        hr = kit.Clone(w, h, source, src, src_m, target, dst, dst_m, 0)
        cloned = pixels(dst)
        same = sum(1 for y in range(ph) for x in range(pw)
                   if cloned[4 * ((target[1] + y) * w + target[0] + x):][:3]
                   == before[4 * ((source[1] + y) * w + source[0] + x):][:3])
        print("clone: answer 0x%08X, %d of %d target pixels are the source's" % (hr & 0xFFFFFFFF, same, pw * ph))
        for buf in (src, src_m, dst, dst_m):
            buf.Release()
    finally:
        del kit
        photo.Release()
        codec.Uninitialize()


if __name__ == "__main__":
    main()
