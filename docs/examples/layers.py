"""Blend two layers (multiply), give a cut-out a drop shadow and a border
as its layer style and lay it over a photo.

    layers.py [OUTPUT_FOLDER]

The layer engine works in place on the BGRA rows a BufferData record
points at: the record names the pixels (pBuffer), their size, the row
stride and the rectangle (left, top, right, bottom) to work in. Its answers
are 0 (S_OK) or a failure code.
"""

import ctypes
import os

import where
import PyCanvasStack as cs
import PyCodecBridge

WIDTH = 320
MULTIPLY = 2   # the engine's blend modes: 2 multiply, 5 screen, 7 overlay, 9 difference


def record(buf):
    data = cs.BufferData()
    data.pBuffer = buf.GetData()
    data.nWidth, data.nHeight = buf.GetWidth(), buf.GetHeight()
    data.nStride = 4 * buf.GetWidth()
    data.rectROI = cs.Rect(0, 0, buf.GetWidth(), buf.GetHeight())   # left, top, right, bottom
    return data


def mean(buf):
    data = ctypes.string_at(int(buf.GetData()), buf.GetWidth() * buf.GetHeight() * 4)
    return sum(sum(data[k::4]) for k in range(3)) / (3 * (len(data) // 4))


def main():
    folder = where.output_folder()
    codec = PyCodecBridge.PyCodecBridge()
    bottom = where.load(codec, os.path.join(where.BACKGROUNDS, "LadyBird.jpg"), WIDTH)
    top = where.load(codec, os.path.join(where.BACKGROUNDS, "YellowFlower.jpg"), WIDTH)
    canvas = cs.PyCanvasStack()
    try:
        print("means: bottom %.1f, top %.1f" % (mean(bottom), mean(top)))
        param = cs.BlendParam()
        param.enBlendMode = MULTIPLY
        hr = canvas.Blend(record(top), record(bottom), param)     # the bottom layer takes the result
        print("multiply: answer 0x%08X, mean %.1f" % (hr & 0xFFFFFFFF, mean(bottom)))
        where.save_png(codec, bottom, os.path.join(folder, "multiply.png"))

        # A layer style on the top layer: a shadow and a white border
        # round its opaque pixels (here a disc cut out of it).
        w, h = top.GetWidth(), top.GetHeight()
        pixels = bytearray(ctypes.string_at(int(top.GetData()), w * h * 4))
        for y in range(h):
            for x in range(w):
                if (x - w / 2) ** 2 + (y - h / 2) ** 2 > (h / 3) ** 2:
                    pixels[4 * (y * w + x):4 * (y * w + x) + 4] = b"\0\0\0\0"
        ctypes.memmove(int(top.GetData()), bytes(pixels), len(pixels))
        style = cs.LayerStylesParam()
        style.shadowParam.size, style.shadowParam.distance, style.shadowParam.angle = 8, 8, 135
        style.borderParam.size = 4
        style.borderParam.color.B = style.borderParam.color.G = style.borderParam.color.R = 255
        style.borderParam.color.A = 255
        style.shadow_opacity, style.border_opacity = 80, 100
        hr = canvas.ApplyLayerStyles(record(top), style)
        styled = ctypes.string_at(int(top.GetData()), w * h * 4)
        added = sum(1 for a, b in zip(styled[3::4], pixels[3::4]) if a and not b)
        print("layer style: answer 0x%08X, %d pixels added round the disc" % (hr & 0xFFFFFFFF, added))
        where.save_png(codec, top, os.path.join(folder, "styled.png"))
    finally:
        del canvas
        bottom.Release()
        top.Release()
        codec.Uninitialize()


if __name__ == "__main__":
    main()
