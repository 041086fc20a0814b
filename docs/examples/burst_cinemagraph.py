"""A burst shot and a cinemagraph from five frames of one scene: a disc cut
from a ladybird photo moving across a meadow. The burst shot composes a
still that shows the disc at each place; the cinemagraph keeps the first
frame outside a band and lets the band move.

    burst_cinemagraph.py [OUTPUT_FOLDER]

Both tools ask for the frames by the names given to BSAnalyze or
CGAnalyze, as the panorama does: the buffer callable (first) with a name
answers the address int(buf.this) of a 3-byte B, G, R buffer the script
made, which the tool takes over (never released by the script); the size
callable answers (width, height). The notification callable is called
with a stage's name when it ends, the progress callable with (stage,
percent), on the tool's thread.
"""

import ctypes
import os

import where
import PyCodecBridge
import PyEditToolkit
import PyQelBufferUtility

WIDTH = 240
FRAMES = 5


def bgra_of(codec, name):
    photo = where.load(codec, os.path.join(where.BACKGROUNDS, name), WIDTH)
    w, h = photo.GetWidth(), photo.GetHeight()
    data = ctypes.string_at(int(photo.GetData()), w * h * 4)
    photo.Release()
    return data, w, h


def main():
    folder = where.output_folder()
    codec = PyCodecBridge.PyCodecBridge()
    tools = PyQelBufferUtility.PyQelBufferUtility()
    meadow, w, h = bgra_of(codec, "GreenMeadow.jpg")
    ladybird, lw, lh = bgra_of(codec, "LadyBird.jpg")

    # The frames, B, G, R: the disc further right in each.
    r = h // 8
    disc = [(u, v) for v in range(-r, r + 1) for u in range(-r, r + 1) if u * u + v * v <= r * r]
    centres = [(r + 2 + k * (w - 2 * r - 4) // (FRAMES - 1), h // 2) for k in range(FRAMES)]
    ground = bytearray(w * h * 3)
    for k in range(3):
        ground[k::3] = meadow[k::4]
    frames = {}
    for n, (x, y) in enumerate(centres):
        frame = bytearray(ground)
        for u, v in disc:
            at, src = 3 * ((y + v) * w + x + u), 4 * ((lh // 2 + v) * lw + lw // 2 + u)
            frame[at:at + 3] = ladybird[src:src + 3]
        frames["frame%d" % n] = bytes(frame)
    names = sorted(frames)

    def buffer(name):
        buf = tools.CreateBufferFromRawData(frames[name], w, h, 3)
        return int(buf.this)              # handed over: the tool releases it

    def size(name):
        return (w, h)

    def progress(stage, percent):
        pass

    def shown(picture, n):
        """Whether the 4-byte picture shows frame n's disc where it is."""
        x, y = centres[n]
        frame = frames[names[n]]
        off = sum(abs(picture[4 * ((y + v) * w + x + u) + k] - frame[3 * ((y + v) * w + x + u) + k])
                  for u, v in disc[::7] for k in range(3))
        return off / (3 * len(disc[::7])) < 12

    kit = PyEditToolkit.PyEditToolkit()
    try:
        # The burst shot: the frames analysed around the base frame's disc,
        # every frame kept, then rendered.
        stages = where.Stages()
        base = FRAMES // 2
        region = (centres[base][0] - r, centres[base][1] - r, 2 * r + 1, 2 * r + 1)   # x, y, width, height
        hr = kit.InitializeBurstShot(buffer, size, stages, progress)
        if hr == 0:
            hr = kit.BSStartProduction()
        if hr == 0:
            hr = kit.BSAnalyze(names, region, base)
        if hr != 0:
            raise SystemExit("burst analysis failed to start: 0x%08X" % (hr & 0xFFFFFFFF))
        print("burst: %s" % stages.wait(1))
        data = kit.BSGetProcessData()                       # a record a frame, its second field "use"
        hr = kit.BSSetProcessData([(f[0], 1) + tuple(f[2:]) for f in data])
        if hr == 0:
            hr = kit.BSProcess()
        if hr != 0:
            raise SystemExit("burst process failed: 0x%08X" % (hr & 0xFFFFFFFF))
        stages.wait(2)
        hr = kit.BSRender(0, 3)
        if hr != 0:
            raise SystemExit("burst render failed to start: 0x%08X" % (hr & 0xFFFFFFFF))
        stages.wait(3)
        still = kit.BSGetRenderedBuffer()                   # 4 bytes a pixel
        picture = ctypes.string_at(int(still.GetData()), w * h * 4)
        where.save_png(codec, still, os.path.join(folder, "burst.png"))
        still.Release()
        kit.BSEndProduction()
        kit.UnInitializeBurstShot()
        print("burst: %d frames used, the still shows %d of %d places"
              % (len(data), sum(shown(picture, n) for n in range(FRAMES)), FRAMES))

        # The cinemagraph: the first frame outside a band round the discs'
        # path (the mask 255 where the picture moves), the last rendered.
        stages = where.Stages()
        top, bottom = h // 2 - r - 4, h // 2 + r + 5
        band = tools.CreateBufferFromRawData(bytes(w * top) + b"\xff" * (w * (bottom - top)) + bytes(w * (h - bottom)),
                                             w, h, 1)
        hr = kit.InitializeCinemaGraph(buffer, size, stages, progress)
        if hr == 0:
            hr = kit.CGStartProduction()
        if hr == 0:
            hr = kit.CGAnalyze(names, 0, band, w, h)
        band.Release()
        if hr != 0:
            raise SystemExit("cinemagraph analysis failed to start: 0x%08X" % (hr & 0xFFFFFFFF))
        print("cinemagraph: %s" % stages.wait(1))
        hr = kit.CGProcess()
        if hr != 0:
            raise SystemExit("cinemagraph process failed: 0x%08X" % (hr & 0xFFFFFFFF))
        stages.wait(2)
        hr = kit.CGRender(FRAMES - 1)
        if hr != 0:
            raise SystemExit("cinemagraph render failed to start: 0x%08X" % (hr & 0xFFFFFFFF))
        stages.wait(3)
        rendered = kit.CGGetRenderedBuffer()
        picture = ctypes.string_at(int(rendered.GetData()), w * h * 4)
        where.save_png(codec, rendered, os.path.join(folder, "cinemagraph.png"))
        rendered.Release()
        kit.CGEndProduction()
        kit.UnInitializeCinemaGraph()
        first = frames[names[0]]
        outside = sum(1 for y in list(range(top)) + list(range(bottom, h)) for x in range(w)
                      if picture[4 * (y * w + x):4 * (y * w + x) + 3] != first[3 * (y * w + x):3 * (y * w + x) + 3])
        print("cinemagraph: frame %d rendered, shows its disc %s, %d pixels changed outside the band"
              % (FRAMES - 1, shown(picture, FRAMES - 1), outside))
    finally:
        del kit
    print("saved: %s %s %dx%d" % (os.path.join(folder, "burst.png"), os.path.join(folder, "cinemagraph.png"), w, h))
    codec.Uninitialize()


if __name__ == "__main__":
    main()
