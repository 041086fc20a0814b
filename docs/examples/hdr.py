"""A multi-frame HDR: three exposures made from one photo (half, once and
twice its light), merged, and the production image saved as PNG.

    hdr.py [OUTPUT_FOLDER]

The tool pulls the frames: it calls the size callable with a frame's index
for (width, height), then the buffer callable with the index, which hands
the frame over with SetMutiFrameHDRImageBuffer(frame, index, exposure time,
f-number, ISO) and answers True. Frames are 16 bits a channel, linear light,
B, G, R (6 bytes a pixel); the production image is 16 bits a channel,
linear, B, G, R, A (8 bytes a pixel). Prints the mean of the photo's
shadows before and after.
"""

import array
import ctypes
import os
import time

import where
import PyCodecBridge
import PyEditToolkit
import PyQelBufferUtility

WIDTH = 320
EXPOSURES = ((0.5, 1 / 200), (1.0, 1 / 100), (2.0, 1 / 50))   # (light, exposure time in s)


def wait(kit, seconds=120):
    """Polls the tool's (code, percent, state) until it is done."""
    end = time.monotonic() + seconds
    while True:
        code, percent, _ = kit.QueryMutiFrameHDRProgress()
        if percent >= 100 or code != 0:
            return code
        if time.monotonic() > end:
            raise SystemExit("no result within %d s" % seconds)
        time.sleep(0.01)


def main():
    folder = where.output_folder()
    codec = PyCodecBridge.PyCodecBridge()
    tools = PyQelBufferUtility.PyQelBufferUtility()
    photo = where.load(codec, os.path.join(where.BACKGROUNDS, "Storm.jpg"), WIDTH)
    w, h = photo.GetWidth(), photo.GetHeight()
    bgra = ctypes.string_at(int(photo.GetData()), w * h * 4)
    photo.Release()

    # The exposures: the photo's 8 bits taken to linear 16 bits (a 2.2
    # curve), scaled by each one's light.
    linear = [(v / 255.0) ** 2.2 * 65535 for v in range(256)]
    bgr = bytearray(w * h * 3)
    for k in range(3):
        bgr[k::3] = bgra[k::4]
    bgr = bytes(bgr)
    frames = []
    for light, _ in EXPOSURES:
        table = [min(65535, int(linear[v] * light + 0.5)) for v in range(256)]
        samples = bytearray(len(bgr) * 2)                   # little-endian 16-bit samples
        samples[0::2] = bgr.translate(bytes(t & 255 for t in table))
        samples[1::2] = bgr.translate(bytes(t >> 8 for t in table))
        frames.append(tools.CreateBufferFromRawData(bytes(samples), w, h, 6))

    kit = PyEditToolkit.PyEditToolkit()
    answers = []

    def size(index):
        return (w, h)

    def buffer(index):
        # Called on the tool's worker; the tool copies the frame's pixels.
        hr = kit.SetMutiFrameHDRImageBuffer(frames[index], index, EXPOSURES[index][1], 4.0, 100)
        answers.append(hr)
        return hr == 0

    try:
        hr = kit.InitMutiFrameHDR(size, buffer, folder)   # folder: the tool's temporary files
        if hr == 0:
            hr = kit.StartMutiFrameHDR(len(frames))       # the frames are read and aligned
        if hr == 0:
            hr = wait(kit)
        kit.GetMutiFrameHDRProductionSize()               # waits for the worker's end
        if hr != 0 or any(answers):
            raise SystemExit("merge failed: 0x%08X, frames %r" % (hr & 0xFFFFFFFF, answers))
        hr = kit.StartMutiFrameHDRProductionImage(kit.GetMutiFrameHDRSuggestedSetting())
        if hr == 0:
            hr = wait(kit)
        print("production: answer 0x%08X, size %s" % (hr & 0xFFFFFFFF, kit.GetMutiFrameHDRProductionSize()))
        production = kit.GetMutiFrameHDRProductionImage()
        if production is None:
            raise SystemExit("no production image")
        pw, ph, bpp = production.GetWidth(), production.GetHeight(), production.GetBytesPerPixel()
        merged = array.array("H", ctypes.string_at(int(production.GetData()), pw * ph * bpp))
        production.Release()
    finally:
        del kit
        for frame in frames:
            frame.Release()
    print("production image: %dx%d, %d bytes a pixel" % (pw, ph, bpp))

    # Linear 16 bits back to 8 bits of the photo's curve, saved.
    curve = bytes(min(255, int(255.0 * (v / 65535.0) ** (1 / 2.2) + 0.5)) for v in range(65536))
    out = bytearray(b"\xff" * (pw * ph * 4))
    for k in range(3):
        out[k::4] = bytes(map(curve.__getitem__, merged[k::4]))
    saved = tools.CreateBufferFromRawData(bytes(out), pw, ph, 4)
    where.save_png(codec, saved, os.path.join(folder, "hdr.png"))
    saved.Release()

    # The shadows: the pixels darker than a quarter in the photo.
    dark = [i for i in range(w * h) if max(bgra[4 * i:4 * i + 3]) < 64]
    before = sum(sum(bgra[4 * i:4 * i + 3]) for i in dark) / (3 * len(dark))
    after = sum(sum(out[4 * i:4 * i + 3]) for i in dark) / (3 * len(dark))
    print("shadows: %d pixels, mean %.1f -> %.1f" % (len(dark), before, after))
    print("saved: %s %dx%d" % (os.path.join(folder, "hdr.png"), pw, ph))
    codec.Uninitialize()


if __name__ == "__main__":
    main()
