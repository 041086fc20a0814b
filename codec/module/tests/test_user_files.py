"""Files of the kinds users have, made by Pillow and tagged by ExifTool,
decoded through the module and checked against Pillow's reading of them."""

import subprocess

import pytest

from conftest import JPEG_PHOTO, tool_env

Image = pytest.importorskip("PIL.Image")
ImageOps = pytest.importorskip("PIL.ImageOps")

W, H = 48, 32


@pytest.fixture(scope="module")
def picture():
    return Image.open(JPEG_PHOTO).convert("RGB").resize((W, H))


def decode_bgra(cb, bridge, buffers, path, fmt):
    info = cb.PyCodecBridge_Decode(bridge, str(path), {"format": fmt, "width": W, "height": H, "bpp": 4})
    assert info is not None, (path, cb.PyCodecBridge_GetLastErrorHr(bridge))
    buf = cb.DecodeInfo_pImageBuffer_get(info)
    cb.DecodeInfo_Release(info)
    return buf


def as_rgb(bgra):
    return bytes(b for i in range(0, len(bgra), 4) for b in (bgra[i + 2], bgra[i + 1], bgra[i]))


def close(ours, theirs, tolerance=1):
    assert len(ours) == len(theirs)
    return max(abs(a - b) for a, b in zip(ours, theirs)) <= tolerance


# name, format number, how Pillow writes it
KINDS = [
    ("progressive.jpg", 1, lambda im, p: im.save(p, quality=90, progressive=True)),
    ("cmyk.jpg", 1, lambda im, p: im.convert("CMYK").save(p, quality=95)),
    ("grey.jpg", 1, lambda im, p: im.convert("L").save(p, quality=95)),
    ("palette.png", 5, lambda im, p: im.quantize(16).save(p)),
    ("grey alpha.png", 5, lambda im, p: im.convert("LA").save(p)),
    ("lzw.tif", 2, lambda im, p: im.save(p, compression="tiff_lzw")),
    ("deflate.tif", 2, lambda im, p: im.save(p, compression="tiff_adobe_deflate")),
    ("pages.tif", 2, lambda im, p: im.save(p, save_all=True, append_images=[im.rotate(90, expand=True)])),
    ("Blüte am Fluss.jpg", 1, lambda im, p: im.save(p, quality=95)),
]


def test_kinds_of_files_decode_as_pillow_reads_them(cb, bridge, buffers, picture, tmp_path):
    for name, fmt, write in KINDS:
        path = tmp_path / name
        write(picture, str(path))
        buf = decode_bgra(cb, bridge, buffers, path, fmt)
        with Image.open(path) as theirs:  # a multi-page file: its first page
            assert close(as_rgb(buffers.pixels(buf)), theirs.convert("RGB").tobytes()), name
        buffers.release(buf)


def test_each_exif_orientation_turns_as_pillow_shows_it(cb, bridge, buffers, picture, tmp_path):
    import _PyCodecOrientationProbe as probe
    for orientation in range(1, 9):
        path = tmp_path / f"turned{orientation}.jpg"
        picture.save(str(path), quality=95)
        subprocess.run(["exiftool", "-q", "-overwrite_original", f"-Orientation#={orientation}", str(path)],
                       check=True, env=tool_env())
        stored = decode_bgra(cb, bridge, buffers, path, 1)
        with Image.open(path) as im:
            # The decode gives the stored pixels; the turn gives what viewers show.
            assert close(as_rgb(buffers.pixels(stored)), im.convert("RGB").tobytes())
            shown = ImageOps.exif_transpose(im).convert("RGB")
        value = probe.new_orientation(orientation)
        turned = cb.PyCodecBridge_RotateBuffer(bridge, stored, value)
        probe.delete_orientation(value)
        assert buffers.geometry(turned)[:2] == shown.size, orientation
        assert close(as_rgb(buffers.pixels(turned)), shown.tobytes()), orientation
        buffers.release(turned, stored)
