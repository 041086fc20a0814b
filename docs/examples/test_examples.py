"""Every example of docs/scripting.md run as a user runs it, each in a
process of its own with an output folder, and what it prints and writes
checked: the files open in Pillow at the size expected, the catalogue
reopens with its tags, the face box lies on the face."""

import os
import re
import sqlite3
import subprocess
import sys

import pytest
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ORIGINAL = os.path.join("opencv-doc", "examples", "data", "licenseplate_motion.jpg")


@pytest.fixture(scope="module")
def run(app_dir, tmp_path_factory):
    """Runs an example; gives its standard output and its output folder."""
    def run(name):
        folder = tmp_path_factory.mktemp(name)
        done = subprocess.run([sys.executable, os.path.join(HERE, name + ".py"), str(folder)],
                              capture_output=True, text=True, timeout=300, cwd=HERE)
        assert done.returncode == 0, done.stdout + done.stderr
        return done.stdout, folder
    return run


def found(pattern, text):
    match = re.search(pattern, text)
    assert match, "no %r in:\n%s" % (pattern, text)
    return match.groups()


def mean(image):
    pixels = list(image.convert("RGB").getdata())
    return sum(map(sum, pixels)) / (3 * len(pixels))


def test_open_adjust_save(run, app_dir):
    out, folder = run("open_adjust_save")
    assert "photo: 600x482, orientation 1" in out
    before, after = map(float, found(r"colour mean ([\d.]+) -> ([\d.]+)", out))
    assert after > before + 10
    original = Image.open(os.path.join(app_dir, "..", "..", "test-data", ORIGINAL))
    crop = original.crop((75, 60, 525, 421))        # the middle three quarters
    for name, tolerance in (("adjusted.jpg", 2.0), ("adjusted.png", 0.5)):
        with Image.open(folder / name) as saved:
            assert (saved.format, saved.size) == (("JPEG" if name.endswith("jpg") else "PNG"), (450, 361))
            assert abs(mean(saved) - after) < tolerance, name
            assert mean(saved) > mean(crop) + 10, name


def test_metadata_thumbnail(run):
    out, folder = run("metadata_thumbnail")
    assert "camera: FUJIFILM FinePix S7000\ntaken: 2003:12:20 16:10:54\norientation: 1, size 600x482\n" in out
    assert "keywords: ['plate', 'street']\ncopy taken: 2003:12:20 16:10:54\n" in out
    with Image.open(folder / "keyword.jpg") as copy:
        from PIL import IptcImagePlugin
        keywords = IptcImagePlugin.getiptcinfo(copy)[(2, 25)]
        assert [k.decode() for k in keywords] == ["plate", "street"]
        assert copy.getexif().get_ifd(0x8769)[36867] == "2003:12:20 16:10:54"   # DateTimeOriginal
        assert copy.size == (600, 482)
    with Image.open(folder / "thumbnail.png") as small:
        assert (small.format, small.size) == ("PNG", (160, 129))


def test_catalogue(run):
    out, folder = run("catalogue")
    assert "imported: 20 photos" in out
    assert "search nature and 5 stars: ['LadyBird.jpg', 'Storm.jpg']" in out
    assert "search snow: None" in out
    assert "reopened tags of FreshFlower.jpg: ['flower', 'nature']" in out
    assert "reopened tag tree: [('nature', ['flower'])]" in out
    assert "reopened album: ['Dune.jpg', 'LadyBird.jpg']" in out
    assert "reopened collection 'Best of nature': 2 photos" in out
    # What a second reader finds in the file once the store has closed it.
    with sqlite3.connect(folder / "Catalog.db") as db:
        tagged = db.execute("SELECT t.TagName, COUNT(*) FROM Tag t JOIN TagImage l ON l.TagID = t.id_local "
                            "GROUP BY t.TagName ORDER BY t.TagName").fetchall()
        assert tagged == [("flower", 2), ("nature", 12)]
        assert db.execute("SELECT COUNT(*) FROM Image WHERE Rating = 5").fetchone() == (2,)


def test_faces(run):
    out, folder = run("faces")
    # The astronaut's face: about (220, 110) of the 512 x 512 portrait, some
    # hundred pixels across; at three quarters in the smaller copy.
    for name, scale in (("astronaut.jpg", 1.0), ("astronaut-small.jpg", 0.75)):
        boxes = eval(found(r"faces: %s (\[.*\])" % re.escape(name), out)[0])
        assert len(boxes) == 1, name
        left, top, right, bottom = (v / scale for v in boxes[0])
        assert left < 220 < right and top < 110 < bottom, (name, boxes)
        assert 60 < right - left < 160 and 60 < bottom - top < 160, (name, boxes)
    assert "named: Eileen in ['astronaut.jpg', 'astronaut-small.jpg']" in out
    with open(folder / "faces" / "astronaut.jpg", "rb") as f:
        assert b"Eileen" in f.read()                   # the name in the photo's own metadata


def test_selection(run):
    out, _ = run("selection")
    share, = found(r"wand at \(10, 5\): ([\d.]+) of the photo, the clicked pixel selected", out)
    assert 0.05 < float(share) < 0.9
    share, = found(r"brush: ([\d.]+) of the photo, the stroke's middle selected", out)
    assert 0.005 < float(share) < 0.2
    assert re.search(r"runs: 50 rows to a mask of 0\.078 and back to 50 runs \(the same\); packed in \d+ bytes, "
                     r"box \(20, 30, 100, 50\), unpacked the same", out), out


def test_layers(run):
    out, folder = run("layers")
    bottom, top = map(float, found(r"means: bottom ([\d.]+), top ([\d.]+)", out))
    multiplied, = found(r"multiply: answer 0x00000000, mean ([\d.]+)", out)
    assert float(multiplied) < min(bottom, top)
    added, = found(r"layer style: answer 0x00000000, (\d+) pixels added round the disc", out)
    assert int(added) > 0
    with Image.open(folder / "multiply.png") as saved:
        assert saved.size == (320, 200) and abs(mean(saved) - float(multiplied)) < 0.5
    with Image.open(folder / "styled.png") as styled:
        assert styled.size == (320, 200)


def test_title(run, app_dir):
    out, folder = run("title")
    assert "style setters: (1, 1, 1, 1, 1)" in out
    changed, = found(r"title: answer .*, output \(480, 300\), (\d+) pixels changed", out)
    assert int(changed) > 1000
    with Image.open(folder / "title.png") as titled:
        assert titled.size == (480, 300)
        # Yellow face pixels: strong red and green, little blue.
        yellow = sum(1 for r, g, b in titled.convert("RGB").getdata() if r > 200 and g > 200 and b < 80)
        assert yellow > 200


def test_edit_tools(run):
    out, folder = run("edit_tools")
    inside, total, outside = map(int, found(r"fill: (\d+) of (\d+) masked pixels changed, (\d+) outside", out))
    assert inside > total // 2 and outside == 0
    same, total = map(int, found(r"clone: answer 0x00000000, (\d+) of (\d+) target pixels", out))
    assert same > total // 2
    with Image.open(folder / "filled.png") as filled:
        assert filled.size == (320, 256)


def test_services(run):
    out, _ = run("services")
    free, = found(r"free space: (\d+) MB", out)
    assert int(free) > 0
    red = tuple(map(int, found(r"sRGB red in ProPhoto RGB: \((\d+), (\d+), (\d+)\)", out)))
    assert all(abs(a - b) <= 1 for a, b in zip(red, (46025, 18070, 6786)))
    assert "lens at 35 mm: distortion 1.0 and 3.0, weights 0.541 and 0.459" in out


def test_lens_correction(run):
    out, folder = run("lens_correction")
    assert "at 35 mm: k1 0.08 x 0.541 + 0.02 x 0.459" in out
    assert "at 18 mm: k1 0.08 x 1.000" in out
    moved, centre = map(int, found(r"corrected at 18 mm: (\d+) % of the pixels moved, the centre by (\d+)", out))
    assert moved > 50 and centre <= 2
    with Image.open(folder / "corrected.jpg") as corrected:
        assert corrected.size == (600, 482)


def test_colour_convert(run):
    out, folder = run("colour_convert")
    assert "profiles: sRGB 0, ProPhoto RGB 1, refused -1" in out
    changed, = found(r"into ProPhoto RGB: (\d+) % of the pixels changed, alpha kept: True", out)
    assert int(changed) > 50
    worst, = found(r"back into sRGB: at most (\d+) levels from the photo", out)
    assert int(worst) <= 12              # an 8-bit wide-gamut step each way
    assert "region: 300x241" in out
    with Image.open(folder / "round_trip.png") as back:
        assert back.size == (600, 482)


def test_clip(run):
    out, folder = run("clip")
    assert "length: 2.00 s" in out
    assert "video: 160x120 at 25 frames a second" in out
    with Image.open(folder / "frame_at_1s.png") as frame:
        assert frame.size == (160, 120)
        level = frame.convert("RGB").getpixel((80, 60))[0]
        assert abs(level - 5 * 25) <= 12, level      # frame 25 of the grey ramp


def test_printing(run):
    out, folder = run("printing")
    assert "printers: ['Desk'], default Desk" in out
    assert "papers of Desk: ['A4', 'Letter']" in out
    assert "A4: 21.0 x 29.7 cm, printable 0.960 x 0.971 of the sheet" in out
    assert "spooled: ['job-1-page-1.png', 'job-1.pdf', 'job-1.txt']" in out
    assert (folder / "spool" / "job-1.txt").read_text().splitlines()[0] == "name example"


def test_hdr(run):
    out, folder = run("hdr")
    assert "production: answer 0x00000000" in out
    width, height = map(int, found(r"production image: (\d+)x(\d+), 8 bytes a pixel", out))
    count, before, after = found(r"shadows: (\d+) pixels, mean ([\d.]+) -> ([\d.]+)", out)
    assert int(count) > 100 and float(after) > float(before) + 5
    with Image.open(folder / "hdr.png") as merged:
        assert (merged.format, merged.size) == ("PNG", (width, height)) and width == 320


def test_panorama(run):
    out, folder = run("panorama")
    assert "stitch: PA_END_STITCH, 1 panorama" in out and "render: PA_END_RENDER" in out
    pw, ph, cw, ch = map(int, found(r"panorama: (\d+)x(\d+) from three (\d+)x(\d+) views", out))
    assert pw > cw * 1.3 and ph > ch // 2
    with Image.open(folder / "panorama.png") as stitched:
        assert (stitched.format, stitched.size) == ("PNG", (pw, ph))
        assert mean(stitched) > 20                  # the garden, not an empty picture


def test_faces_png(run):
    out, _ = run("faces_png")
    boxes = eval(found(r"faces: astronaut.png (\[.*\])", out)[0])
    assert len(boxes) == 1
    left, top, right, bottom = boxes[0]
    assert left < 220 < right and top < 110 < bottom and 60 < right - left < 160


def test_burst_cinemagraph(run):
    out, folder = run("burst_cinemagraph")
    assert "burst: BS_NOTIFY_END_ANALYZE" in out and "cinemagraph: CG_NOTIFY_END_ANALYZE" in out
    used, places, frames = map(int, found(r"burst: (\d+) frames used, the still shows (\d+) of (\d+) places", out))
    assert used == frames == 5 and places > 1
    assert "shows its disc True, 0 pixels changed outside the band" in out
    for name in ("burst.png", "cinemagraph.png"):
        with Image.open(folder / name) as picture:
            assert (picture.format, picture.size) == ("PNG", (240, 192)), name


def test_skin(run):
    out, folder = run("skin")
    face = eval(found(r"face: (\(.*?\)) \(left, top, right, bottom\), 43 landmarks", out)[0])
    left, top, right, bottom = face
    assert left < 220 < right and top < 110 < bottom        # the astronaut's face
    changes = {}
    for strength, area, in_face, background, outside in re.findall(
            r"strength (\d+): changed area (\(.*?\)), mean change ([\d.]+) in the face, ([\d.]+) in the background, "
            r"(\d+) pixels changed outside the area", out):
        al, at, ar, ab = eval(area)
        assert al < (left + right) / 2 < ar and at < (top + bottom) / 2 < ab, area
        assert int(outside) == 0 and float(in_face) > float(background), strength
        changes[int(strength)] = float(in_face)
    assert sorted(changes) == [35, 90] and changes[90] > changes[35]     # a larger strength, more change
    with Image.open(folder / "skin.png") as saved:
        assert (saved.format, saved.size) == ("PNG", (512, 512))


def test_faceswap(run):
    out, folder = run("faceswap")
    assert "images: [('base.png', 0), ('donor.png', 1)]" in out
    x, y, w, h = eval(found(r"the first \d+ at (\(.*?\)) \(x, y, width, height\)", out)[0])
    assert x < 220 * 437 / 512 < x + w and y < 110 < y + h       # the astronaut's face, on the working copy
    # Only the working copy's size is taken; the donor's face (blue and red
    # exchanged) replaces the base's, and nothing changes away from the head.
    assert "swap at 436x512: None" in out
    for pattern in (r"swap at 437x512: ", r"production: 512x600, "):
        count, near, before, after = found(pattern + r"(\d+) pixels changed, (\d+) of them round the face; "
                                           r"red less blue in the face ([\d.-]+) -> ([\d.-]+)", out)
        assert int(count) > 1000 and int(near) == int(count), pattern
        assert float(before) > 10 and float(after) < 0, pattern
    with Image.open(folder / "faceswap.png") as saved:
        assert (saved.format, saved.size) == ("PNG", (512, 600))
