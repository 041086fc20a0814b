"""Files of the kinds users have, made by Pillow and tagged by ExifTool,
decoded through the module and checked against Pillow's reading of them.
Pillow runs in a child interpreter of its own, without the sanitizer
runtimes a sanitizer build preloads for our modules (its own start-up
allocations would be judged as leaks of ours)."""

import json
import subprocess
import sys

import pytest

from conftest import JPEG_PHOTO, tool_env

W, H = 48, 32

# Writes each kind of file from the photo and prints, for each, the RGB
# bytes Pillow reads back (a multi-page file: its first page).
KINDS = """
import json, sys
from PIL import Image
folder, photo, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
im = Image.open(photo).convert("RGB").resize((w, h))

def without_adobe_marker(p):
    # The CMYK file with its APP14 segment cut out, as some tools leave it.
    im.convert("CMYK").save(p, quality=95)
    data = open(p, "rb").read()
    out, at = bytearray(data[:2]), 2
    while data[at + 1] != 0xDA:
        end = at + 2 + int.from_bytes(data[at + 2:at + 4], "big")
        if data[at + 1] != 0xEE:
            out += data[at:end]
        at = end
    assert len(out) < at
    open(p, "wb").write(bytes(out + data[at:]))

writers = {
    "progressive.jpg": lambda p: im.save(p, quality=90, progressive=True),
    "cmyk.jpg": lambda p: im.convert("CMYK").save(p, quality=95),
    "cmyk without marker.jpg": without_adobe_marker,
    "grey.jpg": lambda p: im.convert("L").save(p, quality=95),
    "palette.png": lambda p: im.quantize(16).save(p),
    "grey alpha.png": lambda p: im.convert("LA").save(p),
    "lzw.tif": lambda p: im.save(p, compression="tiff_lzw"),
    "deflate.tif": lambda p: im.save(p, compression="tiff_adobe_deflate"),
    "pages.tif": lambda p: im.save(p, save_all=True, append_images=[im.rotate(90, expand=True)]),
    "Blüte am Fluss.jpg": lambda p: im.save(p, quality=95),
}
out = {}
for name, write in writers.items():
    path = folder + "/" + name
    write(path)
    with Image.open(path) as theirs:
        out[name] = theirs.convert("RGB").tobytes().hex()
print(json.dumps(out))
"""

# Reads each tagged file back: the stored pixels, and the picture as viewers
# show it (the EXIF orientation applied) with its size.
TURNS = """
import json, sys
from PIL import Image, ImageOps
out = {}
for path in sys.argv[1:]:
    with Image.open(path) as im:
        shown = ImageOps.exif_transpose(im).convert("RGB")
        out[path] = [im.convert("RGB").tobytes().hex(), list(shown.size), shown.tobytes().hex()]
print(json.dumps(out))
"""

# The photo fitted to W x H as a plain JPEG, for ExifTool to tag.
PLAIN = """
import sys
from PIL import Image
Image.open(sys.argv[1]).convert("RGB").resize((int(sys.argv[3]), int(sys.argv[4]))).save(sys.argv[2], quality=95)
"""


def pillow(code, *args):
    done = subprocess.run([sys.executable, "-c", code, *map(str, args)], capture_output=True, text=True,
                          env=tool_env())
    if "No module named 'PIL'" in done.stderr:
        pytest.skip("Pillow is not installed")
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout) if done.stdout.strip() else None


def decode_bgra(cb, bridge, path, fmt):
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


FORMATS = {".jpg": 1, ".png": 5, ".tif": 2}


def test_kinds_of_files_decode_as_pillow_reads_them(cb, bridge, buffers, tmp_path):
    theirs = pillow(KINDS, tmp_path, JPEG_PHOTO, W, H)
    assert len(theirs) == 10
    for name, pixels in theirs.items():
        buf = decode_bgra(cb, bridge, tmp_path / name, FORMATS[name[-4:]])
        assert close(as_rgb(buffers.pixels(buf)), bytes.fromhex(pixels)), name
        buffers.release(buf)


def test_each_exif_orientation_turns_as_pillow_shows_it(cb, bridge, buffers, tmp_path):
    import _PyCodecOrientationProbe as probe
    paths = []
    for orientation in range(1, 9):
        path = tmp_path / f"turned{orientation}.jpg"
        pillow(PLAIN, JPEG_PHOTO, path, W, H)
        subprocess.run(["exiftool", "-q", "-overwrite_original", f"-Orientation#={orientation}", str(path)],
                       check=True, env=tool_env())
        paths.append(str(path))
    theirs = pillow(TURNS, *paths)
    for orientation, path in enumerate(paths, start=1):
        stored_pixels, shown_size, shown_pixels = theirs[path]
        stored = decode_bgra(cb, bridge, path, 1)
        # The decode gives the stored pixels; the turn gives what viewers show.
        assert close(as_rgb(buffers.pixels(stored)), bytes.fromhex(stored_pixels))
        value = probe.new_orientation(orientation)
        turned = cb.PyCodecBridge_RotateBuffer(bridge, stored, value)
        probe.delete_orientation(value)
        assert list(buffers.geometry(turned)[:2]) == shown_size, orientation
        assert close(as_rgb(buffers.pixels(turned)), bytes.fromhex(shown_pixels)), orientation
        buffers.release(turned, stored)
