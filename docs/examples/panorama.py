"""A panorama: three overlapping crops of one wide photo stitched back into
one picture, wider than any crop, and saved as PNG.

    panorama.py [OUTPUT_FOLDER]

The tool never opens a file: it asks for each view by the name given to
StartProdoctionStitch, calling the size callable with the name for
(width, height) and the buffer callable with the name for the view's
pixels, B, G, R (3 bytes a pixel). The buffer callable answers the
address of a buffer the script made, int(buf.this); the tool takes that
buffer over (its reference with it), so the script never releases it.
The notification callable is called with a stage's name when the stage
ends ("PA_END_STITCH", "PA_END_RENDER", or their failures), on the
tool's thread.
"""

import ctypes
import os

import where
import PyCodecBridge
import PyEditToolkit
import PyQelBufferUtility

WIDTH = 480


def main():
    folder = where.output_folder()
    codec = PyCodecBridge.PyCodecBridge()
    tools = PyQelBufferUtility.PyQelBufferUtility()
    photo = where.load(codec, os.path.join(where.BACKGROUNDS, "Garden.jpg"), WIDTH)
    w, h = photo.GetWidth(), photo.GetHeight()
    bgra = ctypes.string_at(int(photo.GetData()), w * h * 4)
    photo.Release()

    # Three views half the photo wide, each overlapping the next by half.
    cw = w // 2
    views = {}
    for n, left in enumerate((0, w // 4, w // 2)):
        rows = b"".join(bgra[4 * (y * w + left):4 * (y * w + left + cw)] for y in range(h))
        bgr = bytearray(cw * h * 3)
        for k in range(3):
            bgr[k::3] = rows[k::4]
        views["view%d" % n] = bytes(bgr)

    def size(name):
        return (cw, h)

    def buffer(name):
        buf = tools.CreateBufferFromRawData(views[name], cw, h, 3)
        return int(buf.this)              # handed over: the tool releases it

    stages = where.Stages()
    kit = PyEditToolkit.PyEditToolkit()
    try:
        hr = kit.InitializePanorama(size, buffer, stages)
        if hr == 0:
            hr = kit.StartProdoctionStitch(sorted(views))
        if hr != 0:
            raise SystemExit("stitch failed to start: 0x%08X" % (hr & 0xFFFFFFFF))
        stitched = stages.wait(1)
        print("stitch: %s, %d panorama" % (stitched, kit.GetNumberOfPanorama()))
        hr = kit.RenderPanoramaImage()
        if hr != 0:
            raise SystemExit("render failed to start: 0x%08X" % (hr & 0xFFFFFFFF))
        print("render: %s" % stages.wait(2))
        rendered = kit.GetRenderedBuffer()               # 4 bytes a pixel, B, G, R, A
        if rendered is None:
            raise SystemExit("no panorama rendered")
        pw, ph = rendered.GetWidth(), rendered.GetHeight()
        where.save_png(codec, rendered, os.path.join(folder, "panorama.png"))
        rendered.Release()
        kit.EndProductionStitch()
    finally:
        kit.ReleasePanorama()
        del kit
    print("panorama: %dx%d from three %dx%d views" % (pw, ph, cw, h))
    print("saved: %s %dx%d" % (os.path.join(folder, "panorama.png"), pw, ph))
    codec.Uninitialize()


if __name__ == "__main__":
    main()
