#!/usr/bin/python3
"""Makes the decoder fuzzers' seed files: small crops of a real photo in the
layouts the decoders handle differently (progressive, CMYK and grey JPEG;
16-bit, palette, grey-alpha and interlaced PNG; each TIFF compression, tiles
and planes; BMP depths, bit fields and run-length coding). Run once; the
output is committed under codec/fuzz/corpus/<format>/, each file < 200 KB.

    /usr/bin/python3 codec/fuzz/make_seeds.py [PHOTO]
"""

import io
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image, TiffImagePlugin

HERE = os.path.dirname(os.path.abspath(__file__))
PHOTO = "/usr/share/backgrounds/mate/nature/FreshFlower.jpg"
LIMIT = 200 * 1024


def save(fmt, name, data):
    assert len(data) < LIMIT, (name, len(data))
    folder = os.path.join(HERE, "corpus", fmt)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def encoded(image, fmt, **options):
    out = io.BytesIO()
    image.save(out, fmt, **options)
    return out.getvalue()


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_interlaced(rgb):
    """An Adam7 RGB PNG, which Pillow does not write."""
    h, w, _ = rgb.shape
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2)]
    raw = b""
    for x0, y0, dx, dy in passes:
        sub = rgb[y0::dy, x0::dx]
        if sub.size:
            raw += b"".join(b"\0" + row.tobytes() for row in sub)
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 1)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) +
            png_chunk(b"gAMA", struct.pack(">I", 45455)) +
            png_chunk(b"tEXt", b"Comment\0seed") + png_chunk(b"IDAT", zlib.compress(raw, 9)) +
            png_chunk(b"IEND", b""))


def bmp_rle8(grey):
    """An 8-bit run-length coded BMP (bottom-up), which Pillow does not write."""
    h, w = grey.shape
    pixels = b""
    for row in grey[::-1]:
        x = 0
        while x < w:
            run = 1
            while x + run < w and run < 255 and row[x + run] == row[x]:
                run += 1
            pixels += bytes([run, row[x]])
            x += run
        pixels += b"\0\0"
    pixels += b"\0\1"
    palette = b"".join(bytes([i, i, i, 0]) for i in range(256))
    offset = 14 + 40 + len(palette)
    header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(pixels), 2835, 2835, 256, 0)
    return header + info + palette + pixels


def bmp_bitfields(rgb, top_down):
    """A 16-bit 5-6-5 BMP with bit fields, top-down when asked."""
    h, w, _ = rgb.shape
    r, g, b = (rgb[..., i].astype(np.uint16) for i in range(3))
    words = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
    stride = (w * 2 + 3) & ~3
    rows = words if top_down else words[::-1]
    pixels = b"".join(row.astype("<u2").tobytes().ljust(stride, b"\0") for row in rows)
    masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    offset = 14 + 40 + len(masks)
    header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, -h if top_down else h, 1, 16, 3, len(pixels), 2835,
                       2835, 0, 0)
    return header + info + masks + pixels


def main():
    photo = Image.open(sys.argv[1] if len(sys.argv) > 1 else PHOTO).convert("RGB")
    # A detailed middle crop, made small: real edges and noise, few pixels.
    w, h = photo.size
    crop = photo.crop((w // 2 - 384, h // 2 - 256, w // 2 + 384, h // 2 + 256))
    rgb = crop.resize((96, 64), Image.LANCZOS)
    small = crop.resize((40, 27), Image.LANCZOS)  # odd sizes cross block edges
    arr = np.asarray(rgb)
    grey = rgb.convert("L")

    save("jpeg", "progressive.jpg", encoded(rgb, "JPEG", quality=85, progressive=True))
    save("jpeg", "cmyk.jpg", encoded(rgb.convert("CMYK"), "JPEG", quality=85))
    save("jpeg", "grey-photo.jpg", encoded(grey, "JPEG", quality=85))
    save("jpeg", "444-odd.jpg", encoded(small, "JPEG", quality=95, subsampling=0))
    save("jpeg", "422-optimized.jpg", encoded(rgb, "JPEG", quality=70, subsampling=1,
                                            progressive=False, optimize=True,
                                            exif=rgb.getexif().tobytes()))

    rgb16 = (arr.astype(np.uint16) * 257)
    save("png", "grey16.png", encoded(Image.fromarray(rgb16[..., 0], "I;16"), "PNG"))
    save("png", "palette-trns.png", encoded(rgb.quantize(32), "PNG", transparency=0))
    save("png", "grey-alpha.png", encoded(Image.merge("LA", (grey, grey.point(lambda v: 255 - v))),
                                          "PNG"))
    save("png", "grey1.png", encoded(grey.convert("1"), "PNG"))
    save("png", "interlaced-gamma.png", png_interlaced(arr))
    save("png", "icc.png", encoded(rgb, "PNG", icc_profile=b"\0" * 128))

    for name, compression in (("none", None), ("lzw", "tiff_lzw"), ("deflate", "tiff_adobe_deflate"),
                              ("packbits", "packbits"), ("jpeg", "jpeg")):
        options = {"compression": compression} if compression else {}
        save("tiff", "rgb-%s.tif" % name, encoded(rgb, "TIFF", **options))
    save("tiff", "g4.tif", encoded(grey.convert("1"), "TIFF", compression="group4"))
    save("tiff", "grey16-lzw.tif", encoded(Image.fromarray(rgb16[..., 1], "I;16"), "TIFF",
                                           compression="tiff_lzw"))
    save("tiff", "cmyk.tif", encoded(rgb.convert("CMYK"), "TIFF", compression="tiff_lzw"))
    save("tiff", "rgba-predictor.tif", encoded(rgb.convert("RGBA"), "TIFF",
                                               compression="tiff_adobe_deflate",
                                               tiffinfo={TiffImagePlugin.PREDICTOR: 2}))

    save("bmp", "rgb24.bmp", encoded(small, "BMP"))
    save("bmp", "rgba32.bmp", encoded(small.convert("RGBA"), "BMP"))
    save("bmp", "palette4.bmp", encoded(small.quantize(16), "BMP"))
    save("bmp", "mono.bmp", encoded(small.convert("1"), "BMP"))
    save("bmp", "rle8.bmp", bmp_rle8(np.asarray(small.convert("L"))))
    save("bmp", "565-topdown.bmp", bmp_bitfields(np.asarray(small), True))


if __name__ == "__main__":
    main()
